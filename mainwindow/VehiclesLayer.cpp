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
            if (!vehicle(plate))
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
    setPlates(std::move(plates));
    return true;
}

void VehiclesLayer::setPlates(ws::ArrayOfPlateInfo plates) {
    plates_ = std::move(plates);
    byPlate_.clear();
    byPlate_.reserve(qsizetype(plates_.size()));
    for (qsizetype i = 0; i < qsizetype(plates_.size()); ++i)
        if (const QString& plate = plates_[std::size_t(i)].Plate; !byPlate_.contains(plate))
            byPlate_.insert(plate, i);
    entries_.clear();
    entries_.reserve(qsizetype(plates_.size()));
    for (const ws::PlateInfo& p : plates_)
        entries_.append(PlateListEntry(p.Plate, GetPlateDescription(p.Plate, false)));
    emit platesChanged();
}

const ws::PlateInfo* VehiclesLayer::vehicle(const QString& plate) const {
    const auto found = byPlate_.constFind(plate);
    return found == byPlate_.constEnd() ? nullptr : &plates_[std::size_t(*found)];
}

void VehiclesLayer::redraw() {
    page_.run(PageCalls::clearActualPositions());
    drawMarkers(true);
}

void VehiclesLayer::clear() {
    lastPositions_ = std::make_shared<const ws::ArrayOfPlateTramaGPS>();
    setPlates({});
}

QStringList VehiclesLayer::plateIconFiles() const {
    const QString folder = GetVehicleIconsFolder();
    QStringList files;
    files.reserve(qsizetype(plates_.size()));
    for (const ws::PlateInfo& p : plates_)
        files.append(PlateIconFile(*vehicle(p.Plate), folder));
    return files;
}

int VehiclesLayer::selectedEntry() const {
    return selectedPlate_.isEmpty() ? -1 : FindPlateEntry(entries_, selectedPlate_);
}

QString VehiclesLayer::shownPlate() const {
    const int entry = selectedEntry();
    return entry < 0 ? QString() : PlateFromListEntry(entries_.at(entry));
}

QString VehiclesLayer::GetPlateDescription(const QString& plate, bool keepLineBreaks) const {
    const ws::PlateInfo* found = vehicle(plate);
    return found ? PlateDescriptionText(found->Description, keepLineBreaks) : QString();
}

QString VehiclesLayer::GetPlateIconFile(const QString& plate) const {
    const ws::PlateInfo* found = vehicle(plate);
    return found ? PlateIconFile(*found, GetVehicleIconsFolder()) : QString();
}

void VehiclesLayer::LoadLastPositions(const QString& plate) {
    ws::ArrayOfString plates;
    int hours = GetLastPositionHours();
    if (!plate.isEmpty()) {
        for (const ws::PlateTramaGPS& shown : *lastPositions_)
            plates.push_back(shown.Plate);
        plates.push_back(plate);
        hours = 9999;
    }
    // A failed search leaves the map without vehicles until the next refresh.
    page_.run(PageCalls::clearActualPositions());
    lastPositions_ = std::make_shared<const ws::ArrayOfPlateTramaGPS>();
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
    lastPositions_ = std::make_shared<const ws::ArrayOfPlateTramaGPS>(std::move(reads));
    if (lastPositions_->empty())
        MyMessageBox(QString(rsNoVehicleAccess), QString(rsAttention), MB_OK);
    drawAsOneScript(false, false);
}

void VehiclesLayer::ShowLastPositions(ws::ArrayOfPlateTramaGPS positions) {
    lastPositions_ = std::make_shared<const ws::ArrayOfPlateTramaGPS>(std::move(positions));
    drawAsOneScript(true, true);
}

void VehiclesLayer::drawAsOneScript(bool keepLineBreaks, bool clearFirst) {
    // Inside a batch the calls join it in their place.
    if (page_.inBatch()) {
        if (clearFirst)
            page_.run(PageCalls::clearActualPositions());
        drawMarkers(keepLineBreaks);
        return;
    }
    // One script for the whole redraw: the page never shows a half-drawn
    // fleet. Written in one pass, as a batch of the same calls would be.
    const QString script = VehicleCallsScript(*lastPositions_, drawing(keepLineBreaks), clearFirst);
    if (!script.isEmpty())
        page_.run(script);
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
    return {plates_,        GetVehicleIconsFolder(), tempFolder,
            keepLineBreaks, onlySelected_,           shownPlate()};
}

void VehiclesLayer::drawMarkers(bool keepLineBreaks) {
    const VehicleDrawing d = drawing(keepLineBreaks);
    VehiclePictures pictures(d.plates, d.iconsFolder, d.tempFolder);
    for (const QString& call : VehicleMarkerCalls(*lastPositions_, keepLineBreaks, pictures,
                                                  d.onlySelectedPlate, d.selectedPlate))
        page_.run(call);
}

void VehiclesLayer::SelectPlate(const QString& plate, bool animate) {
    // The map's highlight follows the selection, wherever it was made (the
    // list, a marker, its popup, the clear button), so the ring never stays
    // on a vehicle that is no longer selected.
    if (plate.isEmpty()) {
        selectedPlate_.clear();
        onlySelected_ = false;
        page_.run(PageCalls::highlightPlate(QString()));
        page_.run(PageCalls::onlyVisibleThisVehicle(QString()));
        emit plateSelected(QString(), false);
    } else if (plate != selectedPlate_) {
        selectedPlate_ = plate;
        page_.run(PageCalls::highlightPlate(plate));
        emit plateSelected(plate, animate);
    } else {
        emit plateSelected(plate, false);
    }
}

void VehiclesLayer::HighlightSelected() {
    const QString shown = shownPlate();
    if (selectedEntry() >= 0)
        page_.run(PageCalls::highlightPlate(shown));
    page_.run(PageCalls::onlyVisibleThisVehicle(onlySelected_ ? shown : QString()));
}

void VehiclesLayer::setShowOnlySelected(bool only) {
    onlySelected_ = only;
    page_.run(PageCalls::onlyVisibleThisVehicle(only ? shownPlate() : QString()));
}

void VehiclesLayer::CenterOnPlate(const QString& plate) {
    if (const ws::msgGps* read = FindLastPosition(*lastPositions_, plate)) {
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
        if (selectedEntry() >= 0)
            page_.run(PageCalls::highlightPlate(shownPlate()));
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

void VehiclesLayer::takeOver(const RefreshResult& result) {
    ForEachMessageEvent(result.sentMessages, result.receivedMessages,
                        [this](const ws::msgGarmin& message) { emit messageEvent(message); });
    if (!result.pageScript.isEmpty() && !page_.inBatch() &&
        SameDrawing(result.drawing, drawing(true))) {
        lastPositions_ = result.positions;
        page_.run(result.pageScript);
    } else {
        lastPositions_ = result.positions;
        drawAsOneScript(true, true);
    }
}
