// Driver messages: the filter the window sends, the list's texts, the
// exports read back, the open question, the compose dialog and the window's
// reloads, against the stand-in service.

#include "tests/fleet/FleetFixture.h"

#include "fleet/uDesktopFiles.h"
#include "fleet/uMessagesList.h"
#include "fleet/vGarminMessage.h"
#include "fleet/vMessages.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTimeZoneRule.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>

namespace ws = WebServiceGPS;
using fleettest::Fixture;

namespace {

// Madrid's rule, so that local and UTC times differ by a known amount.
std::shared_ptr<const qev::TimeZoneRuleSource> Madrid() {
    // A named zone, so that both the winter and the summer offset apply.
    return std::make_shared<qev::NamedTimeZoneRules>("Europe/Madrid");
}

// A day count for a date and time, the form that fromDayCount and the filter take; the result is
// dereferenced, so the date must be valid.
double Day(int y, int m, int d, int hh = 0, int mm = 0) {
    return *qev::EncodeDateTime(y, m, d, hh, mm);
}

// Only plate and body are set; the other fields keep their defaults, which rows show as empty
// texts.
ws::msgGarmin Message(const QString& plate, const QString& body) {
    ws::msgGarmin m;
    m.Plate = plate;
    m.bodytextplain = body;
    return m;
}

// Records what an export would open.
class FakeDesktop : public IDesktopFiles {
public:
    // The path the save dialog returns as the user's pick.
    QString chosen;
    // False imitates a desktop with no program for the file.
    bool opens = true;
    QStringList opened;
    QString filterAsked;
    QString suffixAsked;
    // Installs itself as the current desktop files and keeps the one before, which the destructor
    // puts back, so instances must end in the reverse order of their creation.
    FakeDesktop() : previous_(SetCurrentDesktopFiles(this)) {}
    ~FakeDesktop() override { SetCurrentDesktopFiles(previous_); }
    // Records the filter and suffix asked for, and answers with chosen.
    QString saveFileName(QWidget*, const QString& filter, const QString& suffix) override {
        filterAsked = filter;
        suffixAsked = suffix;
        return chosen;
    }
    // Records every path asked to open and reports opens as the result.
    bool openFile(const QString& path) override {
        opened << path;
        return opens;
    }

private:
    IDesktopFiles* previous_;
};

// The texts of the cells (th and td) of an HTML table, row by row.
std::vector<QStringList> HtmlCells(const QString& path) {
    // The HTML must parse as XML, since a stream reader reads it back.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::vector<QStringList> rows;
    while (!xml.atEnd()) {
        xml.readNext();
        // Each tr begins a row and each th or td adds its text to the last row begun, so a cell
        // before the first tr has no row to join; readElementText decodes entities, so an escaped
        // ampersand comes back as "&".
        if (xml.isStartElement() && xml.name() == u"tr")
            rows.emplace_back();
        else if (xml.isStartElement() && (xml.name() == u"td" || xml.name() == u"th"))
            rows.back() << xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return rows;
}

// The shared strings of a spreadsheet, read from its XML inside the zip.
QStringList SpreadsheetStrings(const QString& path) {
    // Runs the unzip tool, which must be on the path; -p writes the one member to standard output
    // without extracting files.
    QProcess unzip;
    unzip.start("unzip", {"-p", path, "xl/sharedStrings.xml"});
    // Waits up to ten seconds; if the tool is missing, the output is empty and the list has no
    // strings.
    EXPECT_TRUE(unzip.waitForFinished(10000));
    QXmlStreamReader xml(unzip.readAllStandardOutput());
    QStringList strings;
    while (!xml.atEnd()) {
        xml.readNext();
        // Each t element of sharedStrings.xml holds one string of the workbook.
        if (xml.isStartElement() && xml.name() == u"t")
            strings << xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return strings;
}

} // namespace

// ---- The filter -------------------------------------------------------------------

class MessagesFilterTest : public Fixture {};

TEST_F(MessagesFilterTest, ControlsReachTheServerAsTheFilterSays) {
    // Madrid's rules hold until zone leaves scope, for every case below.
    const qev::ScopedTimeZoneRules zone(Madrid());
    struct Case {
        const char* name;
        MessagesFilterInput input;
        const char* operation;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Takes the fields in MessagesFilterInput's order, so each case fits on a line: tray, plate,
    // from, to, pending, unread, hide deleted.
    const auto in = [](MessageTray tray, QString plate, std::optional<double> from,
                       std::optional<double> to, bool pending, bool unread, bool hide) {
        return MessagesFilterInput{tray, plate, from, to, pending, unread, hide};
    };
    // present and absent are substrings looked for in the logged request body of the case's
    // operation.
    const Case cases[] = {
        {"all, default range in winter: local times as typed, though UTC differs",
         in(MessageTray::Sent, "", Day(2026, 12, 11), Day(2026, 12, 13), false, false, false),
         "SearchMessagesGarmin",
         {"<FromDate>11.12.2026,00:00</FromDate>", "<ToDate>13.12.2026,00:00</ToDate>",
          "<IsDeleted>TBoolean_All</IsDeleted>"},
         {"<Plate>", "GarminClientToServer"}},
        {"summer time, a plate, cleared end",
         in(MessageTray::Sent, "1234 BCD", Day(2026, 7, 1, 8, 30), std::nullopt, false, false,
            false),
         "SearchMessagesGarmin",
         {"<FromDate>01.07.2026,08:30</FromDate>", "<Plate>1234 BCD</Plate>"},
         {"<ToDate>"}},
        {"both states, pending first, and hiding deleted ones",
         in(MessageTray::Sent, "", std::nullopt, std::nullopt, true, true, true),
         "SearchMessagesGarmin",
         {"GarminClientToServerPending</", "GarminClientToServerUnRead</",
          "<IsDeleted>TBooleanFalse</IsDeleted>"},
         {"<FromDate>", "<ToDate>"}},
        {"received tray: the hidden check boxes still filter",
         in(MessageTray::Received, "", std::nullopt, Day(2026, 12, 13), true, true, true),
         "SearchMessagesFromGarmin",
         {"<ToDate>13.12.2026,00:00</ToDate>", "GarminClientToServerPending</",
          "GarminClientToServerUnRead</", "<IsDeleted>TBooleanFalse</IsDeleted>"},
         {"<FromDate>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the case's one load is the only logged request.
        server_->clearRequests();
        std::vector<MessageRow> rows;
        // Goes to the server through the session that the fixture started.
        ASSERT_TRUE(LoadMessages(c.input, rows));
        const auto logged = requests(c.operation);
        ASSERT_EQ(logged.size(), 1u);
        const std::string& body = logged[0].body;
        for (const std::string& text : c.present)
            EXPECT_NE(body.find(text), std::string::npos) << text << "\n" << body;
        for (const std::string& text : c.absent)
            EXPECT_EQ(body.find(text), std::string::npos) << text << "\n" << body;
    }
    // Pending before unread.
    EXPECT_EQ(BuildMessagesFilter(in(MessageTray::Sent, "", {}, {}, true, true, false))
                  .SearchFilterStatus_,
              (ws::ArrayOfTypeMessageGarminClientToServer{
                  ws::TypeMessageGarminClientToServer::GarminClientToServerPending,
                  ws::TypeMessageGarminClientToServer::GarminClientToServerUnRead}));
}

TEST(MessagesList, DefaultRangeIsYesterdayToTomorrowAtMidnight) {
    // From 1 March 2026 the range runs from midnight on 28 February, as 2026 has no 29 February,
    // to midnight on 2 March.
    const auto [from, to] = DefaultMessageDateRange(QDate(2026, 3, 1));
    EXPECT_EQ(from, Day(2026, 2, 28));
    EXPECT_EQ(to, Day(2026, 3, 2));
}

TEST(MessagesList, RowsShowLocalDatesInFullAndTolerateMissingParts) {
    const qev::ScopedTimeZoneRules zone(Madrid());
    ws::msgGarmin m = Message("1234 BCD", "¿Descargado?");
    m.typemsggarmin_ = ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO;
    // Midnight local time: the whole date and "00:00" are shown.
    m.creation_date = ws::TXSDateTime::fromDayCount(Day(2026, 12, 11, 23, 0));
    // The day counts are taken as UTC: 06:05 in July shows as 08:05, two hours ahead in summer,
    // while 23:00 and 09:41 in December move one hour.
    m.SendTo_date = ws::TXSDateTime::fromDayCount(Day(2026, 7, 1, 6, 5));
    ws::ResponseGarmin answer;
    answer.status_response = ws::TypeMessageGarminClientToServer::GarminClientToServerYes;
    answer.ResponseMessage_Date = ws::TXSDateTime::fromDayCount(Day(2026, 12, 12, 9, 41));
    // The deleted flag sits on the response and shows as the last text, "Sí".
    answer.IsDeletedMessageForClient = true;
    m.ResponseGarmin_ = answer;
    EXPECT_EQ(MessageRowOf(m).texts,
              QStringList({"1234 BCD", "¿Descargado?", "Respuesta: Sí", "12/12/2026 00:00",
                           "01/07/2026 08:05", "", "12/12/2026 10:41", "Sí/No", "Sí"}));

    const MessageRow bare = MessageRowOf(Message("5678 FGH", "Hola"));
    // With no type, dates or response, every text past plate and body is empty.
    EXPECT_EQ(bare.texts, QStringList({"5678 FGH", "Hola", "", "", "", "", "", "", ""}));
    // deleted is false when there is no response to carry the flag.
    EXPECT_FALSE(bare.deleted);
}

// ---- Exports ------------------------------------------------------------------------

TEST(MessagesExport, BothFilesReadBackWithTheShownColumnsOfTheTray) {
    // The directory and the exported files are removed when dir leaves scope.
    QTemporaryDir dir;
    // An ampersand, angle brackets and quotes must be escaped in both files and come back
    // unchanged.
    ws::msgGarmin m = Message("1234 BCD", "Carga & <descarga> \"ya\"");
    ws::ResponseGarmin answer;
    answer.status_response = ws::TypeMessageGarminClientToServer::GarminClientToServerRead;
    m.ResponseGarmin_ = answer;
    // The first row has a read response, the second nothing beyond plate and body.
    const std::vector<MessageRow> rows{MessageRowOf(m), MessageRowOf(Message("5678 FGH", "Ñu"))};

    const MessagesTable sent = MessagesTableOf(rows, MessageTray::Sent);
    const QString html = dir.filePath("mensajes.html");
    ASSERT_TRUE(ExportMessagesToHtml(html, sent));
    const auto cells = HtmlCells(html);
    // One header row and one row per message.
    ASSERT_EQ(cells.size(), 3u);
    // On the sent tray every column caption appears in the header.
    EXPECT_EQ(cells[0], MessageColumnCaptions());
    EXPECT_EQ(cells[1][1], "Carga & <descarga> \"ya\"");
    // The read status shows as "Leído" in the third cell.
    EXPECT_EQ(cells[1][2], "Leído");
    EXPECT_EQ(cells[2][1], "Ñu");

    const MessagesTable received = MessagesTableOf(rows, MessageTray::Received);
    // An .xls name although the content is a zip, as the check below shows.
    const QString sheet = dir.filePath("mensajes.xls");
    QString error;
    // error is filled on failure and is printed with the assertion.
    ASSERT_TRUE(ExportMessagesToSpreadsheet(sheet, received, &error)) << error.toStdString();
    QFile file(sheet);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(2), "PK"); // a zip container: Office Open XML
    const QStringList strings = SpreadsheetStrings(sheet);
    for (const QString& text :
         {QString("Matrícula"), QString("Fecha de recepción"), QString("Carga & <descarga> \"ya\""),
          QString("Ñu"), QString("5678 FGH")})
        EXPECT_TRUE(strings.contains(text)) << text.toStdString();
    EXPECT_FALSE(strings.contains("Estado")); // hidden on the received tray

    // A failure says in Spanish which file could not be written.
    for (const QString& name :
         {QStringLiteral("no/such/folder.html"), QStringLiteral("no/such/folder.xls")}) {
        // Both paths name a folder that does not exist, so neither writer can create its file.
        const QString path = dir.filePath(name);
        error.clear();
        EXPECT_FALSE(name.endsWith(".html") ? ExportMessagesToHtml(path, sent, &error)
                                            : ExportMessagesToSpreadsheet(path, sent, &error));
        // Only the start is checked: the Spanish message with the full path, then whatever reason
        // follows the colon.
        EXPECT_TRUE(error.startsWith(
            QStringLiteral("No se ha podido escribir el archivo «%1»: ").arg(path)))
            << error.toStdString();
    }
}

// While it lives the process may open one more file and no other (the
// descriptors run out), as when a writer fails after it opened its file.
class OneMoreOpenFile {
public:
    OneMoreOpenFile() {
        // Keeps the current limits for the destructor.
        getrlimit(RLIMIT_NOFILE, &old_);
        rlimit limit = old_;
        // A new descriptor takes the lowest free number and must stay below the soft limit; with 0
        // to 9 open and 10 free, the limit becomes 11, so one open gets 10 and the next one fails.
        limit.rlim_cur = rlim_t(LowestFreeDescriptor()) + 1;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Puts the old limit back so that later tests can open files again.
    ~OneMoreOpenFile() { setrlimit(RLIMIT_NOFILE, &old_); }
    // Not copyable, so the old limit is restored only once.
    OneMoreOpenFile(const OneMoreOpenFile&) = delete;
    OneMoreOpenFile& operator=(const OneMoreOpenFile&) = delete;

private:
    static int LowestFreeDescriptor() {
        int fd = 0;
        // fcntl fails with EBADF only for a closed descriptor; an open one, or any other error,
        // moves the scan on.
        while (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            ++fd;
        return fd;
    }
    rlimit old_{};
};

TEST(MessagesExport, ASpreadsheetThatFailsPartWayLeavesTheFileOfThatNameAsItWas) {
    QTemporaryDir dir;
    // A file of this name already exists, and the failed export must leave it alone.
    const QString path = dir.filePath("mensajes.xls");
    {
        QFile old(path);
        // The inner scope closes the file before the export runs.
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("la hoja de ayer");
    }
    const std::vector<MessageRow> rows{MessageRowOf(Message("1234 BCD", "Carga"))};
    QString error;
    {
        // The workbook's file opens; the parts it writes through files of
        // their own do not.
        const OneMoreOpenFile only;
        // The export runs inside the limit's scope; the checks below, which open files of their
        // own, run after it has been lifted.
        EXPECT_FALSE(
            ExportMessagesToSpreadsheet(path, MessagesTableOf(rows, MessageTray::Sent), &error));
    }
    // The whole message is fixed: the path, then the reason about the spreadsheet's temporary
    // file.
    EXPECT_EQ(error,
              QStringLiteral("No se ha podido escribir el archivo «%1»: no se ha podido usar "
                             "un archivo temporal de la hoja de cálculo")
                  .arg(path));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old content survives.
    EXPECT_EQ(kept.readAll(), "la hoja de ayer");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"mensajes.xls"});
}

TEST(MessagesExport, OpenQuestionAndAClearMessageWhenNothingOpensTheFile) {
    ScopedScriptedDialogs dialogs;
    FakeDesktop desktop;
    // No is the second button: nothing opens and the result is false.
    dialogs.answers = {DialogAnswer::press(1)};
    EXPECT_FALSE(AskOpenFile("/tmp/a.xls"));
    EXPECT_TRUE(desktop.opened.isEmpty());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text, "¿Desea abrir el fichero generado?");
    EXPECT_EQ(dialogs.calls[0].caption, "Abrir");
    EXPECT_EQ(dialogs.calls[0].type, MB_YESNO);

    // Yes opens the file, and only the question is added to the calls.
    dialogs.answers = {DialogAnswer::press(0)};
    EXPECT_TRUE(AskOpenFile("/tmp/a.xls"));
    EXPECT_EQ(desktop.opened, QStringList{"/tmp/a.xls"});
    EXPECT_EQ(dialogs.calls.size(), 2u);

    // With no program to open the file, Yes leads to a second box, so two calls are added: the
    // question and the message.
    desktop.opens = false;
    dialogs.answers = {DialogAnswer::press(0)};
    EXPECT_FALSE(AskOpenFile("/tmp/b.html"));
    ASSERT_EQ(dialogs.calls.size(), 4u);
    // The message starts with kNoProgramToOpen and ends with the path.
    EXPECT_TRUE(dialogs.calls[3].text.startsWith(kNoProgramToOpen));
    EXPECT_TRUE(dialogs.calls[3].text.endsWith("/tmp/b.html"));
}

// ---- Compose ------------------------------------------------------------------------

TEST(Compose, TextIsOneParagraphOfAtMost200Characters) {
    // 250 characters, more than the 200 that are kept.
    const QString long250 = QString(250, 'a');
    struct Case {
        QString typed;
        QString kept;
    } cases[] = {
        {"Hola\nmundo", "Hola mundo"},
        {"a\r\nb", "a  b"},
        {long250, QString(200, 'a')},
        {QString("x") + QChar::ParagraphSeparator + "y", "x y"},
    };
    // Each line break becomes one blank, so "\r\n" gives two; text past 200 characters is cut; a
    // Unicode paragraph separator counts as a break too.
    for (const Case& c : cases)
        EXPECT_EQ(ComposeText(c.typed), c.kept) << c.typed.toStdString();

    using T = ws::TypeMessageGarmin;
    // The index passed to ComposeMessage picks the kind in this order, the same order as the
    // dialog's kind buttons, where button 2 gives the yes/no kind.
    const T kinds[] = {T::Garmin_TEXT_MESSAGE_A604_SERVER_TO_CLIENT_DISPLAY_FALSE,
                       T::Garmin_TEXT_MESSAGE_ACKNOWLEDGEMENT,
                       T::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO};
    for (int i = 0; i < 3; ++i) {
        const ws::msgGarmin m = ComposeMessage(i, "1234 BCD", "Hola");
        EXPECT_EQ(m.typemsggarmin_, kinds[i]);
        EXPECT_EQ(m.Plate, "1234 BCD");
        // Each message gets a 32-character Id, while the creation date and the response stay
        // empty.
        EXPECT_EQ(m.Id.size(), 32);
        EXPECT_FALSE(m.creation_date);
        EXPECT_FALSE(m.ResponseGarmin_);
    }
}

TEST(Compose, SendIsEnabledOnlyWithATextAndEnterTypesABlank) {
    TfGarminMessage dialog("1234 BCD");
    EXPECT_EQ(dialog.windowTitle(), "Mensaje a 1234 BCD");
    EXPECT_FALSE(dialog.btnSend->isEnabled());
    // Cancel is the default button, so Enter never sends.
    EXPECT_TRUE(dialog.btnCancel->isDefault());
    dialog.show();
    dialog.mText->setFocus();
    QTest::keyClicks(dialog.mText, "Hola");
    // Return in the text adds a blank, not a new line, which gives "Hola Pepe".
    QTest::keyClick(dialog.mText, Qt::Key_Return);
    QTest::keyClicks(dialog.mText, "Pepe");
    EXPECT_EQ(dialog.mText->toPlainText(), "Hola Pepe");
    EXPECT_TRUE(dialog.btnSend->isEnabled());
    dialog.mText->clear();
    // Clearing the text disables Send again.
    EXPECT_FALSE(dialog.btnSend->isEnabled());
    dialog.mText->setPlainText("a\nb");
    // Text set from code is converted the same way.
    EXPECT_EQ(dialog.mText->toPlainText(), "a b");
    dialog.rgKind->button(2)->click();
    EXPECT_EQ(dialog.GetMessage().typemsggarmin_,
              ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO);
    EXPECT_EQ(dialog.GetMessage().bodytextplain, "a b");
}

// ---- The window ------------------------------------------------------------------------

class MessagesWindowTest : public Fixture {
protected:
    ws::ArrayOfPlateInfo vehicles() {
        ws::ArrayOfPlateInfo plates;
        // EXPECT rather than ASSERT: on failure the caller gets an empty list, which its own size
        // checks then catch.
        EXPECT_TRUE(TGPSWS().ListPlates(plates));
        return plates;
    }
};

TEST_F(MessagesWindowTest, TabChangeAndRefreshReloadButAVehicleChoiceDoesNot) {
    const ws::ArrayOfPlateInfo fleet = vehicles();
    ASSERT_GE(fleet.size(), 2u);
    // A sent message and a driver's message to find.
    ASSERT_TRUE(TGPSWS().SendMessageToGarmin(ComposeMessage(2, fleet[0].Plate, "¿Llegas?")));
    // Cleared so that only the window's own calls are counted.
    server_->clearRequests();

    TfMessages window;
    window.FillPlates(fleet);
    // Item 0 is the all-vehicles entry, with its leading blank.
    EXPECT_EQ(window.cbPlates->itemText(0), " Todas");
    // An unknown plate leaves the all-vehicles entry chosen.
    window.SelectPlate("no existe");
    EXPECT_EQ(window.cbPlates->currentIndex(), 0);
    // Today's default range, so the message sent a moment ago falls inside it.
    const auto [from, to] = DefaultMessageDateRange(QDate::currentDate());
    window.SetDates(from, to);
    window.LoadMessages();
    ASSERT_EQ(requests("SearchMessagesGarmin").size(), 1u);
    ASSERT_EQ(window.rows().size(), 1u);
    EXPECT_EQ(window.rows()[0].texts[colMessage], "¿Llegas?");
    // A message just sent shows as pending receipt.
    EXPECT_EQ(window.rows()[0].texts[colStatus], "Pendiente de recepción");

    window.cbPlates->setCurrentIndex(2);
    // Choosing a vehicle sends nothing: the count over all operations is still the one search.
    EXPECT_EQ(server_->requests().size(), 1u);

    // Changing the tray reloads from the received operation.
    window.SetTray(MessageTray::Received);
    EXPECT_EQ(requests("SearchMessagesFromGarmin").size(), 1u);
    // The pending box and the status column are hidden on the received tray; the send date stays
    // visible.
    EXPECT_FALSE(window.ckPending->isVisibleTo(&window));
    EXPECT_TRUE(window.grid()->view()->isColumnHidden(colStatus));
    EXPECT_FALSE(window.grid()->view()->isColumnHidden(colSendDate));
    // Refresh reloads again, and its request carries the vehicle chosen in the combo.
    window.acRefreshMessages->trigger();
    EXPECT_EQ(requests("SearchMessagesFromGarmin").size(), 2u);
    EXPECT_NE(requests("SearchMessagesFromGarmin")[1].body.find(
                  "<Plate>" + window.cbPlates->currentText().toStdString()),
              std::string::npos);
}

TEST_F(MessagesWindowTest, PopupSendsToTheFocusedRowsVehicleAndExportsTheList) {
    const ws::ArrayOfPlateInfo fleet = vehicles();
    // Kind 0 sent to the second vehicle.
    ASSERT_TRUE(TGPSWS().SendMessageToGarmin(ComposeMessage(0, fleet[1].Plate, "Primero")));
    TfMessages window;
    window.FillPlates(fleet);
    // With no dates the search has no date bounds.
    window.SetDates(std::nullopt, std::nullopt);
    window.LoadMessages();
    ASSERT_EQ(window.rows().size(), 1u);
    // With no focused row the action is off, and its text names no vehicle.
    EXPECT_FALSE(window.acSendMessage_PlateFromList->isEnabled());
    EXPECT_EQ(window.acSendMessage_PlateFromList->text(), "Enviar mensaje");
    // Focusing the row puts its vehicle into the action's text.
    window.grid()->focusSourceRow(0);
    EXPECT_TRUE(window.acSendMessage_PlateFromList->isEnabled());
    EXPECT_EQ(window.acSendMessage_PlateFromList->text(), "Enviar mensaje a " + fleet[1].Plate);

    // The compose dialog is modal: type and send from inside its loop.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TfGarminMessage*>(QApplication::activeModalWidget());
        // A failed ASSERT here leaves only the lambda, not the test.
        ASSERT_NE(dialog, nullptr);
        dialog->mText->setPlainText("Segundo");
        dialog->btnSend->click();
    });
    // Cleared after the first send, so the counts below cover only the popup's send and the
    // reload.
    server_->clearRequests();
    // trigger() blocks in the dialog's loop; the zero-delay timer queued above runs inside that
    // loop, types the text and sends.
    window.acSendMessage_PlateFromList->trigger();
    ASSERT_EQ(requests("SendMessageToGarmin").size(), 1u);
    EXPECT_EQ(requests("SearchMessagesGarmin").size(), 1u); // the sent tray reloads
    // After the reload the list shows both messages.
    ASSERT_EQ(window.rows().size(), 2u);

    QTemporaryDir dir;
    FakeDesktop desktop;
    desktop.chosen = dir.filePath("lista.html");
    // No to the open question, so the HTML file is only written.
    dialogs_.answers = {DialogAnswer::press(1)};
    window.acExportToHTML->trigger();
    EXPECT_EQ(desktop.suffixAsked, "html");
    // A header row plus two message rows.
    EXPECT_EQ(HtmlCells(desktop.chosen).size(), 3u);
    EXPECT_EQ(dialogs_.calls.back().text, "¿Desea abrir el fichero generado?");
    desktop.chosen = dir.filePath("lista.xls");
    // Yes this time, so the spreadsheet is handed to the desktop to open.
    dialogs_.answers = {DialogAnswer::press(0)};
    window.acExportToExcel->trigger();
    EXPECT_EQ(desktop.filterAsked, kSpreadsheetFilter);
    EXPECT_EQ(desktop.opened, QStringList{desktop.chosen});
    EXPECT_TRUE(SpreadsheetStrings(desktop.chosen).contains("Segundo"));

    // A file that cannot be written: one box, the file named once.
    desktop.chosen = dir.filePath("no/such/lista.xls");
    // The path now points into a folder that does not exist.
    const size_t boxes = dialogs_.calls.size();
    window.acExportToExcel->trigger();
    // Only the error box appears, with no open question, and it names the path once.
    ASSERT_EQ(dialogs_.calls.size(), boxes + 1);
    EXPECT_EQ(dialogs_.calls.back().caption, "Error");
    EXPECT_EQ(dialogs_.calls.back().text.count(desktop.chosen), 1)
        << dialogs_.calls.back().text.toStdString();
}
