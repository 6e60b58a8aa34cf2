#include "mainwindow/PlacesLayer.h"

#include "mainwindow/MainWindowMessages.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/uMainWindowState.h"
#include "session/IDialogs.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"

namespace ws = WebServiceGPS;

PlacesLayer::PlacesLayer(PageScriptBatcher& page, LinkOpener openLink, QObject* parent)
    : QObject(parent), page_(page), openLink_(std::move(openLink)) {}

std::vector<PageCommand> PlacesLayer::pageCommands() {
    return {PageCommands::destinationClick([this](int id) { pickPlace(id); })};
}

bool PlacesLayer::windowMessage(qev::MessageId message, qev::WParam wParam, qev::LParam lParam) {
    switch (message) {
    case WM_RELOADDESTINATIONS:
        reload();
        return true;
    case WM_GOTODESTINATION:
        goToDestination(int(wParam));
        return true;
    case WM_CALCROUTE:
        calcRoute(int(wParam), int(lParam));
        return true;
    default:
        return false;
    }
}

bool PlacesLayer::reload() {
    ws::ArrayOfDestination places;
    if (!TGPSWS().ListDestination(QString(), {}, places))
        return false;
    places_ = std::move(places);
    selectedPlaceId_.reset();
    vehicleSelected();
    redraw();
    return true;
}

void PlacesLayer::redraw() {
    // The places are drawn on the map with their pictures by the place work
    // still to come; until then the page shows none.
}

void PlacesLayer::clear() {
    places_.clear();
    pendingTasks_.clear();
    selectedPlaceId_.reset();
}

const ws::Destination* PlacesLayer::selectedPlace() const {
    return selectedPlaceId_ ? FindDestinationById(places_, *selectedPlaceId_) : nullptr;
}

bool PlacesLayer::SelectDestinationById(int id) {
    if (!FindDestinationById(places_, id))
        return false;
    selectedPlaceId_ = id;
    return true;
}

void PlacesLayer::vehicleSelected() {
    if (!places_.empty() && !placeSelection_)
        LoadPendingTasks();
}

void PlacesLayer::LoadPendingTasks() {
    pendingTasks_.clear();
    ws::SearchGPSFilter filter = SearchGPSFilterCreate();
    filter.TypeRoute_ = ws::TypeRoute::TypeRoutePending;
    ws::ArrayOfRoute tasks;
    if (TGPSWS().SearchRoute(filter, tasks))
        pendingTasks_ = std::move(tasks);
}

void PlacesLayer::goToDestination(int id) {
    if (!SelectDestinationById(id))
        return;
    const ws::Destination* place = selectedPlace();
    page_.run(PageCalls::jumpTo(place->Longitude, place->Latitude, 14));
    emit placeShown();
}

void PlacesLayer::calcRoute(int fromId, int toId) {
    const ws::Destination* from = FindDestinationById(places_, fromId);
    const ws::Destination* to = FindDestinationById(places_, toId);
    if (!from || !to || from->Latitude == 0 || from->Longitude == 0 || to->Latitude == 0 ||
        to->Longitude == 0)
        return;
    page_.run(PageCalls::clearRouteCalc());
    openLink_(RouteLink(from->Latitude, from->Longitude, to->Latitude, to->Longitude));
}

void PlacesLayer::pickPlace(int id) {
    const ws::Destination* place = FindDestinationById(places_, id);
    if (!place)
        return;
    if (MyMessageBox(PlaceSelectionQuestion(place->Description), QString(rsSelectPlaceCaption),
                     MB_YESNO) != IDYES)
        return;
    emit placePicked(id);
}
