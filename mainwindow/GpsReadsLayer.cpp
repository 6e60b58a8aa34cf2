/*
 * Searches a vehicle's GPS reads on a worker and draws them on the map page in slices, keeping the
 * drawn track so it can be redrawn, restored or queried for popups. A search moves what is shown
 * into a stash, clears the layer, and hands the service call plus the building of page calls to
 * FetchAwayFromTheWindow. On return, showFound takes the reads over, or showAgain restores the
 * stash when the answer was refused for its size. searchIdle_ allows one search at a time, and
 * clears_ tells a returning search whether the layer was cleared meanwhile. reads_, calls_ and
 * numbers_ always change together. The creation mode asks for a start time, then turns map clicks
 * into reads sent to the service.
 */
#include "mainwindow/GpsReadsLayer.h"

#include "mainwindow/BackgroundFetch.h"
#include "mainwindow/PageCalls.h"
#include "platform/DayCount.h"
#include "session/IDialogs.h"
#include "session/uCommonFunctions.h"
#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>

namespace ws = WebServiceGPS;

namespace {

const QString kSearchingText = QStringLiteral("Realizando búsqueda de lecturas GPS");
const QString kNoReadsText = QStringLiteral("No se han encontrado lecturas.");
const QString kNoReadsCaption = QStringLiteral("No hay lecturas");
const QString kWrongDateText =
    QStringLiteral("Fecha incorrecta, se utilizará la fecha/hora actual.");
const QString kDateDefaultFormat = QStringLiteral("dd/MM/yyyy hh:mm:ss");

// Day count to text in kDateDefaultFormat, through the service's date type; the proposal shown in
// the creation-mode input box.
QString DateTimeText(double dayCount) {
    return ws::TXSDateTime::fromDayCount(dayCount).toQDateTime().toString(kDateDefaultFormat);
}

// A typed date and time ("13/09/2016 8:15", with or without seconds, or a
// date alone); nothing when it is none.
std::optional<double> ReadDateTime(const QString& text) {
    const QString t = text.simplified();
    // Formats are tried in order and the first valid parse wins, so texts without seconds, or
    // dates alone, fall through to the later formats.
    for (const char* format : {"dd/MM/yyyy hh:mm:ss", "d/M/yyyy h:mm:ss", "d/M/yyyy h:mm",
                               "d/M/yyyy", "d/M/yy h:mm", "d/M/yy"}) {
        QDateTime value = QDateTime::fromString(t, QLatin1String(format));
        if (value.isValid()) {
            // A two-digit year parses into the 1900s, so "1/2/16" gives 1916 and becomes 2016; a
            // typed four-digit year before 1950 is shifted the same way.
            if (value.date().year() < 1950)
                value = value.addYears(100);
            return qev::ToDayCount(value);
        }
    }
    return std::nullopt;
}

// A filter date (stored in UTC) in local time again, for the range label.
double LocalFilterDate(double utc) {
    // Negative values pass through unconverted.
    return utc < 0 ? utc : qev::UTCToLocalDateTime(utc);
}

} // namespace

// Built on the worker and moved back to the GUI thread. ok false with a refusal text marks an
// answer refused for its size, the only failure handed back as a value.
struct GpsReadsLayer::SearchOutcome {
    bool ok = false;
    // The answer was refused for its size: why, in Spanish.
    QString refusal;
    ws::ArrayOfPlateTramaGPS reads;
    QStringList calls;
    std::vector<int> numbers;
    // Milliseconds, from QElapsedTimer nanoseconds divided by 1e6.
    double searchMs = 0;
    double buildMs = 0;
};

namespace {

void RunSearch(TGPSWS& service, const ws::SearchGPSFilter& filter, const QString& picturesFolder,
               GpsReadsLayer::SearchOutcome& out) {
    QElapsedTimer clock;
    clock.start();
    out.ok = service.SearchGPS(filter, out.reads);
    out.searchMs = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    // Page calls and popup numbers are built on the worker only for a usable answer, and only for
    // the first vehicle.
    if (out.ok && HasTrack(out.reads)) {
        out.calls = GpsReadsLayer::TrackCalls(out.reads.front(), picturesFolder);
        out.numbers = GpsReadNumbers(out.reads.front().trama);
    }
    out.buildMs = double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

GpsReadsLayer::GpsReadsLayer(PageScriptBatcher& page, Host host, QObject* parent)
    : QObject(parent), page_(page), host_(std::move(host)) {
    // Caption and hint both start as the empty-search text.
    range_ = {QString(rsEmptySearchRange), QString(rsEmptySearchRange)};
}

GpsReadsLayer::~GpsReadsLayer() = default;

std::vector<PageCommand> GpsReadsLayer::pageCommands() {
    // Each row captures this, so the rows must not outlive the layer.
    return {
        PageCommands::zoom([this] { ShowGpsReads(false); }),
        PageCommands::createGpsRead(
            [this](double lat, double lon) { emit popupPointChanged(lat, lon); },
            [this](double lat, double lon, double speed, double distance, int minutes) {
                createdRead(lat, lon, speed, distance, minutes);
            }),
        PageCommands::readPopup([this](int row, qint64 readId) { sendPopup(row, readId); }),
    };
}

QString GpsReadsLayer::selectedPlate() const {
    return host_.selectedPlate ? host_.selectedPlate() : QString();
}

double GpsReadsLayer::now() const {
    return host_.now ? host_.now() : qev::ToDayCount(QDateTime::currentDateTime());
}

// ---------------------------------------------------------------------------
// Searching

void GpsReadsLayer::SearchToday() {
    // Today comes from now(), so a host clock also decides which day is searched.
    const auto today = ws::TXSDateTime::fromDayCount(now()).toQDateTime().date();
    searchPeriod(TodayReadsPeriod(today));
}

void GpsReadsLayer::SearchDay(const QDate& day) {
    searchPeriod(DayReadsPeriod(day));
}

void GpsReadsLayer::SearchWithDialog() {
    const QString plate = selectedPlate();
    // With no plate selected or no dialog set, nothing happens and no signal is emitted.
    if (plate.isEmpty() || !host_.searchDialog)
        return;
    ReadsPeriod period;
    if (host_.searchDialog(plate, period))
        searchPeriod(period);
}

void GpsReadsLayer::searchPeriod(const ReadsPeriod& period) {
    const QString plate = selectedPlate();
    if (plate.isEmpty())
        return;
    SearchGpsReads(ReadsFilter(plate, period), period.label);
}

bool GpsReadsLayer::SearchGpsReads(const ws::SearchGPSFilter& filter, const QString& rangeLabel) {
    // A search asked for while one runs returns false and changes nothing; only the completion
    // sets searchIdle_ again.
    if (!searchIdle_)
        return false;
    searchIdle_ = false;
    const auto wait = [this](const QString& text) {
        if (host_.showPleaseWait)
            host_.showPleaseWait(text);
    };
    wait(kSearchingText);
    // What is drawn now comes back should the answer be refused for its size.
    auto before = std::make_shared<Shown>(
        Shown{std::move(reads_), std::move(calls_), std::move(numbers_), range_});
    ClearGpsReads();
    // Taken after this search's own clear: any later clear makes clears_ differ when the answer
    // comes back.
    const quint64 cleared = clears_;
    wait(QString());

    // The call and the page calls are made on a worker; the window meanwhile
    // goes on handling its events.
    QString folder = GetIconsFolder();
    // Backslashes become forward slashes before the folder goes into page calls.
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    FetchAwayFromTheWindow<SearchOutcome>(
        *this,
        [filter, folder](TGPSWS& service) -> std::optional<SearchOutcome> {
            SearchOutcome outcome;
            RunSearch(service, filter, folder, outcome);
            // A size refusal is handed back as a value instead of a failure, so no retry box is
            // offered for it; any other failure returns nothing.
            if (!outcome.ok && ws::RefusedForSize(service.LastSoapError()))
                outcome.refusal = service.LastSoapError().message;
            else if (!outcome.ok)
                return std::nullopt;
            return outcome;
        },
        [this, filter, rangeLabel, before, cleared](std::optional<SearchOutcome> outcome) {
            if (outcome && !outcome->refusal.isEmpty()) {
                // Not a failure to ask again about: the same answer would come.
                // The track drawn before stays, unless cleared since.
                if (cleared == clears_)
                    showAgain(std::move(*before));
                MyMessageBox(outcome->refusal, QStringLiteral("Error"), MB_OK);
                outcome.reset();
            }
            // showFound runs only with a value; a refusal was reset above, so it ends as not
            // found.
            const bool found = outcome && showFound(std::move(*outcome), filter, rangeLabel);
            if (host_.hidePleaseWait)
                host_.hidePleaseWait();
            // Idle is restored before searchEnded, so a slot can start the next search at once.
            searchIdle_ = true;
            emit searchEnded(found);
        });
    return true;
}

bool GpsReadsLayer::showFound(SearchOutcome outcome, const ws::SearchGPSFilter& filter,
                              const QString& rangeLabel) {
    // Replaced even when nothing is found; sendMs and reads are filled in later by sendCalls.
    timings_ = {outcome.searchMs, outcome.buildMs, 0, 0};
    if (!HasTrack(outcome.reads)) {
        MyMessageBox(kNoReadsText, kNoReadsCaption, MB_OK);
        return false;
    }
    reads_ = std::move(outcome.reads);
    calls_ = std::move(outcome.calls);
    numbers_ = std::move(outcome.numbers);
    // Without a label, the range text comes from the filter's from and to dates turned back to
    // local time; with a label, both dates are passed as zero.
    if (rangeLabel.isEmpty())
        setRange(ReadsRangeText(QString(), LocalFilterDate(GetFromDateTime(filter)),
                                LocalFilterDate(GetToDateTime(filter))));
    else
        setRange(ReadsRangeText(rangeLabel, 0, 0));
    // The task list may open beside the map first, so the map fits the
    // track in the room that is left.
    emit readsFound(reads_);
    ShowGpsReads(true);
    return true;
}

// ---------------------------------------------------------------------------
// Drawing

void GpsReadsLayer::ShowGpsReads(bool zoom) {
    // A drawing still on its way is cancelled before the page is cleared, so no old slice lands on
    // top of the new drawing.
    slices_.cancel();
    page_.run(PageCalls::clearGPSReads());
    if (reads_.empty())
        return;
    // Calls are built here when the reads have none yet, and numbers_ with them so popup rows stay
    // in step.
    if (calls_.isEmpty() && !reads_.front().trama.empty()) {
        QString folder = GetIconsFolder();
        calls_ = TrackCalls(reads_.front(), folder.replace(QLatin1Char('\\'), QLatin1Char('/')));
        numbers_ = GpsReadNumbers(reads_.front().trama);
    }
    // readsShown turns on only for a non-empty first vehicle; otherwise it keeps its value.
    if (!reads_.front().trama.empty())
        setReadsShown(true);
    sendCalls(calls_, zoom);
}

QStringList GpsReadsLayer::TrackCalls(const ws::PlateTramaGPS& vehicle, const QString& folder) {
    return GpsReadTrackCalls(vehicle, folder, kSliceReads);
}

void GpsReadsLayer::sendCalls(QStringList calls, bool zoom) {
    // Counts only the first vehicle's reads.
    timings_.reads = reads_.empty() ? 0 : qsizetype(reads_.front().trama.size());
    // The route and the fit come with the last stretch.
    QString tail = PageCalls::printRouteLine();
    if (zoom)
        tail += QLatin1Char(';') + PageCalls::zoomToGpsExtent();
    // With three slices, the route line and the fit are appended to the third, so they run after
    // the last points; with no slices they form the only call.
    if (calls.isEmpty())
        calls << tail;
    else
        calls.last() += QLatin1Char(';') + tail;
    // Runs once the slicer has sent the last slice; sendMs comes from the slicer.
    slices_.send(std::move(calls), [this] {
        timings_.sendMs = slices_.sentMs();
        emit drawingFinished();
    });
}

void GpsReadsLayer::sendPopup(int row, qint64 readId) {
    // The page may ask for a read of a track drawn before the last search:
    // the row must still name that read.
    if (reads_.empty() || row < 0 || std::size_t(row) >= reads_.front().trama.size() ||
        std::size_t(row) >= numbers_.size())
        return;
    const ws::PlateTramaGPS& vehicle = reads_.front();
    const ws::msgGps& read = vehicle.trama[std::size_t(row)];
    // A row in range is not enough: the read at that row must also carry the requested timestamp,
    // otherwise the request is ignored.
    if (read.Timestamp != readId)
        return;
    page_.run(PageCalls::setGPSReadPopup(
        readId, GpsReadPopup(vehicle.Plate, read, numbers_[std::size_t(row)])));
}

void GpsReadsLayer::showAgain(Shown shown) {
    // An empty stash restores nothing, and the layer stays cleared.
    if (shown.reads.empty())
        return;
    reads_ = std::move(shown.reads);
    calls_ = std::move(shown.calls);
    numbers_ = std::move(shown.numbers);
    setRange(shown.range);
    emit readsFound(reads_);
    ShowGpsReads(false);
}

void GpsReadsLayer::ClearGpsReads() {
    // Bumped first, so a search running now finds it changed when it returns.
    ++clears_;
    setRange({QString(rsEmptySearchRange), QString(rsEmptySearchRange)});
    emit readsCleared();
    setReadsShown(false);
    reads_.clear();
    calls_.clear();
    numbers_.clear();
    slices_.cancel();
    page_.run(PageCalls::clearGPSReads());
}

void GpsReadsLayer::GoToGpsRead(qint64 timestamp) {
    page_.run(PageCalls::gotoGPSRead(timestamp));
}

void GpsReadsLayer::setRange(const RangeText& range) {
    range_ = range;
    emit rangeChanged(range_.caption, range_.hint);
}

void GpsReadsLayer::setReadsShown(bool shown) {
    if (readsShown_ == shown)
        return;
    readsShown_ = shown;
    emit readsShownChanged(shown);
}

// ---------------------------------------------------------------------------
// The creation mode

void GpsReadsLayer::ToggleCreationMode() {
    // Switching on: the page enters route mode and the user is asked for the first read's time.
    if (!mode_.isOn()) {
        page_.run(PageCalls::setCreateRouteMode(true));
        QString answer = DateTimeText(now());
        // A closed box leaves the proposed time, which starts the trip now.
        MyInputQuery(
            QStringLiteral("Fecha/hora"),
            QStringLiteral("Indique la fecha y hora de la primera lectura, las demás se calcularán "
                           "automáticamente:"),
            answer);
        // An unreadable time reaches switchOn as nothing; when switchOn returns false a box says
        // so, and the mode is reported on in either case.
        if (!mode_.switchOn(ReadDateTime(answer), now()))
            MyMessageBox(kWrongDateText, QStringLiteral("Error"), MB_OK);
        emit creationModeChanged(true);
        return;
    }
    page_.run(PageCalls::setCreateRouteMode(false));
    // Switching off may yield one last read, which is sent before the signal.
    if (const std::optional<ManualRead> stop = mode_.switchOff())
        AddManualGpsRead(*stop);
    emit creationModeChanged(false);
}

void GpsReadsLayer::createdRead(double latitude, double longitude, double speed, double distance,
                                int minutes) {
    if (const std::optional<ManualRead> read =
            mode_.click(selectedPlate(), latitude, longitude, speed, distance, minutes))
        AddManualGpsRead(*read);
}

bool GpsReadsLayer::AddManualGpsRead(const ManualRead& read) {
    // A new service object per read, called in place on the calling thread instead of through the
    // fetch pool.
    return TGPSWS().AddTrama(read.plate, TramaDateText(read.time), read.latitude, read.longitude,
                             read.speed, read.distance, read.status);
}
