/*
 * Holds the fence alerts fetched away from the window, draws a microphone marker for each one that
 * is a voice note, and plays a note's audio by its media id. load drops the held alerts, numbers
 * each fetch so that only the newest answer reaches loaded, and raises busy once for overlapping
 * fetches. loaded stores the alerts, redraws them and shows the layer when a toggle asked for it.
 * The selection keeps only a media id and looks it up on each read, so it finds nothing once the
 * alerts are cleared or replaced.
 */
#include "mainwindow/VoiceNotesLayer.h"

#include "fleet/uVoiceNote.h"
#include "mainwindow/BackgroundFetch.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PageText.h"
#include "session/base64.h"
#include "session/uCommonFunctions.h"
#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTimeZoneRule.h"
#include "webservice/uTypeConv.h"

namespace ws = WebServiceGPS;

VoiceNotesLayer::VoiceNotesLayer(PageScriptBatcher& page, QObject* parent)
    : QObject(parent), page_(page) {}

std::vector<PageCommand> VoiceNotesLayer::pageCommands() {
    return {PageCommands::playVoice([this](const QString& id) { PlayVoiceNote(id); })};
}

bool VoiceNotesLayer::IsVoiceNote(const ws::TFenceAlert& alert) {
    // Every check must pass before redraw calls front() on the fence's points and media. Only the
    // first media counts: an alert whose voice media is second is not a note.
    return alert.Fence && alert.Fence->Type_ == ws::PolygonType::PTPoint &&
           !alert.Fence->Points.empty() && !alert.FenceMedia_.empty() &&
           alert.FenceMedia_.front().type_ == ws::TypeFenceData::TFD_VOICE;
}

QDateTime VoiceNotesLayer::NoteDate(const QString& serviceDate) {
    // A negative value marks unreadable text; the invalid QDateTime returned then becomes an empty
    // string in NoteDateText.
    const double utc = qev::WSTextToDateTime(serviceDate);
    if (utc < 0)
        return {};
    // The UTC day count is shifted to local time, then turned into a QDateTime through the
    // service's date type.
    return ws::TXSDateTime::fromDayCount(qev::UTCToLocalDateTime(utc)).toQDateTime();
}

QString VoiceNotesLayer::NoteDateText(const QString& serviceDate) {
    const QDateTime date = NoteDate(serviceDate);
    return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QString();
}

QString VoiceNotesLayer::VoiceNoteHtml(const QString& date) {
    // The date is escaped because it is placed inside the popup's HTML.
    return QStringLiteral("<html><body><p class='popupFont'><strong>Nota de voz</strong><br />"
                          "<br /><font color='black'>Fecha:  </font><font color='gray'>") +
           HtmlEscape(date) + QStringLiteral("</font></p></body></html>");
}

void VoiceNotesLayer::redraw() {
    const QString icon = GetIconsFolder() + QStringLiteral("microphone2.bmp");
    // Every addVoiceNote call below is made while this batch object is in scope. An unreadable
    // date leaves the popup's date empty and the title with no date after it.
    PageScriptBatch batch(page_);
    for (const ws::TFenceAlert& alert : alerts_) {
        if (!IsVoiceNote(alert))
            continue;
        const ws::TFenceMedia& media = alert.FenceMedia_.front();
        const ws::TPoint& point = alert.Fence->Points.front();
        const QString date = NoteDateText(media.datacreation);
        page_.run(PageCalls::addVoiceNote(media.Id, point.Longitude, point.Latitude,
                                          VoiceNoteHtml(date), icon,
                                          QString::fromUtf8(rsVoiceNoteTitle) + date));
    }
}

void VoiceNotesLayer::clear() {
    // Dropping the alerts also empties any later selectedVoiceMedia, even before the id is reset.
    alerts_.clear();
    selectedMediaId_.reset();
}

bool VoiceNotesLayer::ShowVoiceNotes() {
    // Always true, because the fetch only starts here; its outcome comes through notesLoaded.
    load(false);
    return true;
}

void VoiceNotesLayer::toggle() {
    // Hiding keeps the held alerts; showing always fetches them again.
    if (shown_) {
        shown_ = false;
        page_.run(PageCalls::hideVoiceNotes());
        emit shownChanged(false);
        return;
    }
    load(true);
}

void VoiceNotesLayer::load(bool thenShow) {
    clear();
    // A toggle's show survives a reload asked for after it.
    showWhenLoaded_ = (loading_ && showWhenLoaded_) || thenShow;
    // The callback compares this number with loadCount_ when the answer arrives, so only the last
    // load started reaches loaded. loading_ stays true until then.
    const int load = ++loadCount_;
    // busy(true) is raised only for the first of overlapping loads, matching the single
    // busy(false) that loaded emits.
    if (!loading_) {
        loading_ = true;
        emit busy(true);
    }
    FetchFenceAlerts(*this, [this, load](std::optional<ws::ArrayOfTFenceAlert> alerts) {
        if (load == loadCount_)
            loaded(std::move(alerts));
    });
}

void VoiceNotesLayer::loaded(std::optional<ws::ArrayOfTFenceAlert> alerts) {
    loading_ = false;
    // Read and reset in one step, so the next load starts without a pending show.
    const bool show = std::exchange(showWhenLoaded_, false);
    // On failure alerts_ stays empty, because load cleared it, and nothing is redrawn.
    if (alerts) {
        alerts_ = std::move(*alerts);
        redraw();
        // Notes that could not be loaded are not shown: the next press tries again.
        if (show && !shown_) {
            page_.run(PageCalls::showVoiceNotes());
            shown_ = true;
            emit shownChanged(true);
        }
    }
    emit busy(false);
    emit notesLoaded(alerts.has_value());
}

const ws::TFenceMedia* VoiceNotesLayer::findVoiceMedia(const QString& mediaId) const {
    // Returns the first media with that id in any alert, whatever its type. The pointer stays
    // valid only until alerts_ changes.
    for (const ws::TFenceAlert& alert : alerts_)
        for (const ws::TFenceMedia& media : alert.FenceMedia_)
            if (media.Id == mediaId)
                return &media;
    return nullptr;
}

bool VoiceNotesLayer::selectVoiceMedia(const QString& mediaId) {
    if (!findVoiceMedia(mediaId))
        return false;
    // Only a loaded id is stored; a failed select keeps the previous selection.
    selectedMediaId_ = mediaId;
    return true;
}

const ws::TFenceMedia* VoiceNotesLayer::selectedVoiceMedia() const {
    return selectedMediaId_ ? findVoiceMedia(*selectedMediaId_) : nullptr;
}

bool VoiceNotesLayer::PlayVoiceNote(const QString& mediaId) {
    const ws::TFenceMedia* media = findVoiceMedia(mediaId);
    // Empty audio returns false without trying to play anything.
    if (!media || media->base64Data.isEmpty())
        return false;
    return PlayVoiceNoteAudio(Base64DecodeString(media->base64Data));
}
