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

    // IMapLayer: the row of PLAY_VOICE; reload is ShowVoiceNotes; redraw
    // adds a marker per voice note held.
    std::vector<PageCommand> pageCommands() override;
    bool reload() override { return ShowVoiceNotes(); }
    void redraw() override;
    void clear() override;
    bool windowMessage(qev::MessageId, qev::WParam, qev::LParam) override { return false; }

    // Reloads the alerts and adds the markers of their voice notes. False
    // when the alerts could not be loaded (none are held then).
    bool ShowVoiceNotes();
    // The toggle of the window's action: shows the notes (loading them) or
    // hides them. When loading fails the notes stay hidden.
    void toggle();
    bool isShown() const { return shown_; }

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

private:
    PageScriptBatcher& page_;
    WebServiceGPS::ArrayOfTFenceAlert alerts_;
    std::optional<QString> selectedMediaId_;
    bool shown_ = false;
};
