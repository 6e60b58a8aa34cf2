#include "mainwindow/VehiclesLayer.h"

#include "mainwindow/MainWindowMessages.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/uMainWindowState.h"
#include "session/IDialogs.h"
#include "session/uCommonFunctions.h"
#include "session/uMyRegistry.h"
#include "webservice/uGPSWS.h"

namespace ws = WebServiceGPS;

VehiclesLayer::VehiclesLayer(PageScriptBatcher& page, QObject* parent)
    : QObject(parent), page_(page) {}

VehiclesLayer::~VehiclesLayer() {
    // A refresh still running delivers nothing more; it ends within its
    // call's time-outs.
    if (thread_) {
        thread_->disconnect(this);
        thread_.reset();
    }
}

std::vector<PageCommand> VehiclesLayer::pageCommands() {
    return {
        PageCommands::selectPlate([this](const QString& plate) { SelectPlate(plate, true); }),
        PageCommands::popupVehicle([this](int x, int y, const QString& plate) {
            // A marker of a vehicle that is no longer listed opens nothing.
            if (!FindPlateInfo(plates_, plate))
                return;
            SelectPlate(plate, false);
            emit vehicleMenuWanted(x, y);
        }),
    };
}

bool VehiclesLayer::windowMessage(qev::MessageId message, qev::WParam, qev::LParam) {
    switch (message) {
    case WM_GOTOPLATE:
        goToPlate();
        return true;
    case WM_RELOADPLATES:
        reload();
        return true;
    default:
        return false;
    }
}

bool VehiclesLayer::reload() {
    ws::ArrayOfPlateInfo plates;
    if (!TGPSWS().ListPlates(plates))
        return false;
    plates_ = std::move(plates);
    emit platesChanged();
    return true;
}

void VehiclesLayer::redraw() {
    page_.run(PageCalls::clearActualPositions());
    drawMarkers(true);
}

void VehiclesLayer::clear() {
    plates_.clear();
    lastPositions_.clear();
    emit platesChanged();
}

QStringList VehiclesLayer::plateEntries() const {
    QStringList entries;
    entries.reserve(qsizetype(plates_.size()));
    for (const ws::PlateInfo& p : plates_)
        entries.append(PlateListEntry(p.Plate, GetPlateDescription(p.Plate, false)));
    return entries;
}

int VehiclesLayer::selectedEntry() const {
    return selectedPlate_.isEmpty() ? -1 : FindPlateEntry(plateEntries(), selectedPlate_);
}

QString VehiclesLayer::GetPlateDescription(const QString& plate, bool keepLineBreaks) const {
    return ::GetPlateDescription(plates_, plate, keepLineBreaks);
}

QString VehiclesLayer::GetPlateIconFile(const QString& plate) const {
    return ::GetPlateIconFile(plates_, plate, GetVehicleIconsFolder());
}

void VehiclesLayer::LoadLastPositions(const QString& plate) {
    ws::ArrayOfString plates;
    int hours = GetLastPositionHours();
    if (!plate.isEmpty()) {
        for (const ws::PlateTramaGPS& shown : lastPositions_)
            plates.push_back(shown.Plate);
        plates.push_back(plate);
        hours = 9999;
    }
    // A failed search leaves the map without vehicles until the next refresh.
    page_.run(PageCalls::clearActualPositions());
    lastPositions_.clear();
    ws::ArrayOfPlateTramaGPS reads;
    ws::ArrayOfMsgGarmin sent, received;
    if (!TGPSWS().SearchLastPosition(plates, hours, reads, sent, received))
        return;
    // The driver-message events that came with the positions are shown as a
    // refresh shows them, then flagged as notified.
    ForEachMessageEvent(sent, received,
                        [this](const ws::msgGarmin& message) { emit messageEvent(message); });
    if (!sent.empty() || !received.empty())
        TGPSWS().TogglePopup(NotifiedIds(sent), NotifiedIds(received));
    lastPositions_ = std::move(reads);
    if (lastPositions_.empty())
        MyMessageBox(QString(rsNoVehicleAccess), QString(rsAttention), MB_OK);
    const PageScriptBatch batch(page_);
    drawMarkers(false);
}

void VehiclesLayer::ShowLastPositions(ws::ArrayOfPlateTramaGPS positions) {
    // One script for the whole redraw: the page never shows a half-drawn fleet.
    const PageScriptBatch batch(page_);
    lastPositions_ = std::move(positions);
    redraw();
}

VehicleDrawing VehiclesLayer::drawing(bool keepLineBreaks) const {
    // Without a temporary folder the vehicles are drawn with the page's own
    // picture rather than not at all.
    QString tempFolder;
    try {
        tempFolder = GetTempFolder();
    } catch (const std::exception& e) {
        emit const_cast<VehiclesLayer*>(this)->logLine(QString::fromUtf8(e.what()));
    }
    const int entry = selectedEntry();
    const QString shown = entry < 0 ? QString() : PlateFromListEntry(plateEntries().at(entry));
    return {plates_, GetVehicleIconsFolder(), tempFolder, keepLineBreaks, onlySelected_, shown};
}

void VehiclesLayer::drawMarkers(bool keepLineBreaks) {
    const VehicleDrawing d = drawing(keepLineBreaks);
    VehiclePictures pictures(d.plates, d.iconsFolder, d.tempFolder);
    for (const QString& call : VehicleMarkerCalls(lastPositions_, keepLineBreaks, pictures,
                                                  d.onlySelectedPlate, d.selectedPlate))
        page_.run(call);
}

void VehiclesLayer::SelectPlate(const QString& plate, bool animate) {
    if (plate.isEmpty()) {
        selectedPlate_.clear();
        onlySelected_ = false;
        page_.run(PageCalls::onlyVisibleThisVehicle(QString()));
        emit plateSelected(QString(), false);
    } else if (plate != selectedPlate_) {
        selectedPlate_ = plate;
        emit plateSelected(plate, animate);
    } else {
        emit plateSelected(plate, false);
    }
}

void VehiclesLayer::HighlightSelected() {
    const int entry = selectedEntry();
    const QString shown = entry < 0 ? QString() : PlateFromListEntry(plateEntries().at(entry));
    if (entry >= 0)
        page_.run(PageCalls::highlightPlate(shown));
    page_.run(PageCalls::onlyVisibleThisVehicle(onlySelected_ ? shown : QString()));
}

void VehiclesLayer::setShowOnlySelected(bool only) {
    onlySelected_ = only;
    const int entry = selectedEntry();
    const QString shown = entry < 0 ? QString() : PlateFromListEntry(plateEntries().at(entry));
    page_.run(PageCalls::onlyVisibleThisVehicle(only ? shown : QString()));
}

void VehiclesLayer::CenterOnPlate(const QString& plate) {
    if (const ws::msgGps* read = FindLastPosition(lastPositions_, plate)) {
        page_.run(PageCalls::jumpTo(read->Longitude, read->Latitude, 12));
        return;
    }
    int button = 0;
    if (!CurrentDialogs().inputQueryButtons(NoPositionCaption(plate), NoPositionText(plate),
                                            NoPositionButtons(plate), button))
        return;
    if (button == 0) {
        emit settingsWanted();
    } else if (button == 1) {
        LoadLastPositions(plate);
        if (const int entry = selectedEntry(); entry >= 0)
            page_.run(PageCalls::highlightPlate(PlateFromListEntry(plateEntries().at(entry))));
    }
}

void VehiclesLayer::goToPlate() {
    const QString plate = ReadReg(RegValues::GoToPlate);
    if (FindEntryContaining(plateEntries(), plate) < 0)
        return;
    SelectPlate(plate, false);
    CenterOnPlate(plate);
}

bool VehiclesLayer::startRefresh() {
    if (refreshRunning_)
        return false;
    thread_ = std::make_unique<TGetActualPositions>(drawing(true));
    connect(thread_.get(), &TGetActualPositions::refreshed, this, &VehiclesLayer::onRefreshed,
            Qt::QueuedConnection);
    refreshRunning_ = true;
    thread_->start();
    return true;
}

void VehiclesLayer::onRefreshed(const RefreshResult& result) {
    if (!thread_)
        return;
    // The signal is the body's last act; the thread is gone at once.
    thread_->wait();
    thread_.reset();
    refreshRunning_ = false;
    emit refreshEnded(result);
}

void VehiclesLayer::takeOver(RefreshResult result) {
    ForEachMessageEvent(result.sentMessages, result.receivedMessages,
                        [this](const ws::msgGarmin& message) { emit messageEvent(message); });
    if (!result.pageScript.isEmpty() && !page_.inBatch() &&
        SameDrawing(result.drawing, drawing(true))) {
        lastPositions_ = std::move(result.positions);
        page_.run(result.pageScript);
    } else {
        ShowLastPositions(std::move(result.positions));
    }
}
