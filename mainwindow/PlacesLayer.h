#pragma once
// The places and pending tasks layer: the places the map knows, the tasks
// still pending, the selected place (by identifier, so a reload never leaves
// it pointing into a list that went) and the route between two places.

#include "mainwindow/IMapLayer.h"
#include "webservice/WebServiceGPS.h"

#include <QObject>
#include <functional>
#include <optional>

class PageScriptBatcher;

class PlacesLayer : public QObject, public IMapLayer {
    Q_OBJECT
public:
    // Opens a link in the desktop's browser; true when it was handed over.
    using LinkOpener = std::function<bool(const QString& link)>;

    PlacesLayer(PageScriptBatcher& page, LinkOpener openLink, QObject* parent = nullptr);

    // IMapLayer. reload fetches the places (then the pending tasks, outside
    // place selection); the layer answers DEST_CLICK, WM_RELOADDESTINATIONS,
    // WM_GOTODESTINATION and WM_CALCROUTE. The places are not drawn yet.
    std::vector<PageCommand> pageCommands() override;
    bool reload() override;
    void redraw() override;
    void clear() override;
    bool windowMessage(qev::MessageId message, qev::WParam wParam, qev::LParam lParam) override;

    const WebServiceGPS::ArrayOfDestination& places() const { return places_; }
    const WebServiceGPS::ArrayOfRoute& pendingTasks() const { return pendingTasks_; }
    // The selected place while it is loaded; nullptr otherwise. Valid until
    // the next reload.
    const WebServiceGPS::Destination* selectedPlace() const;
    bool SelectDestinationById(int id);

    // In place selection only the places are loaded, and a click picks one.
    void setPlaceSelection(bool on) { placeSelection_ = on; }
    // A vehicle was selected: the pending tasks are fetched again when places are loaded.
    void vehicleSelected();
    void LoadPendingTasks();
    void setLinkOpener(LinkOpener openLink) { openLink_ = std::move(openLink); }

signals:
    // The user confirmed picking this place (place selection).
    void placePicked(int id);
    // The map was moved to a place a message asked for; the window comes forward.
    void placeShown();

private:
    void goToDestination(int id);
    void calcRoute(int fromId, int toId);
    void pickPlace(int id);

    PageScriptBatcher& page_;
    LinkOpener openLink_;
    bool placeSelection_ = false;
    WebServiceGPS::ArrayOfDestination places_;
    WebServiceGPS::ArrayOfRoute pendingTasks_;
    std::optional<int> selectedPlaceId_;
};
