// Voice notes: the markers of the notes, the playing through a converter and
// a player (fakes here; ffmpeg's own checks against the real program), and
// the toggle of the window's action.

#include "tests/mainwindow/FetchWait.h"
#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WorkAway.h"

#include "fleet/uVoiceNote.h"
#include "mainwindow/BackgroundFetch.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/VoiceNotesLayer.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "session/uCommonFunctions.h"
#include "standin/StandinFences.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace ws = WebServiceGPS;

namespace {

// Stands in for the audio converter. It records each call's source and target paths in that order
// and keeps the source file's bytes. When succeed is true it writes a four-byte "RIFF" file at the
// target; when false it reports a fixed error and writes nothing.
class FakeConverter : public IAudioConverter {
public:
    QStringList calls;
    QByteArray inputSeen;
    bool succeed = true;
    // The input is read before succeed is checked, so inputSeen holds the note's bytes even when
    // the conversion is made to fail. It returns true only if the target opened and all four bytes
    // were written.
    bool convert(const QString& from, const QString& to, QString& error) override {
        calls << from << to;
        QFile in(from);
        if (in.open(QIODevice::ReadOnly))
            inputSeen = in.readAll();
        if (!succeed) {
            error = QStringLiteral("El conversor de audio falló: formato desconocido");
            return false;
        }
        QFile out(to);
        return out.open(QIODevice::WriteOnly) && out.write("RIFF") == 4;
    }
};

// Stands in for the player. It lists every file it is asked to play, always reports success
// without touching the error, and counts stop calls.
class FakePlayer : public IAudioPlayer {
public:
    QStringList played;
    int stops = 0;
    void stop() override { ++stops; }
    bool play(const QString& file, QString&) override {
        played << file;
        return true;
    }
};

class VoiceNotesTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        SetAudioConverter(&converter_);
        SetAudioPlayer(&player_);
        server_ = std::make_unique<standin::Server>();
        StartStandinSession(*server_, standin::createDemoData(server_->store(), 2));
    }
    void TearDown() override {
        SetAudioConverter(nullptr);
        SetAudioPlayer(nullptr);
        server_.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }
    // Builds an alert whose name equals its id, with a single point at fixed coordinates and one
    // media entry. The polygon type, media type, media id and base64 payload vary. The creation
    // date is fixed, so tests can derive the expected date text from the same string.
    void addAlert(const QString& id, ws::PolygonType type, ws::TypeFenceData media,
                  const QString& mediaId, const QString& base64) {
        ws::TFenceAlert alert;
        alert.Id = id;
        alert.Name_ = id;
        ws::TPolygon fence;
        fence.Type_ = type;
        ws::TPoint p;
        p.Latitude = 40.4168f;
        p.Longitude = -3.7038f;
        fence.Points = {p};
        alert.Fence = fence;
        ws::TFenceMedia m;
        m.Id = mediaId;
        m.type_ = media;
        m.base64Data = base64;
        m.datacreation = QStringLiteral("12.12.2026,10:30:00");
        alert.FenceMedia_ = {m};
        standin::addFenceAlert(server_->store(), alert);
    }

    // Loads the notes and waits for the end: true when they were loaded.
    static bool load(VoiceNotesLayer& layer) {
        return qevtest::WaitForSignal(layer, &VoiceNotesLayer::notesLoaded,
                                      [&] { layer.ShowVoiceNotes(); });
    }
    // Waits for notesLoaded in the same way, but starts through toggle. From hidden, toggle loads
    // the list, so a failed load leaves the signal unsent and the wait returns false.
    static bool toggle(VoiceNotesLayer& layer) {
        return qevtest::WaitForSignal(layer, &VoiceNotesLayer::notesLoaded,
                                      [&] { layer.toggle(); });
    }
    // Holds back the service's next SearchFenceAlerts answer for the given seconds.
    void stall(int seconds) { StallNext(*server_, "SearchFenceAlerts", seconds); }

    // Collects the dialogs shown; the failing conversion is checked against it.
    RetryRefusingDialogs dialogs_;
    FakeConverter converter_;
    FakePlayer player_;
    std::unique_ptr<standin::Server> server_;
    RecordingMapPage page_;
    // Members are built in declaration order, so page_ already exists when batcher_ takes a
    // reference to it. Declaring batcher_ first would hand it an unbuilt page.
    PageScriptBatcher batcher_{page_};
};

// Of three alerts, only A1 is both a point and a voice note. A2 is an area and A3 has no voice
// media, so the page gets exactly one script.
TEST_F(VoiceNotesTest, OnlyVoiceNotesOfPointsGetAMarker) {
    addAlert(QStringLiteral("A1"), ws::PolygonType::PTPoint, ws::TypeFenceData::TFD_VOICE,
             QStringLiteral("M1"), QStringLiteral("AAEC"));
    addAlert(QStringLiteral("A2"), ws::PolygonType::PTArea, ws::TypeFenceData::TFD_VOICE,
             QStringLiteral("M2"), QStringLiteral("AAEC"));
    addAlert(QStringLiteral("A3"), ws::PolygonType::PTPoint, ws::TypeFenceData::TFD_NONE,
             QStringLiteral("M3"), QStringLiteral("AAEC"));
    VoiceNotesLayer layer(batcher_);
    ASSERT_TRUE(load(layer));
    ASSERT_EQ(page_.scripts().size(), 1u);
    const QString date = VoiceNotesLayer::NoteDateText(QStringLiteral("12.12.2026,10:30:00"));
    ASSERT_FALSE(date.isEmpty());
    EXPECT_EQ(page_.scripts()[0],
              QStringLiteral("addVoiceNote(\"M1\", -3.7038, 40.4168, \"\\u003Chtml>\\u003Cbody>"
                             "\\u003Cp class='popupFont'>\\u003Cstrong>Nota de voz\\u003C/strong>"
                             "\\u003Cbr />\\u003Cbr />\\u003Cfont color='black'>Fecha:  "
                             "\\u003C/font>\\u003Cfont color='gray'>") +
                  date + QStringLiteral("\\u003C/font>\\u003C/p>\\u003C/body>\\u003C/html>\", \"") +
                  GetIconsFolder() + QStringLiteral("microphone2.bmp\", \"Nota de voz: ") + date +
                  QStringLiteral("\")"));
    // Text put into the popup is HTML-escaped, so "<x>" turns into "&lt;x&gt;".
    EXPECT_TRUE(VoiceNotesLayer::VoiceNoteHtml(QStringLiteral("<x>"))
                    .contains(QStringLiteral("&lt;x&gt;")));

    // Shown twice: the list is loaded again.
    server_->clearRequests();
    ASSERT_TRUE(load(layer));
    // Requests were cleared just before, so exactly one request proves the second show asked the
    // service again instead of reusing the list.
    EXPECT_EQ(server_->requests("SearchFenceAlerts").size(), 1u);
    // The layer keeps every loaded alert, including the two that got no marker.
    EXPECT_EQ(layer.alerts().size(), 3u);
}

// Reports the map as ready and place selection as off, so the dispatcher has no reason to hold
// back the page's play message.
class ReadyConditions : public IPageConditions {
public:
    bool mapReady() const override { return true; }
    bool placeSelectionMode() const override { return false; }
};

TEST_F(VoiceNotesTest, PlayingWritesTheAudioConvertsItAndPlaysTheResult) {
    addAlert(QStringLiteral("A1"), ws::PolygonType::PTPoint, ws::TypeFenceData::TFD_VOICE,
             QStringLiteral("M1"), QStringLiteral("IyFBTVIKAAEC")); // "#!AMR\n" 00 01 02
    addAlert(QStringLiteral("A2"), ws::PolygonType::PTPoint, ws::TypeFenceData::TFD_VOICE,
             QStringLiteral("M2"), QString());
    VoiceNotesLayer layer(batcher_);
    ASSERT_TRUE(load(layer));

    // The page's play message reaches the layer.
    ReadyConditions conditions;
    PageMessageDispatcher dispatcher(conditions);
    dispatcher.add(layer.pageCommands());
    dispatcher.dispatch(QStringLiteral("PLAY_VOICEM1"));
    const QDir temp(GetTempFolder());
    // The decoded audio is written to notadevoz.amr in the temp folder and converted to
    // notadevoz.wav beside it; the converter is called with those two paths.
    EXPECT_EQ(converter_.calls, (QStringList{temp.filePath(QStringLiteral("notadevoz.amr")),
                                             temp.filePath(QStringLiteral("notadevoz.wav"))}));
    // The length 9 is given because the literal holds NUL bytes; built from the bare char pointer,
    // the array would stop at the first \x00, leaving 6 bytes.
    EXPECT_EQ(converter_.inputSeen, QByteArray("#!AMR\n\x00\x01\x02", 9));
    EXPECT_EQ(player_.played, QStringList{temp.filePath(QStringLiteral("notadevoz.wav"))});

    // Unknown ids and notes without audio play nothing; the popups reach
    // notes by id only when they are loaded.
    converter_.calls.clear();
    EXPECT_FALSE(layer.PlayVoiceNote(QStringLiteral("M9")));
    // M2 has an empty payload, so it is refused before the converter is reached, like the unknown
    // M9.
    EXPECT_FALSE(layer.PlayVoiceNote(QStringLiteral("M2")));
    EXPECT_TRUE(converter_.calls.isEmpty());
    EXPECT_FALSE(layer.selectVoiceMedia(QStringLiteral("M9")));
    EXPECT_EQ(layer.selectedVoiceMedia(), nullptr);
    // Selection only needs the id to be among the loaded notes, so M2 can be selected even without
    // audio.
    EXPECT_TRUE(layer.selectVoiceMedia(QStringLiteral("M2")));
    EXPECT_EQ(layer.selectedVoiceMedia()->Id, QStringLiteral("M2"));

    // A conversion that fails is shown and nothing is played.
    converter_.succeed = false;
    player_.played.clear();
    EXPECT_FALSE(layer.PlayVoiceNote(QStringLiteral("M1")));
    EXPECT_TRUE(player_.played.isEmpty());
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    // The converter's error text is shown word for word in exactly one dialog, and the player is
    // never reached.
    EXPECT_EQ(dialogs_.calls[0].text,
              QStringLiteral("El conversor de audio falló: formato desconocido"));
}

TEST_F(VoiceNotesTest, TheToggleStaysHiddenWhenLoadingFails) {
    VoiceNotesLayer layer(batcher_);
    QSignalSpy shown(&layer, &VoiceNotesLayer::shownChanged);
    standin::Fault fault;
    fault.mode = standin::FaultMode::HttpFault;
    fault.count = 1;
    // With count 1, only the next SearchFenceAlerts request fails, so the second toggle loads
    // normally.
    server_->setFault("SearchFenceAlerts", fault);
    EXPECT_FALSE(toggle(layer));
    EXPECT_FALSE(layer.isShown());
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(page_.scripts().contains(QStringLiteral("showVoiceNotes()")));

    EXPECT_TRUE(toggle(layer));
    EXPECT_TRUE(layer.isShown());
    EXPECT_EQ(page_.scripts().last(), QStringLiteral("showVoiceNotes()"));
    // Hiding needs no load, so the state changes at once without waiting. shownChanged fired
    // twice: once on show, once on hide.
    layer.toggle();
    EXPECT_FALSE(layer.isShown());
    EXPECT_EQ(page_.scripts().last(), QStringLiteral("hideVoiceNotes()"));
    EXPECT_EQ(shown.count(), 2);
}

// The alerts load away from the window: the GUI thread's timers go on with no
// event loop of its own, the notes show once they came; a newer load's answer
// is the one taken, and a layer gone before the answer is told nothing.
TEST_F(VoiceNotesTest, ASlowLoadLeavesTheWindowTurningAndTheNewestAnswerWins) {
    addAlert(QStringLiteral("A1"), ws::PolygonType::PTPoint, ws::TypeFenceData::TFD_VOICE,
             QStringLiteral("M1"), QStringLiteral("AAEC"));
    VoiceNotesLayer layer(batcher_);
    QSignalSpy busy(&layer, &VoiceNotesLayer::busy);
    stall(1);
    {
        // During the one-second stall, the GUI thread's timer is expected to tick at least 20
        // times with no nested event loop running.
        const qevtest::GuiTurns turns;
        EXPECT_TRUE(toggle(layer));
        EXPECT_GE(turns.ticks, 20);
        EXPECT_EQ(turns.deepestLoop, 0);
    }
    EXPECT_TRUE(layer.isShown());
    EXPECT_EQ(page_.scripts().last(), QStringLiteral("showVoiceNotes()"));
    // One load gives two busy signals. The two overlapping loads later add only two more, so busy
    // follows the layer's loading as a whole, not each request.
    EXPECT_EQ(busy.count(), 2);

    // The slow first load answers with the list as it was; the second,
    // asked for after a note was added, is the one kept.
    stall(1);
    QSignalSpy loaded(&layer, &VoiceNotesLayer::notesLoaded);
    layer.ShowVoiceNotes();
    EXPECT_TRUE(layer.isLoading());
    addAlert(QStringLiteral("A2"), ws::PolygonType::PTPoint, ws::TypeFenceData::TFD_VOICE,
             QStringLiteral("M2"), QStringLiteral("AAEC"));
    layer.ShowVoiceNotes();
    // Both answers come back, the slow one last, and only one is taken.
    EXPECT_EQ(qevtest::WorkOnItsWay({&layer}), 2);
    qevtest::WaitForWorkAway({&layer});
    // Three in all: one from the toggle and two from the overlapping shows, since requests were
    // not cleared.
    EXPECT_EQ(server_->requests("SearchFenceAlerts").size(), 3u);
    // Only the newer answer is taken: one notesLoaded, and the list holds A2 as well. The slow,
    // older answer, which lacks M2, is dropped.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(layer.alerts().size(), 2u);
    EXPECT_NE(layer.findVoiceMedia(QStringLiteral("M2")), nullptr);
    EXPECT_EQ(busy.count(), 4);

    stall(1);
    server_->clearRequests();
    // The layer is destroyed while its request is still stalled. Settling waits until that request
    // has reached the service, and the count confirms nothing else was asked.
    auto gone = std::make_unique<VoiceNotesLayer>(batcher_);
    gone->toggle();
    gone.reset();
    // Its call still reaches the service; its answer, once back, is dropped.
    qevtest::SettleOrphanedWork(
        FetchPool(), [&] { return server_->requests("SearchFenceAlerts").size() == 1u; });
    EXPECT_EQ(server_->requests("SearchFenceAlerts").size(), 1u);
}

TEST(FfmpegConverterTest, FailuresAreToldAndAWavIsMade) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath(QStringLiteral("out.wav"));
    QString error;
    // An executable path that cannot exist makes the start fail, which is reported with its own
    // message prefix.
    EXPECT_FALSE(FfmpegConverter(QStringLiteral("/nonexistent/ffmpeg"))
                     .convert(dir.filePath(QStringLiteral("in.amr")), wav, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("No se pudo iniciar el conversor de audio")));

    // The start-failure check above runs everywhere; only the checks against the real program are
    // skipped when ffmpeg is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString garbage = dir.filePath(QStringLiteral("garbage.amr"));
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("not audio at all");
    g.close();
    error.clear();
    // Garbage input does start ffmpeg, so the failure is reported under the other prefix.
    EXPECT_FALSE(FfmpegConverter().convert(garbage, wav, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("El conversor de audio falló")))
        << error.toStdString();

    // A real AMR note: the header and half a second of 12.2 kbit/s frames.
    const QString amr = dir.filePath(QStringLiteral("note.amr"));
    QFile note(amr);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("#!AMR\n");
    // Each frame is one header byte followed by 31 zero bytes. AMR frames last 20 ms, so 25 of
    // them make half a second.
    for (int frame = 0; frame < 25; ++frame)
        note.write(QByteArray(1, '\x3C') + QByteArray(31, '\0'));
    note.close();
    error.clear();
    EXPECT_TRUE(FfmpegConverter().convert(amr, wav, error)) << error.toStdString();
    QFile out(wav);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // Every WAV file starts with the four bytes "RIFF".
    EXPECT_TRUE(out.read(4) == "RIFF");
}

} // namespace
