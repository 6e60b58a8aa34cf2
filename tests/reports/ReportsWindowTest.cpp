// The reports window and the report card against the stand-in and its demo
// reports: the list, launches with and without dialog pages, the preview's
// pages (and their PDF), the card's saving, deleting and closing, the ".rep"
// files of debug mode and the functions report scripts call.

#include "tests/reports/DialogTexts.h"
#include "tests/reports/StandinDesignFixture.h"
#include "tests/session/ModalDriver.h"

#include "platform/report/ReportExport.h"
#include "platform/report/vDesigner.h"
#include "platform/report/vDesignerCanvas.h"
#include "reports/uReportsSeams.h"
#include "reports/vPleaseWait.h"
#include "reports/vReportCard.h"
#include "reports/vReports.h"
#include "session/myMessageBoxes.h"
#include "session/uGridSetup.h"
#include "session/uLoginFlow.h"
#include "session/uMyRegistry.h"
#include "standin/StandinReports.h"
#include "webservice/uGPSWS.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

using namespace qev;
using namespace qev::reports;
namespace ws = WebServiceGPS;

namespace {

// Modal windows answered by the test, previews prepared and kept.
class TestSeams : public ReportsSeams {
public:
    // Exercises the reports window (TfReports) and the report card (TfReportCard) against the
    // fixture's server, whose store database the tests read and write directly. TestSeams takes
    // the place of the windows' modal loop, previews, folder choice and waiting window. execModal
    // records each title and hands the dialog to onModal, preview prepares the report and keeps
    // its pages or its error, and progress counts the waiting window's turns. A typical test adds
    // or focuses a definition, sets onModal to drive the dialog from inside the launch, calls the
    // window's method, and then checks previews, modals, prepareErrors and the fixture's recorded
    // message boxes.
    std::function<int(QDialog&)> onModal;
    QStringList modals; // window titles, in order
    // Each preview keeps its title and its own vector of pages, held by value, so a later run of
    // the same report leaves earlier entries as they were.
    struct Preview {
        QString title;
        std::vector<report::PreparedPage> pages;
    };
    std::vector<Preview> previews;
    // One entry per preview whose prepare failed; a test can match its size against the number of
    // runs.
    QStringList prepareErrors;
    // Returned by chooseFolder for every request; empty unless a test sets it.
    QString folder;

    // The title is appended before onModal runs, so modals keeps the order of the openings even
    // when the handler fails an expectation and returns early.
    int execModal(QDialog& dialog) override {
        modals.append(dialog.windowTitle());
        return onModal ? onModal(dialog) : 0;
    }
    // A failed prepare adds to prepareErrors and stores no preview, so each call to preview shows
    // up in exactly one of the two lists.
    bool preview(report::Report& report, const QString& title, QWidget*) override {
        if (!report.prepare()) {
            prepareErrors.append(report.error());
            return false;
        }
        previews.push_back({title, report.preparedPages()});
        return true;
    }
    QString chooseFolder(QWidget*, const QString&) override { return folder; }
    // The waiting window: its turns are counted, and it answers cancelAt's turn
    // with a cancel (0: never); the real one when realWaiting is set.
    int waits = 0;
    int cancelAt = 0;
    bool realWaiting = false;
    // With cancelAt 3, the first and second steps continue and the third returns false; cancelAt 0
    // never matches because waits is at least 1 after its increment. waits lives on the seams, so
    // it adds up across every waiting window of the test.
    std::unique_ptr<report::PreviewSeams::Progress> progress(QWidget* parent,
                                                             const QString& title) override {
        if (realWaiting)
            return ReportsSeams::progress(parent, title);
        struct Waiting : report::PreviewSeams::Progress {
            TestSeams& s;
            explicit Waiting(TestSeams& seams) : s(seams) {}
            // Returning false from step is the cancel the preview sees.
            bool step(const QString&, int, int) override { return ++s.waits != s.cancelAt; }
        };
        return std::make_unique<Waiting>(*this);
    }
};

// Renders prepared pages as plain text through report::plainText, for text searches.
QString PagesText(const std::vector<report::PreparedPage>& pages) {
    return report::plainText(pages);
}

// The designer's preview over its sample, as text.
QString SamplePreview(report::DesignerModel& m) {
    // The EXPECTs mark the test failed but let it go on; when there are no pages, an empty string
    // comes back.
    QString error;
    const auto pages = m.preview(&error);
    EXPECT_TRUE(pages) << error.toStdString();
    EXPECT_TRUE(m.sampleShown());
    return pages ? PagesText(*pages) : QString();
}

// gtest builds a new fixture for each test, so seams and its counters start fresh every time.
class ReportsWindowTest : public StandinDesignFixture {
protected:
    // Runs sql on the server's store and collects the first column of every row as text, in the
    // query's order.
    std::vector<std::string> column(const char* sql) {
        std::vector<std::string> values;
        auto st = server_->store().db().prepare(sql);
        while (st.step())
            values.push_back(st.text(0));
        return values;
    }
    // Empty when no definition has that name.
    QString idOf(const char* name) {
        auto st = server_->store().db().prepare("SELECT id FROM reports WHERE name = ?");
        st.with(std::string(name));
        return st.step() ? QString::fromStdString(st.text(0)) : QString();
    }
    // Writes straight to the reports table with an empty description and version 3, skipping the
    // window; only windows opened afterwards list the row.
    void addReport(const std::string& id, const std::string& name, const std::string& sql,
                   const std::string& design) {
        server_->store()
            .db()
            .prepare("INSERT INTO reports(id, name, description, sql, frf, version) "
                     "VALUES(?, ?, '', ?, ?, 3)")
            .with(id, name, sql, design)
            .run();
    }
    // The window, shown, with the report named focused.
    std::unique_ptr<TfReports> open(const char* name = nullptr) {
        // Built over the test seams, so its modals and previews reach TestSeams; the plates text
        // is set before the window shows.
        auto window = std::make_unique<TfReports>(nullptr, &seams);
        window->SetPlates(PlatesText(plates()));
        window->show();
        if (name) {
            // EXPECT rather than ASSERT: a missing name marks the failure, and the window still
            // comes back with whatever row it has.
            EXPECT_TRUE(window->focusReport(idOf(name))) << name;
        }
        return window;
    }
    // The stored design text, or empty when no definition has that name.
    std::string storedFrf(const char* name) {
        auto st = server_->store().db().prepare("SELECT frf FROM reports WHERE name = ?");
        st.with(std::string(name));
        return st.step() ? st.text(0) : std::string();
    }
    // Sorted by plate, which is the order the dialog tests expect in the combo box.
    QStringList plates() {
        QStringList out;
        for (const std::string& p : column("SELECT plate FROM vehicles ORDER BY plate"))
            out.append(QString::fromStdString(p));
        return out;
    }
    QStringList messages() const { return DialogTexts(dialogs); }

    TestSeams seams;
};

// Both registry values are tried in one test. Each pass writes Debug and opens a new window, so
// the columns and actions reflect that value.
TEST_F(ReportsWindowTest, ListsTheDefinitionsByIdWithVersionAndDiskActionsOnlyInDebugMode) {
    for (const int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        WriteReg(RegValues::Debug, debug);
        auto window = open();
        QStandardItemModel* rows = window->rows();
        const std::vector<std::string> ids = column("SELECT id FROM reports ORDER BY id");
        ASSERT_EQ(rows->rowCount(), int(ids.size()));
        for (int r = 0; r < rows->rowCount(); ++r)
            EXPECT_EQ(rows->item(r, 0)->text().toStdString(), ids[size_t(r)]);
        // Column 3 is the version, which reads 1 for the first definition listed.
        EXPECT_EQ(rows->item(0, 3)->text(), QStringLiteral("1"));
        QTreeView* view = window->grid()->view();
        EXPECT_TRUE(view->isColumnHidden(0));
        EXPECT_EQ(view->isColumnHidden(3), debug == 0);
        // The disk actions exist only when Debug is 1; otherwise they are null.
        EXPECT_EQ(window->acSaveReportsToDisk != nullptr, debug == 1);
        EXPECT_EQ(window->acLoadReportsFromDisk != nullptr, debug == 1);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Informes"));
    }
}

TEST_F(ReportsWindowTest, ALaunchWithoutDialogPagesPreviewsTheRowsAndTheirPdfHoldsThem) {
    auto window = open("Vehículos de la flota");
    // A definition with no dialog pages opens no modal and previews directly under its own name.
    ASSERT_TRUE(window->LaunchReport()) << messages().join('|').toStdString();
    ASSERT_EQ(seams.previews.size(), 1u) << seams.prepareErrors.join('|').toStdString();
    EXPECT_EQ(seams.previews[0].title, QStringLiteral("Vehículos de la flota"));
    EXPECT_TRUE(seams.modals.isEmpty());

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("flota.pdf"));
    QString error;
    ASSERT_TRUE(report::exportPages(seams.previews[0].pages, u"pdf", pdf, &error))
        << error.toStdString();
    // Needs pdftotext on the PATH; -layout keeps each row's fields on one line, and "-" sends the
    // text to standard output. The wait is up to 30 seconds.
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Vehículos de la flota")));
    // The query yields plate|imei|description, while the regex expects plate, description and then
    // imei, each separated only by whitespace: that is the order of the design's columns.
    for (const std::string& row :
         column("SELECT plate || '|' || imei || '|' || description FROM vehicles")) {
        const QStringList parts = QString::fromStdString(row).split('|');
        EXPECT_TRUE(text.contains(QRegularExpression(
            QRegularExpression::escape(parts[0]) + QStringLiteral("\\s+") +
            QRegularExpression::escape(parts[2]) + QStringLiteral("\\s+") + parts[1])))
            << row;
    }
    // The summary line counts every vehicle in the fleet.
    EXPECT_TRUE(text.contains(QStringLiteral("Vehículos: %1").arg(plates().size())));
    // The files of the run stay in the report folder.
    EXPECT_TRUE(QFile::exists(GetReportFolder() + QStringLiteral("DSN_MasterData.txt")));
    EXPECT_TRUE(QFile::exists(GetReportFolder() + QStringLiteral("Schema.ini")));
}

TEST_F(ReportsWindowTest, AMasterDetailLaunchShowsEachVehicleWithItsLastPosition) {
    auto window = open("Últimas posiciones");
    ASSERT_TRUE(window->LaunchReport());
    ASSERT_EQ(seams.previews.size(), 1u) << seams.prepareErrors.join('|').toStdString();
    const QString text = PagesText(seams.previews[0].pages);
    // Each vehicle joined to its last read, with the latitude printed to five decimals.
    const std::vector<std::string> lines =
        column("SELECT v.plate || '|' || printf('%.5f', r.latitude) FROM vehicles v "
               "JOIN last_positions lp ON lp.plate = v.plate JOIN gps_reads r ON r.id = lp.read_id "
               "ORDER BY v.plate");
    ASSERT_FALSE(lines.empty());
    // Each plate is searched from where the previous one was found, so plates must come in the
    // query's plate order.
    qsizetype at = 0;
    for (const std::string& line : lines) {
        const QStringList parts = QString::fromStdString(line).split('|');
        // The plate, then its own position before the next plate, a number
        // shown with the design's five decimals.
        at = text.indexOf(parts[0], at);
        ASSERT_GE(at, 0) << line;
        // The report shows a comma as its decimal point, so "40.12345" is searched as "40,12345"
        // after its plate.
        const qsizetype latitude = text.indexOf(QString(parts[1]).replace('.', ','), at);
        EXPECT_GT(latitude, at) << line;
    }
}

TEST_F(ReportsWindowTest, AQueryWithoutRowsSaysSoAndShowsNoPreview) {
    // WHERE 0 gives no rows, and the first demo design serves as the layout.
    addReport("vacio", "Vacío", "SELECT '00DSN_MasterData' AS Origen FROM vehicles WHERE 0",
              standin::DemoReports()[0].design);
    auto window = open("Vacío");
    // With no rows the launch fails after a single message and never calls preview.
    EXPECT_FALSE(window->LaunchReport());
    EXPECT_TRUE(seams.previews.empty());
    EXPECT_EQ(messages(), QStringList{QStringLiteral("No hay resultados.")});
}

TEST_F(ReportsWindowTest, AnEventErrorIsToldOnceARunAndADesignThatCannotBeReadStopsTheLaunch) {
    const std::string sql = standin::DemoReports()[0].sql;
    // The script's OnBeforePrint handler runs StrToInt('x') on the master band, so preparation
    // fails at the first record.
    addReport(
        "roto", "Roto", sql,
        R"(<TfrxReport ScriptText="var i: Integer;&#10;procedure VBP(Sender: TfrxComponent);&#10;begin&#10;  i := StrToInt('x');&#10;end;&#10;begin&#10;end.">
  <TfrxReportPage Name="P">
    <TfrxMasterData Name="V" Height="20" DataSet="frxDSN_MasterData" OnBeforePrint="VBP">
      <TfrxMemoView Name="M" Width="100" Height="18" Text="[frxDSN_MasterData.&quot;Matricula&quot;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>)");
    // A design that is not XML at all.
    addReport("ilegible", "Ilegible", sql, "esto no es un diseño");
    auto window = open("Roto");
    // The first record's failure ends the preparation: its one message is the
    // preview's, at each run.
    for (int run = 1; run <= 2; ++run) {
        EXPECT_FALSE(window->LaunchReport());
        ASSERT_EQ(seams.prepareErrors.size(), qsizetype(run));
        EXPECT_TRUE(seams.prepareErrors.back().contains(QStringLiteral("OnBeforePrint")))
            << seams.prepareErrors.back().toStdString();
    }
    EXPECT_TRUE(dialogs.calls.empty()) << messages().join('|').toStdString();
    EXPECT_TRUE(seams.previews.empty());

    ASSERT_TRUE(window->focusReport(QStringLiteral("ilegible")));
    EXPECT_FALSE(window->LaunchReport());
    EXPECT_TRUE(seams.previews.empty());
    // Unreadable designs are reported by a box whose text starts with kReportDesignError and two
    // carriage returns, before any preview.
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(dialogs.calls[0].text.startsWith(kReportDesignError + QStringLiteral("\r\r")));
}

TEST_F(ReportsWindowTest, AMainBlockThatFailsOrIsCancelledRunsOnceAndEndsTheLaunch) {
    const std::string sql = standin::DemoReports()[0].sql;
    // Wraps a single statement as the script's main block, in a design with one empty report page.
    const auto design = [](const char* main) {
        return std::string(R"(<TfrxReport ScriptText="begin&#10;  )") + main +
               R"(&#10;end."><TfrxReportPage Name="P"/></TfrxReport>)";
    };
    addReport("falla", "Falla", sql, design("raise Exception.Create('mal');"));
    addReport("bucle", "Bucle", sql, design("while True do ;"));

    // A failure is told once, and the report is not prepared again to fail again.
    auto window = open("Falla");
    // The main block's exception comes back as one box that carries its text, and prepareErrors
    // stays empty: preview was never reached.
    EXPECT_FALSE(window->LaunchReport());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(dialogs.calls[0].text.startsWith(QStringLiteral("No se pudo preparar el informe.")))
        << dialogs.calls[0].text.toStdString();
    EXPECT_TRUE(dialogs.calls[0].text.contains(QStringLiteral("mal")));
    EXPECT_TRUE(seams.prepareErrors.isEmpty());

    // A main block that never ends gives the waiting window its turns, and
    // its cancel ends the launch at once, with nothing to tell.
    dialogs.calls.clear();
    // The third turn of the waiting window cancels. Because waits counts across both launches,
    // reading exactly 3 also shows that the failing launch gave no turns and that none followed
    // the cancel.
    seams.cancelAt = 3;
    ASSERT_TRUE(window->focusReport(QStringLiteral("bucle")));
    EXPECT_FALSE(window->LaunchReport());
    EXPECT_EQ(seams.waits, 3);
    EXPECT_TRUE(dialogs.calls.empty()) << messages().join('|').toStdString();
    EXPECT_TRUE(seams.prepareErrors.isEmpty());
    EXPECT_TRUE(seams.previews.empty());
}

TEST_F(ReportsWindowTest, DialogPagesRunTheQueryOnlyWhenTheirScriptAsksEachTimeItAsks) {
    auto window = open("Posiciones de un vehículo");
    const QString ownSQL = QString::fromUtf8(standin::DemoReports()[2].sql);
    QString chosen;
    int clicks = 2;
    // Runs while LaunchReport waits in execModal: the combo holds every plate in order, the last
    // is picked, and "Ver informe" is clicked clicks times.
    seams.onModal = [&](QDialog& host) -> int {
        EXPECT_TRUE(seams.previews.empty()) << "nothing runs before the script asks";
        auto* plate = host.findChild<QComboBox*>(QStringLiteral("Matricula"));
        EXPECT_TRUE(plate);
        if (!plate)
            return 0;
        QStringList items;
        for (int i = 0; i < plate->count(); ++i)
            items.append(plate->itemText(i));
        EXPECT_EQ(items, plates());
        plate->setCurrentIndex(plate->count() - 1);
        chosen = plate->currentText();
        QPushButton* show = nullptr;
        for (QPushButton* b : host.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Ver informe"))
                show = b;
        EXPECT_TRUE(show);
        // Each click posts the query instead of running it. Delivering the window's posted events
        // runs it, adding one preview per click, so two clicks give two previews.
        for (int i = 0; show && i < clicks; ++i) {
            show->click();
            // The query runs once the click's event has returned.
            EXPECT_EQ(seams.previews.size(), size_t(i));
            QCoreApplication::sendPostedEvents(window.get());
            EXPECT_EQ(seams.previews.size(), size_t(i + 1));
        }
        return 0;
    };
    EXPECT_TRUE(window->LaunchReport());
    EXPECT_EQ(seams.modals, QStringList{QStringLiteral("Posiciones de un vehículo")});
    // The host of the pages goes with its use.
    EXPECT_TRUE(window->findChildren<QDialog*>().isEmpty());
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    ASSERT_EQ(seams.previews.size(), 2u) << seams.prepareErrors.join('|').toStdString();
    // The definition's own query stays what SQLToLaunch answers.
    EXPECT_EQ(window->SQLToLaunch(), ownSQL);
    EXPECT_FALSE(window->sqlToRun().contains(QStringLiteral(":Matricula")));
    EXPECT_TRUE(window->sqlToRun().contains(QLatin1Char('\'') + chosen + QLatin1Char('\'')));

    const QString text = PagesText(seams.previews[1].pages);
    EXPECT_TRUE(text.contains(QStringLiteral("Posiciones de ") + chosen))
        << text.left(300).toStdString();
    // Every read of the chosen vehicle in the last week is listed.
    const std::string sql =
        "SELECT count(*) FROM gps_reads WHERE plate = '" + chosen.toStdString() +
        "' AND time >= (strftime('%s', 'now', 'start of day', '-7 days', 'utc') * 1000)";
    const int reads = std::stoi(column(sql.c_str()).front());
    EXPECT_GT(reads, 0);
    // Addresses are stored as the geocoder's answer; the report shows the name.
    const std::string address = column(("SELECT address FROM gps_reads WHERE plate = '" +
                                        chosen.toStdString() + "' ORDER BY time DESC LIMIT 1")
                                           .c_str())
                                    .front();
    EXPECT_TRUE(text.contains(TranslateReverseGeocoding(QString::fromStdString(address)).left(20)))
        << address;
    EXPECT_FALSE(text.contains(QStringLiteral("display_name")));
    // The summary's count must equal the number of reads the query finds.
    EXPECT_TRUE(text.contains(QStringLiteral("Lecturas: %1").arg(reads)))
        << text.right(200).toStdString();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

// A design whose combo box launches the report when the user picks a
// vehicle: filling and selecting it as the page shows launches nothing; each
// pick launches once.
TEST_F(ReportsWindowTest, AChoiceLaunchesTheReportWhenTheUserMakesItNotAsThePageOpens) {
    // The OnShow handler fills the combo from the plates text (quotes removed, commas turned into
    // newlines) and selects item 0. OnChange replaces :Matricula with the quoted text and sets the
    // query to launch.
    addReport(
        "eleccion", "Elección",
        "SELECT '00DSN_MasterData' AS Origen, plate AS Matricula FROM vehicles "
        "WHERE plate = :Matricula",
        R"(<TfrxReport ScriptText="procedure Llenar(Sender: TfrxDialogPage);&#10;begin&#10;  Matricula.Items := StringReplace(StringReplace(plates, '&quot;', ''), ',', #10);&#10;  Matricula.ItemIndex := 0;&#10;end;&#10;procedure Elegir(Sender: TfrxComponent);&#10;begin&#10;  SetSQLToLaunch(StringReplace(SQLToLaunch, ':Matricula', '''' + Matricula.Text + ''''));&#10;end;&#10;begin&#10;end.">
  <TfrxDialogPage Name="Parametros" ClientWidth="300" ClientHeight="80" OnShow="Llenar">
    <TfrxComboBoxControl Name="Matricula" Style="csDropDownList" Left="8" Top="8" Width="200" Height="21" OnChange="Elegir"/>
  </TfrxDialogPage>
  <TfrxReportPage Name="P">
    <TfrxMasterData Name="V" Height="20" DataSet="frxDSN_MasterData">
      <TfrxMemoView Name="M" Width="200" Height="18" Text="[frxDSN_MasterData.&quot;Matricula&quot;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>)");
    auto window = open("Elección");
    QStringList shown; // the plates of each preview
    seams.onModal = [&](QDialog& host) {
        auto* plate = host.findChild<QComboBox*>(QStringLiteral("Matricula"));
        EXPECT_TRUE(plate);
        if (!plate)
            return 0;
        // Events posted while the page showed are delivered first, so a query triggered by filling
        // or selecting item 0 would show up as an ExecuteSQL request.
        QCoreApplication::sendPostedEvents(window.get());
        EXPECT_EQ(plate->currentIndex(), 0);
        EXPECT_TRUE(server_->requests("ExecuteSQL").empty());
        for (int pick = 1; pick <= 2; ++pick) {
            // Each Down key moves the choice one plate on, from index 0 to 1 and then to 2, and
            // must send exactly one query.
            QTest::keyClick(plate, Qt::Key_Down);
            QCoreApplication::sendPostedEvents(window.get());
            EXPECT_EQ(server_->requests("ExecuteSQL").size(), size_t(pick));
            // Text is recorded only when the pick added exactly its preview; otherwise shown comes
            // up short and the final comparison fails.
            if (seams.previews.size() == size_t(pick))
                shown << PagesText(seams.previews.back().pages).simplified();
        }
        return 0;
    };
    EXPECT_TRUE(window->LaunchReport()) << messages().join('|').toStdString();
    const QStringList fleet = plates();
    ASSERT_GE(fleet.size(), 3);
    // The picks show the second and third plates, never the first, which was selected at show.
    EXPECT_EQ(shown, (QStringList{fleet[1], fleet[2]}));
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

// A script that does not compile is told, with its line, before any query
// runs: with dialog pages their query would run with its parameters unfilled.
TEST_F(ReportsWindowTest, ADesignWhoseScriptDoesNotCompileIsToldAndSendsNoQuery) {
    const std::string sql = standin::DemoReports()[2].sql;
    // The &#10; entities are newlines in the XML attribute, so the unknown identifier Desconocido
    // sits on the script's third line.
    const char* script =
        "procedure VerClick(Sender: TfrxComponent);&#10;begin&#10;  SetSQLToLaunch(Desconocido);"
        "&#10;end;&#10;begin&#10;end.";
    const char* dialogPage =
        R"(<TfrxDialogPage Name="D" ClientWidth="200" ClientHeight="60"><TfrxButtonControl Name="Ver" Caption="Ver" OnClick="VerClick"/></TfrxDialogPage>)";
    addReport("sinpaginas", "Sin páginas", sql,
              std::string(R"(<TfrxReport ScriptText=")") + script +
                  R"("><TfrxReportPage Name="P"/></TfrxReport>)");
    addReport("conpaginas", "Con páginas", sql,
              std::string(R"(<TfrxReport ScriptText=")") + script + R"(">)" + dialogPage +
                  R"(<TfrxReportPage Name="P"/></TfrxReport>)");
    auto window = open();
    // Both designs go through the same check: with and without a dialog page, compile errors come
    // before any modal or query.
    for (const char* id : {"sinpaginas", "conpaginas"}) {
        SCOPED_TRACE(id);
        dialogs.calls.clear();
        ASSERT_TRUE(window->focusReport(QString::fromLatin1(id)));
        EXPECT_FALSE(window->LaunchReport());
        // Posted events are delivered so a query queued by the launch would be caught as a
        // request.
        QCoreApplication::sendPostedEvents(window.get());
        EXPECT_TRUE(server_->requests("ExecuteSQL").empty());
        EXPECT_TRUE(seams.modals.isEmpty());
        EXPECT_TRUE(seams.previews.empty());
        EXPECT_TRUE(seams.prepareErrors.isEmpty());
        ASSERT_EQ(dialogs.calls.size(), 1u) << messages().join('|').toStdString();
        const QString& text = dialogs.calls[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("No se pudo preparar el informe.")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("línea 3"))) << text.toStdString();
        EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Error"));
    }
}

// A box the script opens while the launch waits for it is the window the
// keyboard reaches, however long the user takes: the waiting window of the
// launch does not come up over it, and Return closes it.
TEST_F(ReportsWindowTest, TheScriptsBoxTakesTheKeyboardWhileTheLaunchWaits) {
    // The main block works a while (the waiting window is given its turns),
    // then asks the user.
    addReport(
        "aviso", "Aviso", standin::DemoReports()[0].sql,
        R"(<TfrxReport ScriptText="var t: TDateTime;&#10;begin&#10;  t := Now;&#10;  while Now - t &lt; 0.2 / 86400 do ;&#10;  ShowMessage('Elija bien');&#10;end.">
  <TfrxDialogPage Name="D" ClientWidth="200" ClientHeight="60"><TfrxButtonControl Name="Ver" Caption="Ver"/></TfrxDialogPage>
</TfrxReport>)");
    auto window = open("Aviso");
    // The real waiting window is used, so it could rise over the script's box.
    seams.realWaiting = true;
    QtDialogs boxes;
    // Real message boxes for this launch; the previous dialogs are put back right after it, before
    // any ASSERT could leave the test early.
    IDialogs* previous = SetCurrentDialogs(&boxes);
    QString text;
    QString pressedIn; // the title of the window Return reached
    // Called when the script's box opens: its label text is kept, and a timer fires at twice the
    // waiting window's delay.
    qevtest::ModalDriver box([&](QWidget* modal) {
        text = modal->findChild<QLabel*>(QStringLiteral("cxlText"))->text();
        // Once a waiting window would have shown, the user presses Return
        // where the keyboard is.
        QTimer::singleShot(2 * report::kWaitingWindowDelayMs, Qt::PreciseTimer, [&] {
            // Return goes to the focused widget or, failing that, the active window; pressedIn
            // records whose window took it.
            QWidget* target = QApplication::focusWidget();
            if (!target)
                target = QApplication::activeWindow();
            if (!target)
                return;
            pressedIn = target->window()->windowTitle();
            QTest::keyClick(target, Qt::Key_Return);
        });
    });
    const bool launched = window->LaunchReport();
    SetCurrentDialogs(previous);
    ASSERT_TRUE(box.ran());
    EXPECT_EQ(text, QStringLiteral("Elija bien"));
    // The title Return reached must be the script box's title.
    EXPECT_EQ(pressedIn.toStdString(), "Qevtrak");
    // timedOut means the driver's watchdog had to close the box because Return did not reach it.
    EXPECT_FALSE(box.timedOut()) << "the box waited for its watchdog";
    EXPECT_TRUE(launched);
    // The dialog page host opened through seams once, after the box closed.
    EXPECT_EQ(seams.modals, QStringList{QStringLiteral("Aviso")});
}

// However the launch's first run of the script ends, even by an exception,
// the report keeps no handler that reaches the waiting window of that run.
TEST_F(ReportsWindowTest, ALaunchThatThrowsLeavesTheReportNoWaitingWindowToReach) {
    auto window = open("Vehículos de la flota");
    // Every engine setup throws, so LaunchReport fails during its first script run.
    window->frxReport1().setEngineSetup(
        [](script::Engine&) { throw std::runtime_error("sin memoria"); });
    EXPECT_THROW(window->LaunchReport(), std::runtime_error);
    // The handler must be gone even though the launch left by an exception.
    EXPECT_FALSE(window->frxReport1().progressHandler());
}

TEST_F(ReportsWindowTest, ScriptFunctionsAnswerFromTheWindow) {
    auto window = open();
    // Answers in the geocoder's shape with single quotes; translateReverseGeocoding has to pull
    // out the display name.
    window->OnReverseGeocode = [](double lat, double lon) {
        return QStringLiteral("{'display_name':'Calle %1, %2'}").arg(lat).arg(lon);
    };
    // A global session value; it is cleared at the end so later tests do not see it.
    SessionUserId = QStringLiteral("u-42");
    // The window's own report, so its script functions answer from this window.
    report::Report& report = window->frxReport1();
    ASSERT_TRUE(report.load(QStringLiteral(
        R"(<TfrxReport ScriptText="var r: string;&#10;begin&#10;  r := UserID + '|' + plates + '|' + StringReplace('a-b-a-A', 'a', 'x') + '|' + FloatToStr(nullDate) + '|' + translateReverseGeocoding(reverseGeocoding(40.5, -3.25)) + '|' + FormatDateTime('yyyy-mm-dd hh:nn', FechaCadenaFormatoQevADateTime('05.03.2024,07:09')) + '|' + SQLToLaunch;&#10;  showPleaseWaitWindow('');&#10;end."/>)")));
    ASSERT_TRUE(report.prepareScript()) << report.error().toStdString();
    // Traced: StringReplace changes each case-sensitive 'a' to give x-b-x-A, nullDate prints as
    // -700000, '05.03.2024,07:09' reads day.month.year as 2024-03-05 07:09, and SQLToLaunch is
    // empty because nothing was launched.
    const QString expected = QStringLiteral("u-42|") + PlatesText(plates()) +
                             QStringLiteral("|x-b-x-A|-700000|Calle 40.5, -3.25|2024-03-05 07:09|");
    EXPECT_EQ(report.engine()->variable(QStringLiteral("r")).toString(), expected);
    // showPleaseWaitWindow('') creates and shows the window with its default two-line text.
    ASSERT_TRUE(window->pleaseWaitWindow());
    EXPECT_TRUE(window->pleaseWaitWindow()->isVisible());
    EXPECT_EQ(window->pleaseWaitWindow()->text(),
              QStringLiteral("Esta operación puede tardar unos minutos\nEspere por favor"));
    window->HidePleaseWaitWindow();
    EXPECT_FALSE(window->pleaseWaitWindow()->isVisible());
    SessionUserId.clear();
}

TEST_F(ReportsWindowTest, ADesignsScriptCompilesAlikeInTheCardAndInTheWindow) {
    const QString script = QStringLiteral(
        "begin showPleaseWaitWindow('x'); hidePleaseWaitWindow; SetSQLToLaunch(SQLToLaunch); end.");
    auto window = open();
    TfReportCard card(nullptr, &seams);
    script::ErrorInfo error;
    // The same error record is reused; each check must pass for its own message to matter.
    EXPECT_TRUE(window->frxReport1().checkScript(script, &error)) << error.message.toStdString();
    EXPECT_TRUE(card.frxReportCard1().checkScript(script, &error)) << error.message.toStdString();
}

TEST_F(ReportsWindowTest, TheCardSavesAndDeletesDefinitions) {
    auto window = open();
    const int before = window->rows()->rowCount();
    // A new definition.
    seams.onModal = [&](QDialog& dialog) {
        auto& card = static_cast<TfReportCard&>(dialog);
        EXPECT_FALSE(card.acDeleteReport->isVisible());
        card.show();
        card.edName->setText(QStringLiteral("Nuevo"));
        card.mSQL->setPlainText(
            QStringLiteral("SELECT '00DSN_MasterData' AS Origen FROM vehicles"));
        EXPECT_TRUE(card.changed());
        EXPECT_TRUE(card.Accept());
        EXPECT_FALSE(card.isVisible());
        // The card's own result stands in for what exec would return.
        return card.result();
    };
    window->AddReport();
    ASSERT_EQ(window->rows()->rowCount(), before + 1);
    const QString id = idOf("Nuevo");
    // New ids are 32 upper-case characters.
    ASSERT_EQ(id.size(), 32) << id.toStdString();
    EXPECT_EQ(id, id.toUpper());

    // Deleted after the question.
    ASSERT_TRUE(window->focusReport(id));
    // Queued answer for the delete confirmation that DeleteReport asks.
    dialogs.answers = {DialogAnswer::messageResult(IDYES)};
    seams.onModal = [&](QDialog& dialog) {
        auto& card = static_cast<TfReportCard&>(dialog);
        EXPECT_EQ(card.edName->text(), QStringLiteral("Nuevo"));
        // A card loaded from the store starts unchanged.
        EXPECT_FALSE(card.changed());
        card.show();
        EXPECT_TRUE(card.DeleteReport());
        return card.result();
    };
    window->EditReport();
    EXPECT_EQ(window->rows()->rowCount(), before);
    EXPECT_TRUE(idOf("Nuevo").isEmpty());
    // The confirmation is the only message shown for the whole test.
    EXPECT_EQ(messages(), QStringList{kConfirmDelete});
}

TEST_F(ReportsWindowTest, ClosingTheCardWithChangesAsksAndKeepsItOpenUnlessDone) {
    // Each case closes a new card holding a title and SQL, answering the pending-changes question
    // with answer; closed and saved are the expected outcomes.
    const struct {
        const char* title; // what the card holds when it closes
        int answer;
        bool closed;
        bool saved;
    } cases[] = {
        {"Guardado", IDYES, true, true},
        {"", IDYES, false, false}, // the save fails: the card and its changes stay
        {"Sin guardar", IDNO, true, false},
        {"Cancelado", IDCANCEL, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        dialogs.calls.clear();
        dialogs.answers = {DialogAnswer::messageResult(c.answer)};
        TfReportCard card(nullptr, &seams);
        card.show();
        card.edName->setText(QString::fromUtf8(c.title));
        card.mSQL->setPlainText(QStringLiteral("SELECT 1"));
        card.close();
        EXPECT_EQ(!card.isVisible(), c.closed);
        // Saved cases must leave a definition stored under the title.
        EXPECT_EQ(!idOf(c.title).isEmpty(), c.saved);
        ASSERT_FALSE(dialogs.calls.empty());
        EXPECT_EQ(dialogs.calls[0].text, kPendingChanges);
        EXPECT_EQ(dialogs.calls[0].type, MB_YESNOCANCEL);
        // With an empty title the yes answer fails the save, adding kNoTitle after the question.
        if (!*c.title) {
            EXPECT_EQ(messages().last(), kNoTitle);
        }
        // Only a successful save clears the changes; a card kept open still holds its edits.
        EXPECT_EQ(card.changed(), !c.saved);
        if (c.saved) {
            EXPECT_EQ(card.result(), 1);
        }
    }
    // Nothing changed: no question.
    dialogs.calls.clear();
    TfReportCard card(nullptr, &seams);
    card.show();
    card.close();
    EXPECT_FALSE(card.isVisible());
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(ReportsWindowTest, TheDesignerWorksOverTheQueryColumnsAndItsSaveWaitsForTheCard) {
    TfReportCard card(nullptr, &seams);
    // Loaded by id, then shown, as the window's edit path would do.
    ASSERT_TRUE(card.LoadReport(idOf("Vehículos de la flota")));
    card.show();
    QStringList fields;
    // While the designer is modal, the card's report carries the query's dataset; the designer's
    // save then hands back a new design.
    seams.onModal = [&](QDialog&) {
        report::DataSet* set = card.frxReportCard1().dataSet(QStringLiteral("frxDSN_MasterData"));
        EXPECT_TRUE(set);
        for (int f = 0; set && f < set->fieldCount(); ++f)
            fields.append(set->fieldName(f));
        card.DesignerSaved(QStringLiteral("<TfrxReport/>"));
        return 0;
    };
    card.EditReport();
    // The fields follow the query's column order.
    EXPECT_EQ(fields, (QStringList{"Origen", "Descripcion", "Icono", "Matricula", "IMEI"}));
    // The dataset lasts only while the designer is open.
    EXPECT_FALSE(card.frxReportCard1().dataSet(QStringLiteral("frxDSN_MasterData")));
    EXPECT_TRUE(card.changed());
    // The designer's save only changes the card; the store keeps the old design until Accept.
    EXPECT_NE(storedFrf("Vehículos de la flota"), "<TfrxReport/>");
    EXPECT_TRUE(card.Accept());
    EXPECT_EQ(storedFrf("Vehículos de la flota"), "<TfrxReport/>");
}

TEST_F(ReportsWindowTest, TheDesignerListsTheDatasetsOfARunAndPreviewsASampleOfThem) {
    TfReportCard card(nullptr, &seams);
    ASSERT_TRUE(card.LoadReport(idOf("Últimas posiciones")));
    card.show();
    QMap<QString, QStringList> listed; // the data tree: datasets and their fields
    QString dropped;
    QString shown;
    seams.onModal = [&](QDialog& dialog) {
        auto& w = dynamic_cast<report::DesignerWindow&>(dialog);
        report::DesignerModel& m = w.model();
        // The first top-level item lists the datasets, each with its fields as children.
        QTreeWidgetItem* sets = w.dataTree()->topLevelItem(0);
        for (int i = 0; sets && i < sets->childCount(); ++i) {
            QStringList fields;
            for (int f = 0; f < sets->child(i)->childCount(); ++f)
                fields << sets->child(i)->child(f)->text(0);
            listed.insert(sets->child(i)->text(0), fields);
        }
        // A field of the detail dragged onto the detail band.
        const auto found = w.dataTree()->findItems(QStringLiteral("TIXCOL_6 (Velocidad)"),
                                                   Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty())
            return 0;
        QAbstractItemModel* tree = w.dataTree()->model();
        // Index path: root item (0,0), then the dataset's row, then the field's row, matching the
        // item found by name.
        const QModelIndex speed = w.dataTree()->model()->index(
            found[0]->parent()->indexOfChild(found[0]), 0,
            tree->index(found[0]->parent()->parent()->indexOfChild(found[0]->parent()), 0,
                        tree->index(0, 0)));
        // The tree model's own drag data for that field, as a real drag would carry.
        std::unique_ptr<QMimeData> drag(tree->mimeData({speed}));
        report::ReportObject* band = m.root().find(QStringLiteral("Posicion"));
        // A point just inside the Posicion band's top-left, converted to canvas widget
        // coordinates.
        const QPointF at = w.canvas()->toWidget(m.geometry(band).topLeft() + QPointF(4, 1));
        w.show(); // as the modal loop does
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, drag.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(w.canvas(), &enter);
        QDropEvent drop(at, Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.canvas(), &drop);
        // A drop selects the new text object; its Text counts only if the object was placed in the
        // band itself.
        if (report::ReportObject* text = m.selected(); text && text->parent() == band)
            dropped = text->text(QStringLiteral("Text"));

        shown = SamplePreview(m);
        return 0;
    };
    card.EditReport();
    // The detail's columns go by place; each says what the query puts there.
    QStringList tix{"TIXCOL_1 (Origen)",  "TIXCOL_2 (Matricula)", "TIXCOL_3 (Fecha)",
                    "TIXCOL_4 (Latitud)", "TIXCOL_5 (Longitud)",  "TIXCOL_6 (Velocidad)"};
    // Columns 7 up to kTixColumns have no query name and use TixColumn's label.
    for (int n = 7; n <= kTixColumns; ++n)
        tix << TixColumn(n);
    // QMap keys come sorted, which puts the detail set before the master.
    EXPECT_EQ(listed.keys(), (QStringList{"frxDSN_DetailData1", "frxDSN_MasterData"}));
    EXPECT_EQ(listed.value(QStringLiteral("frxDSN_MasterData")),
              (QStringList{"Origen", "Descripcion", "Icono", "Matricula"}));
    EXPECT_EQ(listed.value(QStringLiteral("frxDSN_DetailData1")), tix);
    EXPECT_EQ(dropped, QStringLiteral("[frxDSN_DetailData1.\"TIXCOL_6\"]"));
    // Each sample vehicle with its two sample positions.
    const QStringList lines = shown.split(QLatin1Char('\n'));
    QStringList rows;
    for (const QString& line : lines)
        if (line.contains(QLatin1String("Descripcion")) || line.contains(QLatin1String("TIXCOL_3")))
            rows << line.simplified().section(QLatin1Char(' '), 0, 1);
    EXPECT_EQ(rows,
              (QStringList{"Matricula 1", "TIXCOL_3 1", "TIXCOL_3 2", "Matricula 2", "TIXCOL_3 3",
                           "TIXCOL_3 4", "Matricula 3", "TIXCOL_3 5", "TIXCOL_3 6"}))
        << shown.toStdString();
    // Closing the designer drops the run's datasets from the card's report.
    EXPECT_FALSE(card.frxReportCard1().dataSet(QStringLiteral("frxDSN_DetailData1")));
}

// Where the query makes a column a number (a count, a sum, a cast), the
// sample is numbers there too: comparisons and totals in the preview work as
// in a run.
TEST_F(ReportsWindowTest, TheDesignersSampleHasNumbersWhereTheQueryMakesThem) {
    TfReportCard card(nullptr, &seams);
    ASSERT_TRUE(card.LoadReport(idOf("Tareas por día")));
    card.show();
    // The count field in angle brackets, escaped for the XML attribute.
    const QString count = QStringLiteral("&lt;frxDSN_MasterData.&quot;Tareas&quot;&gt;");
    // Replaces the card's design before the designer opens. The memo shows the field, a comparison
    // with 2 and the field times 10, and the summary sums it over band M.
    card.DesignerSaved(
        QStringLiteral(
            "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMasterData Name=\"M\" Height=\"20\" "
            "DataSet=\"frxDSN_MasterData\"><TfrxMemoView Name=\"Fila\" Width=\"600\" "
            "Text=\"[%1] [%1 &gt; 2] [%1 * 10]\"/></TfrxMasterData><TfrxReportSummary "
            "Name=\"S\" Top=\"40\" Height=\"20\"><TfrxMemoView Name=\"Total\" Width=\"600\" "
            "Text=\"Total [Sum(%1, M)]\"/></TfrxReportSummary></TfrxReportPage></TfrxReport>")
            .arg(count));
    QString shown;
    seams.onModal = [&](QDialog& dialog) {
        report::DesignerModel& m = dynamic_cast<report::DesignerWindow&>(dialog).model();
        shown = SamplePreview(m);
        return 0;
    };
    card.EditReport();
    QStringList lines;
    for (const QString& line : shown.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    // With sample counts 1, 2 and 3: only 3 > 2 is True, the products are 10, 20 and 30, and the
    // total is 1+2+3 = 6; text values would not compare or add this way.
    EXPECT_EQ(lines, (QStringList{"1 False 10", "2 False 20", "3 True 30", "Total 6"}))
        << shown.toStdString();
}

TEST_F(ReportsWindowTest, DebugModeWritesEachDefinitionToARepFileAndReadsThemBack) {
    WriteReg(RegValues::Debug, 1);
    QTemporaryDir dir;
    // chooseFolder answers this folder for both the save and the load.
    seams.folder = dir.path();
    auto window = open();
    window->SaveReportsToDisk();
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.rep")}, QDir::Files);
    // One .rep file per listed definition, named after the definition.
    ASSERT_EQ(files.size(), window->rows()->rowCount());
    EXPECT_TRUE(files.contains(QStringLiteral("Vehículos de la flota.rep")));

    // Read through the web service client, so the comparison covers what the server gives back.
    ws::ArrayOfReport before;
    ASSERT_TRUE(TGPSWS().SearchReports(before));
    server_->store().db().exec("DELETE FROM reports");
    // A file that is not XML, placed among the real ones.
    QFile junk(dir.filePath(QStringLiteral("roto.rep")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no es XML");
    junk.close();
    window->LoadReportsFromDisk();
    ws::ArrayOfReport after;
    ASSERT_TRUE(TGPSWS().SearchReports(after));
    // Reloading restores every definition exactly; the junk file adds nothing and shows no
    // message.
    EXPECT_EQ(after, before);
    EXPECT_EQ(window->rows()->rowCount(), int(before.size()));
    EXPECT_TRUE(dialogs.calls.empty()) << messages().join('|').toStdString();
}

} // namespace
