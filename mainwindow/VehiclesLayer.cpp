#include "mainwindow/VehiclesLayer.h"

#include "mainwindow/BackgroundFetch.h"
#include "mainwindow/MainWindowMessages.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/uMainWindowState.h"
#include "session/IDialogs.h"
#include "session/uCommonFunctions.h"
#include "session/uMyRegistry.h"
#include "webservice/uGPSWS.h"

#include <utility>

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
        PageCommands::positionPopup(
            [this](int row, const QString& plate) { sendPositionPopup(row, plate); }),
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
    // The window's events go on while the list is fetched: a reload asked
    // for meanwhile is made once this one has ended.
    if (loadingPlates_) {
        platesAgain_ = true;
        return true;
    }
    loadingPlates_ = true;
    fetchPlates();
    return true;
}

void VehiclesLayer::fetchPlates() {
    // The list and all that shows it are made with the answer, on the worker.
    FetchAwayFromTheWindow<PlateList>(
        *this,
        [iconsFolder = GetVehicleIconsFolder()](TGPSWS& service) -> std::optional<PlateList> {
            ws::ArrayOfPlateInfo plates;
            if (!service.ListPlates(plates))
                return std::nullopt;
            return MakePlateList(std::move(plates), iconsFolder);
        },
        [this](std::optional<PlateList> list) {
            if (list)
                setPlates(std::move(*list));
            if (std::exchange(platesAgain_, false)) {
                fetchPlates();
                return;
            }
            loadingPlates_ = false;
            emit platesLoaded(list.has_value());
        });
}

void VehiclesLayer::setPlates(PlateList list) {
    list_ = std::move(list);
    emit platesChanged();
}

const ws::PlateInfo* VehiclesLayer::vehicle(const QString& plate) const {
    const auto found = list_.byPlate.constFind(plate);
    return found == list_.byPlate.constEnd() ? nullptr : &(*list_.plates)[std::size_t(*found)];
}

void VehiclesLayer::setLastPositions(PositionsPtr positions) {
    lastPositions_ = std::move(positions);
    ++positionsGeneration_;
}

void VehiclesLayer::redraw() {
    drawAsOneScript(true, true);
}

void VehiclesLayer::clear() {
    setLastPositions(std::make_shared<const ws::ArrayOfPlateTramaGPS>());
    setPlates({});
}

int VehiclesLayer::selectedEntry() const {
    return selectedPlate_.isEmpty() ? -1 : FindPlateEntry(list_.entries, selectedPlate_);
}

QString VehiclesLayer::shownPlate() const {
    const int entry = selectedEntry();
    return entry < 0 ? QString() : PlateFromListEntry(list_.entries.at(entry));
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
    // A failed search leaves the map without vehicles until the next refresh;
    // an answer refused for its size brings back what was drawn before.
    const PositionsPtr before = lastPositions_;
    const bool beforeLineBreaks = drawnLineBreaks_;
    runVehicleCall(PageCalls::clearActualPositions());
    setLastPositions(std::make_shared<const ws::ArrayOfPlateTramaGPS>());
    const quint64 cleared = positionsGeneration_;
    // The scripts that draw the answer are made with it, from what the
    // drawing depends on as it stands now; inside a batch the calls join it
    // instead.
    const bool prepare = !page_.inBatch();
    // Shared by the worker and the answer's hand-over: a large fleet's list is
    // not copied for each.
    const auto drawing =
        std::make_shared<const VehicleDrawing>(prepare ? this->drawing(false) : VehicleDrawing{});
    struct Found {
        ws::ArrayOfPlateTramaGPS reads;
        ws::ArrayOfMsgGarmin sent, received;
        QStringList scripts;
        // The answer was refused for its size: why, in Spanish. Not a
        // failure to ask again about: the same answer would come.
        QString refusal;
    };
    FetchAwayFromTheWindow<Found>(
        *this,
        [plates, hours, prepare, drawing](TGPSWS& service) -> std::optional<Found> {
            Found found;
            if (!service.SearchLastPosition(plates, hours, found.reads, found.sent,
                                            found.received)) {
                if (!ws::RefusedForSize(service.LastSoapError()))
                    return std::nullopt;
                found.refusal = service.LastSoapError().message;
                return found;
            }
            // The events that came with the positions are flagged as notified
            // here, as the periodic refresh flags them; the outcome is not
            // looked at (events not flagged come again).
            if (!found.sent.empty() || !found.received.empty()) {
                service.SetSilent(true);
                service.TogglePopup(NotifiedIds(found.sent), NotifiedIds(found.received));
            }
            if (prepare)
                found.scripts = VehicleDrawingScripts(found.reads, *drawing, false);
            return found;
        },
        [this, cleared, prepare, drawing, before, beforeLineBreaks](std::optional<Found> found) {
            if (found && !found->refusal.isEmpty()) {
                // Unless a refresh drew meanwhile, the map shows again what it showed.
                if (positionsGeneration_ == cleared) {
                    setLastPositions(before);
                    drawAsOneScript(beforeLineBreaks, true);
                }
                tellSizeRefusal(found->refusal, true);
                emit lastPositionsLoaded(false);
                return;
            }
            if (found)
                showFoundPositions(std::move(found->reads), found->sent, found->received,
                                   found->scripts, prepare ? drawing.get() : nullptr, cleared);
            emit lastPositionsLoaded(found.has_value());
        });
}

void VehiclesLayer::tellSizeRefusal(const QString& reason, bool always) {
    emit logLine(reason);
    if (std::exchange(sizeRefusalTold_, true) && !always)
        return;
    MyMessageBox(reason + QStringLiteral("\r\r") + kPositionsKeptText, QStringLiteral("Error"),
                 MB_OK);
}

void VehiclesLayer::showFoundPositions(ws::ArrayOfPlateTramaGPS reads,
                                       const ws::ArrayOfMsgGarmin& sent,
                                       const ws::ArrayOfMsgGarmin& received, QStringList scripts,
                                       const VehicleDrawing* scriptDrawing, quint64 cleared) {
    // The driver-message events that came with the positions (flagged as
    // notified on the worker) are shown as a refresh shows them.
    ForEachMessageEvent(sent, received,
                        [this](const ws::msgGarmin& message) { emit messageEvent(message); });
    setLastPositions(std::make_shared<const ws::ArrayOfPlateTramaGPS>(std::move(reads)));
    if (lastPositions_->empty())
        MyMessageBox(QString(rsNoVehicleAccess), QString(rsAttention), MB_OK);
    // A refresh may have drawn while the search ran (or during the box): the
    // map is cleared again before the stored positions are drawn.
    const bool othersDrawn = positionsGeneration_ != cleared + 1;
    if (!othersDrawn && scriptDrawing && !page_.inBatch() &&
        SameDrawing(*scriptDrawing, drawing(false))) {
        sendDrawing(std::move(scripts), false);
    } else {
        drawAsOneScript(false, othersDrawn);
    }
}

void VehiclesLayer::ShowLastPositions(ws::ArrayOfPlateTramaGPS positions) {
    setLastPositions(std::make_shared<const ws::ArrayOfPlateTramaGPS>(std::move(positions)));
    drawAsOneScript(true, true);
}

void VehiclesLayer::drawAsOneScript(bool keepLineBreaks, bool clearFirst) {
    const qsizetype reads = CountReads(*lastPositions_);
    // Inside a batch the calls join it in their place; a large fleet's runs
    // too.
    if (page_.inBatch() && reads <= kSlicedFleetReads) {
        if (clearFirst)
            runVehicleCall(PageCalls::clearActualPositions());
        drawMarkers(keepLineBreaks);
        drawnLineBreaks_ = keepLineBreaks;
        return;
    }
    // A large fleet's runs are made one per turn as they go: all of them at
    // once would hold the window up.
    if (reads > kSlicedFleetReads && !page_.inBatch()) {
        const auto writer = std::make_shared<VehicleSliceWriter>(
            lastPositions_, drawing(keepLineBreaks), kFleetSliceReads);
        drawnLineBreaks_ = keepLineBreaks;
        slices_.send([writer] { return writer->next(); });
        return;
    }
    // One script for the whole redraw: the page never shows a half-drawn
    // fleet. Written in one pass, as a batch of the same calls would be.
    sendDrawing(VehicleDrawingScripts(*lastPositions_, drawing(keepLineBreaks), clearFirst),
                keepLineBreaks);
}

void VehiclesLayer::sendDrawing(QStringList scripts, bool lineBreaks) {
    drawnLineBreaks_ = lineBreaks;
    slices_.send(std::move(scripts));
}

void VehiclesLayer::runVehicleCall(const QString& call) {
    slices_.cancel();
    page_.run(call);
}

void VehiclesLayer::showOnly(const QString& plate) {
    page_.run(PageCalls::onlyVisibleThisVehicle(plate));
    // The runs still to reach the page end with the choice they were made
    // with: they are made again with this one.
    if (!slices_.isDone())
        drawAsOneScript(drawnLineBreaks_, true);
}

void VehiclesLayer::sendPositionPopup(int row, const QString& plate) {
    // The page may ask for a read of a fleet drawn before: the row must still
    // name a read of that vehicle.
    const ws::msgGps* read = ReadAtRow(*lastPositions_, row, plate);
    if (!read)
        return;
    const ws::PlateInfo* info = vehicle(plate);
    page_.run(PageCalls::setActualPositionPopup(
        row, plate,
        VehiclePopupHtml(plate, info ? info->Description : QString(), drawnLineBreaks_, *read)));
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
    return {list_.plates,   GetVehicleIconsFolder(), tempFolder,
            keepLineBreaks, onlySelected_,           shownPlate()};
}

void VehiclesLayer::drawMarkers(bool keepLineBreaks) {
    const VehicleDrawing d = drawing(keepLineBreaks);
    VehiclePictures pictures(*d.plates, d.iconsFolder, d.tempFolder);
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
        showOnly(QString());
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
    showOnly(onlySelected_ ? shown : QString());
}

void VehiclesLayer::setShowOnlySelected(bool only) {
    onlySelected_ = only;
    showOnly(only ? shownPlate() : QString());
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
        connect(
            this, &VehiclesLayer::lastPositionsLoaded, this,
            [this] {
                if (selectedEntry() >= 0)
                    page_.run(PageCalls::highlightPlate(shownPlate()));
            },
            Qt::SingleShotConnection);
        LoadLastPositions(plate);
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
    // An answer refused for its size would come again at every tick: the map
    // keeps the positions it shows, and the operator is told once, until a
    // refresh ends otherwise.
    if (!result.succeeded && ws::RefusedForSize(result.failure)) {
        tellSizeRefusal(result.failure.message, false);
        return;
    }
    sizeRefusalTold_ = false;
    ForEachMessageEvent(result.sentMessages, result.receivedMessages,
                        [this](const ws::msgGarmin& message) { emit messageEvent(message); });
    if (!result.pageScripts.isEmpty() && !page_.inBatch() &&
        SameDrawing(result.drawing, drawing(true))) {
        setLastPositions(result.positions);
        sendDrawing(result.pageScripts, true);
    } else {
        setLastPositions(result.positions);
        drawAsOneScript(true, true);
    }
}
