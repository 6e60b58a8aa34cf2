// Report-designed windows with designs served by the stand-in's GetConfig:
// the sheets embedded from a design's dialog pages, their captions, tabs and
// sizes, the pages' OnShow and OnHide, and what the user is told when a
// design cannot be used.

#include "tests/reports/StandinDesignFixture.h"

#include "reports/vRuntimeFRF.h"

#include <QLabel>
#include <QTabBar>

using namespace qev;
using namespace qev::reports;

namespace {

// A window of the base class that loads the design of one key.
class Probe : public TfRuntimeFRF {
public:
    // CountMain is declared on the report before FormCreate runs, so the main block that design()
    // gives every script, "begin CountMain; end.", has a procedure to call; UserFunction below
    // counts those calls.
    explicit Probe(QString key) : key_(std::move(key)) {
        frxReport1().declareFunction(QStringLiteral("procedure CountMain"));
        FormCreate();
    }
    using TfRuntimeFRF::EmbedPages;
    // How many times a design's main block ran; the tests expect 1 even after HasDialogPages, a
    // second EmbedPages or a detach.
    int mainBlocks = 0;

protected:
    // Loads the design stored under the key given to the constructor, so each test picks its
    // design through storeDesign and that key.
    void LoadFRF() override { LoadDesign(key_); }
    // Handles CountMain itself and hands any other name to the base class; the script writes
    // CountMain but the name is matched as COUNTMAIN, so it arrives upper-cased.
    std::optional<script::Value> UserFunction(const QString& name,
                                              const script::ValueList& args) override {
        if (name == QLatin1String("COUNTMAIN")) {
            ++mainBlocks;
            // An empty Value marks the call as handled here, so the base class never sees it.
            return script::Value();
        }
        return TfRuntimeFRF::UserFunction(name, args);
    }

private:
    QString key_;
};

// A page: name, caption, client size, visibility, its controls and events.
QString page(const QString& name, int width, int height, bool withControl = true,
             bool visible = true) {
    // The single-argument arg calls fill %1 (the name, used three times), %2 and %3; the last call
    // fills %4 and %5 in one pass, so the label text put into %5 is not scanned for placeholders
    // again. The label's own %1 is filled before it is passed in. For page("B", 250, 120, false)
    // the result is a visible page captioned "Hoja B", 250 by 120, with no control inside.
    return QStringLiteral(
               "<TfrxDialogPage Name=\"%1\" Caption=\"Hoja %1\" ClientWidth=\"%2\" "
               "ClientHeight=\"%3\" Visible=\"%4\" OnShow=\"Show%1\" OnHide=\"Hide%1\">%5"
               "</TfrxDialogPage>")
        .arg(name)
        .arg(width)
        .arg(height)
        .arg(visible ? QStringLiteral("True") : QStringLiteral("False"),
             withControl ? QStringLiteral("<TfrxcxLabel Name=\"L%1\" Caption=\"%1\"/>").arg(name)
                         : QString());
}

// A script with Show<X> and Hide<X> procedures for each page, logging to Log.
QString design(const QStringList& pages, const QString& pagesXml, const QString& extra = {}) {
    // Log is a script global so that log() can read it from the engine after the pages ran; extra
    // code goes before the generated Show and Hide procedures.
    QString script = QStringLiteral("var Log: string;\n") + extra;
    for (const QString& p : pages)
        script += QStringLiteral("procedure Show%1(Sender: TfrxDialogPage); begin Log := Log + "
                                 "'show%1;'; end;\nprocedure Hide%1(Sender: TfrxDialogPage); begin "
                                 "Log := Log + 'hide%1;'; end;\n")
                      .arg(p);
    // Every design ends with a main block that calls CountMain once, which Probe counts in
    // mainBlocks.
    script += QStringLiteral("begin CountMain; end.");
    // Escapes the script for a double-quoted XML attribute. The ampersand goes first, otherwise
    // the ampersands of the entities added after it would be escaped again; newlines become &#10;
    // so the script keeps its line breaks inside the attribute.
    script.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
        .replace(QLatin1Char('"'), QStringLiteral("&quot;"))
        .replace(QLatin1Char('\n'), QStringLiteral("&#10;"));
    return QStringLiteral("<TfrxReport ScriptText=\"") + script + QStringLiteral("\">") + pagesXml +
           QStringLiteral("</TfrxReport>");
}

class RuntimeFRFTest : public StandinDesignFixture {
protected:
    // The script's Log after whatever ran so far: one "show<X>;" or "hide<X>;" entry per handler,
    // in the order they ran.
    QString log(Probe& w) {
        return w.frxReport1().engine()->variable(QStringLiteral("Log")).toString();
    }
    // Tab texts of pcAdditional in sheet order, which are the embedded pages' captions.
    QStringList captions(Probe& w) {
        QStringList out;
        for (int i = 0; i < w.pcAdditional()->count(); ++i)
            out << w.pcAdditional()->tabText(i);
        return out;
    }
};

// Of the four pages only A and D qualify: B has no control and C is invisible, so the sheets are
// "Hoja A" and "Hoja D".
TEST_F(RuntimeFRFTest, EveryVisiblePageWithAControlBecomesASheetInPageOrder) {
    storeDesign("FRF_PRUEBA", design({"A", "B", "C", "D"},
                                     page("A", 300, 200) + page("B", 250, 120, false) +
                                         page("C", 320, 260, true, false) + page("D", 280, 150)));
    Probe w(QStringLiteral("FRF_PRUEBA"));
    w.EmbedPages();
    EXPECT_EQ(captions(w), (QStringList{QStringLiteral("Hoja A"), QStringLiteral("Hoja D")}));
    // With two sheets the tab bar is shown; a single sheet hides it, as the next test checks.
    EXPECT_TRUE(w.pcAdditional()->tabBar()->isVisibleTo(&w));
    // Pages without controls, and invisible ones, show nothing and run nothing.
    EXPECT_EQ(log(w), QStringLiteral("showA;showD;"));
    // The last page decides the window's size; the page control fits the highest.
    EXPECT_EQ(w.minimumSize(), QSize(280, 150));
    // A's 200 is the highest of the embedded pages; C's 260 does not count because C got no sheet.
    EXPECT_EQ(w.pcAdditional()->minimumHeight(), 200);
    // A usable design shows the user no message.
    EXPECT_TRUE(dialogs.calls.empty());
}

// One page: the sheet is made but its tab bar stays hidden, and the page's control, named LA by
// page(), is moved onto the sheet.
TEST_F(RuntimeFRFTest, ASinglePageHasNoTabAndIsActive) {
    storeDesign("FRF_PRUEBA", design({"A"}, page("A", 300, 200)));
    Probe w(QStringLiteral("FRF_PRUEBA"));
    w.EmbedPages();
    ASSERT_EQ(w.pcAdditional()->count(), 1);
    EXPECT_FALSE(w.pcAdditional()->tabBar()->isVisibleTo(&w));
    EXPECT_EQ(w.pcAdditional()->currentIndex(), 0);
    EXPECT_NE(w.pcAdditional()->widget(0)->findChild<QLabel*>(QStringLiteral("LA")), nullptr);
}

// Each case builds a fresh window and expects no sheet; only a text that is not a design is
// reported to the user, while a script that fails to compile leaves the panel empty without a
// message.
TEST_F(RuntimeFRFTest, DesignsThatCannotBeUsedLeaveAnEmptyPanel) {
    struct Case {
        const char* what;
        QString text;     // stored; empty: none stored
        bool toldTheUser; // "Error al cargar el formulario personalizado."
    };
    // The "nothing stored" case comes first, so no earlier case has stored a design under the key
    // when it runs.
    const std::vector<Case> cases{
        {"nothing stored", QString(), false},
        {"not a design", QStringLiteral("<esto no es un diseño"), true},
        {"a script that does not compile",
         design({"A"}, page("A", 300, 200), QStringLiteral("procedure Roto; begin x := ; end;\n")),
         false},
    };
    for (const Case& c : cases) {
        // Calls are cleared per case so the count below belongs to this case alone.
        dialogs.calls.clear();
        if (!c.text.isEmpty())
            storeDesign("FRF_PRUEBA", c.text);
        Probe w(QStringLiteral("FRF_PRUEBA"));
        w.EmbedPages();
        EXPECT_EQ(w.pcAdditional()->count(), 0) << c.what;
        ASSERT_EQ(dialogs.calls.size(), c.toldTheUser ? 1u : 0u) << c.what;
        if (c.toldTheUser) {
            // The message starts with kFRFLoadError and two carriage returns, as in the OnShow
            // test below, where the error's own text follows.
            EXPECT_TRUE(dialogs.calls[0].text.startsWith(kFRFLoadError + QStringLiteral("\r\r")));
            EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Error"));
        }
    }
}

// ShowB comes from extra, since design() only generates handlers for A and C; it calls Add on a
// TStringList variable that was never created, so it fails at run time when B is shown.
TEST_F(RuntimeFRFTest, AnErrorInOnShowIsToldAndWhatCameBeforeStays) {
    const QString pages = page("A", 300, 200) + page("B", 300, 200) + page("C", 300, 200);
    QString text = design({"A", "C"}, pages,
                          QStringLiteral("procedure ShowB(Sender: TfrxDialogPage);\nvar L: "
                                         "TStringList;\nbegin L.Add('x'); end;\n"));
    storeDesign("FRF_PRUEBA", text);
    Probe w(QStringLiteral("FRF_PRUEBA"));
    w.EmbedPages();
    // B still gets its sheet, but embedding stops there and C gets none.
    EXPECT_EQ(captions(w), (QStringList{QStringLiteral("Hoja A"), QStringLiteral("Hoja B")}));
    // ShowC never runs, and ShowA's entry made before the failure is kept.
    EXPECT_EQ(log(w), QStringLiteral("showA;"));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(dialogs.calls[0].text.startsWith(kFRFLoadError + QStringLiteral("\r\r")));
    EXPECT_GT(dialogs.calls[0].text.size(), kFRFLoadError.size() + 2); // the error's own text
}

TEST_F(RuntimeFRFTest, DetachingRunsOnHideAndEmbeddingAgainFreesTheEmptiedSheets) {
    storeDesign("FRF_PRUEBA", design({"A", "B"}, page("A", 300, 200) + page("B", 200, 100)));
    Probe w(QStringLiteral("FRF_PRUEBA"));
    w.EmbedPages();
    ASSERT_EQ(w.pcAdditional()->count(), 2);
    // Detaching runs each page's OnHide in page order, after the two OnShow entries.
    DetachDialogPages(w.frxReport1());
    EXPECT_EQ(log(w), QStringLiteral("showA;showB;hideA;hideB;"));
    EXPECT_EQ(w.pcAdditional()->count(), 2); // the sheets stay, empty
    // Two captions, not four, after the second embedding: the emptied sheets were removed before
    // the new ones were made.
    w.EmbedPages();
    EXPECT_EQ(captions(w), (QStringList{QStringLiteral("Hoja A"), QStringLiteral("Hoja B")}));
    EXPECT_EQ(w.mainBlocks, 1); // prepared once for the design
}

// For each page kind, HasDialogPages is asked before embedding and must agree with the number of
// sheets EmbedPages then makes; mainBlocks stays 1, so asking and embedding share one run of the
// main block.
TEST_F(RuntimeFRFTest, HasDialogPagesAsksWhatEmbeddingWouldShowAndPreparesOnce) {
    struct Case {
        const char* what;
        QString pages;
        bool has;
    };
    const std::vector<Case> cases{
        {"a page with a control", page("A", 300, 200), true},
        {"an empty page", page("A", 300, 200, false), false},
        {"an invisible page", page("A", 300, 200, true, false), false},
    };
    for (const Case& c : cases) {
        storeDesign("FRF_PRUEBA", design({"A"}, c.pages));
        Probe w(QStringLiteral("FRF_PRUEBA"));
        EXPECT_EQ(HasDialogPages(w.frxReport1()), c.has) << c.what;
        w.EmbedPages();
        EXPECT_EQ(w.pcAdditional()->count(), c.has ? 1 : 0) << c.what;
        EXPECT_EQ(w.mainBlocks, 1) << c.what;
    }
    storeDesign("FRF_PRUEBA", design({"A"}, page("A", 300, 200)));
    Probe hidden(QStringLiteral("FRF_PRUEBA"));
    // After HideDialogPages a page that would otherwise give a sheet no longer counts.
    HideDialogPages(hidden.frxReport1());
    EXPECT_FALSE(HasDialogPages(hidden.frxReport1()));
}

TEST_F(RuntimeFRFTest, DesignsAskForTheUsersPrivileges) {
    const QString extra =
        QStringLiteral("procedure ShowP(Sender: TfrxDialogPage);\nbegin\n"
                       "if userHasPrivilege(UPAddTask) then Log := 'si' else Log := 'no';\n"
                       "if userHasPrivilege(UPAdminLicenses) then Log := Log + 'si' else Log := "
                       "Log + 'no';\nend;\n");
    // No generated handlers: ShowP comes entirely from extra and writes its answers to Log.
    storeDesign("FRF_PRUEBA", design({}, page("P", 200, 100), extra));
    // Only UPAddTask is granted, so the first check writes "si" and the second appends "no",
    // giving "sino".
    qev::CurrentServiceSession().setPrivileges({WebServiceGPS::UserPrivilege::UPAddTask});
    Probe w(QStringLiteral("FRF_PRUEBA"));
    w.EmbedPages();
    EXPECT_EQ(log(w), QStringLiteral("sino"));
}

} // namespace
