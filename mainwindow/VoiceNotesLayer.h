#pragma once
// The voice-notes layer: point alerts that carry a recorded voice message,
// shown as microphone markers, and the playing of a note by its id. The
// popups of the map reach the notes through PlayVoiceNote and
// selectVoiceMedia; an id that is not loaded does nothing.

#include "mainwindow/IMapLayer.h"
#include "webservice/WebServiceGPS.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

class PageScriptBatcher;

class VoiceNotesLayer : public QObject, public IMapLayer {
    Q_OBJECT
public:
    explicit VoiceNotesLayer(PageScriptBatcher& page, QObject* parent = nullptr);

    // IMapLayer: the row of PLAY_VOICE; reload is ShowVoiceNotes (its end
    // told by notesLoaded); redraw adds a marker per voice note held.
    std::vector<PageCommand> pageCommands() override;
    bool reload() override { return ShowVoiceNotes(); }
    void redraw() override;
    void clear() override;
    bool windowMessage(qev::MessageId, qev::WParam, qev::LParam) override { return false; }

    // Forgets the alerts held and loads them again away from the window; once
    // they came, the markers of their voice notes are added. Returns at once
    // (true); notesLoaded tells the end, false when the alerts could not be
    // loaded (none are held then). Asked for again meanwhile, only the newest
    // load's answer is taken: an older one that comes later is dropped.
    bool ShowVoiceNotes();
    // The toggle of the window's action: hides the notes, or loads them and
    // shows them once loaded. When loading fails the notes stay hidden.
    void toggle();
    bool isShown() const { return shown_; }
    bool isLoading() const { return loading_; }

    // Plays the note whose media id is mediaId; false when it is not loaded,
    // has no audio, or playing failed (the reason was shown).
    bool PlayVoiceNote(const QString& mediaId);
    // The voice media of the last voice-note popup; nothing for an id that is
    // not loaded.
    bool selectVoiceMedia(const QString& mediaId);
    const WebServiceGPS::TFenceMedia* selectedVoiceMedia() const;
    const WebServiceGPS::TFenceMedia* findVoiceMedia(const QString& mediaId) const;
    const WebServiceGPS::ArrayOfTFenceAlert& alerts() const { return alerts_; }

    // A voice note: a point alert with a point whose first media is a voice.
    static bool IsVoiceNote(const WebServiceGPS::TFenceAlert& alert);
    // The marker's popup for a note recorded at the date text given.
    static QString VoiceNoteHtml(const QString& date);
    // The local date of a service date text; invalid when unreadable.
    static QDateTime NoteDate(const QString& serviceDate);
    // Its text; empty when unreadable.
    static QString NoteDateText(const QString& serviceDate);

signals:
    // The notes were shown or hidden (the action's hint follows).
    void shownChanged(bool shown);
    // Loading began (true) or ended (false): the window shows that it waits.
    void busy(bool on);
    // A load ended; ok false when the alerts could not be loaded.
    void notesLoaded(bool ok);

private:
    void load(bool thenShow);
    void loaded(std::optional<WebServiceGPS::ArrayOfTFenceAlert> alerts);

    PageScriptBatcher& page_;
    WebServiceGPS::ArrayOfTFenceAlert alerts_;
    std::optional<QString> selectedMediaId_;
    bool shown_ = false;
    bool loading_ = false;
    // Whether the load under way ends by showing the notes (the toggle asked).
    bool showWhenLoaded_ = false;
    // Counts the loads started; an answer of an older one is dropped.
    int loadCount_ = 0;
};
