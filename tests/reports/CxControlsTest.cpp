// The program's dialog controls in the report engine: their classes on the
// palette, the widgets they build with live values, the combo box's change
// procedure and the button's modal result.

#include "tests/support/TestEnv.h"

#include "platform/report/Report.h"
#include "platform/report/ReportData.h"
#include "platform/report/ReportDialogs.h"
#include "platform/report/ReportObject.h"
#include "reports/uCxToFrxControls.h"
#include "reports/uScriptFunctions.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace qev;
using namespace qev::report;
using namespace qev::reports;

namespace {

// Fixture for every test here: after the base setup it installs the script functions and registers
// the cx control classes, so the registry lookups, widget makers and script calls below can find
// them.
class CxControlsTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        InstallScriptFunctions();
        RegisterCxControls();
    }
    // A report with one dialog page holding a control of className named C.
    ReportObject& addControl(Report& report, const QString& className) {
        // The page is moved into the report root, and insertChild hands back a raw pointer to the
        // child now owned by its parent. The returned control therefore lives as long as the
        // report does.
        auto page = ReportObject::create(QStringLiteral("TfrxDialogPage"), QStringLiteral("Page1"));
        ReportObject* p = report.root().insertChild(std::move(page));
        return *p->insertChild(ReportObject::create(className, QStringLiteral("C")));
    }
};

// The loop reads descriptions with the same index as CxControlClassNames(), so the two lists must
// stay in the same order and have the same length.
TEST_F(CxControlsTest, TheSevenControlsAreOnThePaletteWithIconsAndTheirProperties) {
    const auto& registry = ClassRegistry::instance();
    const QStringList descriptions{"TcxLabel",  "TcxDBLabel", "TcxDateEdit", "TcxComboBox",
                                   "TcxButton", "cxMemo",     "TcxCheckBox"};
    for (int i = 0; i < CxControlClassNames().size(); ++i) {
        const ClassInfo* c = registry.find(CxControlClassNames()[i]);
        // A class missing from the registry stops the test here, and the streamed index tells
        // which one it was.
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->description, descriptions[i]);
        EXPECT_EQ(c->role, Role::DialogControl);
        EXPECT_FALSE(c->icon.isNull()); // drawn when the icons folder lacks the file
        EXPECT_NE(controlWidgetMaker(*c), nullptr);
        EXPECT_GE(c->indexOf(QStringLiteral("OnClick")), 0); // the common events
    }
    // The data-aware label takes the plain label's properties through inheritance and adds
    // DataField on top.
    const ClassInfo* dbLabel = registry.find(QStringLiteral("TfrxcxDBLabel"));
    EXPECT_TRUE(dbLabel->inherits(QStringLiteral("TfrxcxLabel")));
    EXPECT_GE(dbLabel->indexOf(QStringLiteral("DataField")), 0);
    // OnChangeItemIndex is the combo box's own event, added after the common ones, so it is the
    // last in the list.
    EXPECT_EQ(registry.find(QStringLiteral("TfrxcxComboBox"))->events().last(),
              QStringLiteral("OnChangeItemIndex"));
}

// Round trip: the design is saved to text, loaded into a fresh Report and compared tree against
// tree with sameAs.
TEST_F(CxControlsTest, ADesignWithTheControlsReadsBackAsItWasWritten) {
    Report report;
    ReportObject& check = addControl(report, QStringLiteral("TfrxcxCheckBox"));
    check.setValue(QStringLiteral("Caption"), QStringLiteral("Urgente"));
    check.setValue(QStringLiteral("Checked"), true);
    Report again;
    ASSERT_TRUE(again.load(report.save()));
    EXPECT_TRUE(again.root().sameAs(report.root()));
}

TEST_F(CxControlsTest, TheComboBoxRunsItsProcedureOnEachChangeAndOnlyWhenNamed) {
    Report report;
    ReportObject& combo = addControl(report, QStringLiteral("TfrxcxComboBox"));
    // The items are given as one newline-separated text; the widget built below shows them as
    // three entries, and ItemIndex 0 selects "uno".
    combo.setValue(QStringLiteral("Properties.Items"), QStringLiteral("uno\ndos\ntres"));
    combo.setValue(QStringLiteral("ItemIndex"), 0);
    report.root().setValue(QStringLiteral("ScriptText"),
                           QStringLiteral("var Cambios: Integer;\n"
                                          "procedure CChange(Sender: TfrxComponent);\n"
                                          "begin Cambios := Cambios + 1; end;\n"
                                          "begin end."));
    // The script must be compiled before any widget can run CChange; on failure the engine's error
    // text is printed.
    ASSERT_TRUE(report.prepareScript()) << report.error().toStdString();
    QWidget host;
    // controlWidgetMaker gives a pointer to the class's maker, which is called with the object and
    // the parent widget. qobject_cast yields null when the widget built is not a QComboBox.
    auto* widget = qobject_cast<QComboBox*>((*controlWidgetMaker(combo.classInfo()))(combo, &host));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->currentText(), QStringLiteral("uno"));

    widget->setCurrentIndex(1); // no procedure named: the value just changes
    EXPECT_EQ(report.engine()->variable(QStringLiteral("Cambios")).toInt(), 0);
    // A change made in the widget is written back to the design object, which gets both the new
    // index and the matching item text.
    EXPECT_EQ(combo.integer(QStringLiteral("ItemIndex")), 1);
    EXPECT_EQ(combo.text(QStringLiteral("Text")), QStringLiteral("dos"));

    // The procedure is named after the widget exists, and it still applies from the next change
    // on. Trace: setCurrentIndex(2) runs CChange once (Cambios 1), and the scripted write of
    // ItemIndex 0 both moves the widget and runs it again (Cambios 2).
    combo.setValue(QStringLiteral("OnChangeItemIndex"), QStringLiteral("CChange"));
    widget->setCurrentIndex(2);
    combo.setValue(QStringLiteral("ItemIndex"), 0); // a write from a script moves the widget
    EXPECT_EQ(widget->currentIndex(), 0);
    EXPECT_EQ(report.engine()->variable(QStringLiteral("Cambios")).toInt(), 2);
}

// The button is built under a plain page widget whose parent is the dialog, so its modal result
// has to reach the dialog through the page.
TEST_F(CxControlsTest, AButtonWithAModalResultClosesTheWindowHostingItsPage) {
    Report report;
    ReportObject& button = addControl(report, QStringLiteral("TfrxcxButton"));
    button.setValue(QStringLiteral("Caption"), QStringLiteral("Borrar"));
    button.setValue(QStringLiteral("ModalResult"), QStringLiteral("mrAbort")); // 3
    QDialog dialog;
    auto* page = new QWidget(&dialog);
    auto* widget =
        qobject_cast<QPushButton*>((*controlWidgetMaker(button.classInfo()))(button, page));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->text(), QStringLiteral("Borrar"));
    // The click is queued with a zero-time timer so it fires inside the event loop that exec
    // starts. The value exec returns is the button's modal result.
    QTimer::singleShot(0, widget, &QPushButton::click);
    EXPECT_EQ(dialog.exec(), 3);
}

// A dialog page with a cx combo box (Combo), a cx memo (Notas) and the
// engine's own combo (Tipo); scripts run one statement at a time against its
// live widgets.
const char* kListsPage = R"(<TfrxReport ScriptText="var V: Variant;&#10;begin end.">
  <TfrxDialogPage Name="Page1" ClientWidth="300" ClientHeight="200">
    <TfrxcxComboBox Name="Combo" Properties.Items="uno&#10;dos" ItemIndex="0" Left="8" Top="8" Width="150" Height="21"/>
    <TfrxcxMemo Name="Notas" Lines="a&#10;b" Left="8" Top="40" Width="150" Height="60"/>
    <TfrxComboBoxControl Name="Tipo" Items="x&#10;y" Left="8" Top="110" Width="150" Height="21"/>
  </TfrxDialogPage>
</TfrxReport>)";

// Loads kListsPage and builds a live DialogPageWidget over Page1; each widget is found by an
// object name equal to its component's Name. A failed ASSERT in SetUp ends the test before its
// body runs.
class CxListsTest : public CxControlsTest {
protected:
    void SetUp() override {
        CxControlsTest::SetUp();
        QString error;
        ASSERT_TRUE(report.load(QString::fromUtf8(kListsPage), &error)) << error.toStdString();
        page = std::make_unique<DialogPageWidget>(report, *report.root().find("Page1"));
        combo = qobject_cast<QComboBox*>(page->findChild<QWidget*>("Combo"));
        memo = qobject_cast<QPlainTextEdit*>(page->findChild<QWidget*>("Notas"));
        tipo = qobject_cast<QComboBox*>(page->findChild<QWidget*>("Tipo"));
        ASSERT_TRUE(combo && memo && tipo);
    }
    // Runs one statement; an error's message, or "" when it ran.
    QString run(const QString& statement) {
        // Each call replaces the whole ScriptText with a procedure Run that wraps the statement,
        // then recompiles it. A compile error is returned before any call is made.
        report.root().setValue("ScriptText", "var V: Variant;\nprocedure Run;\nbegin\n  " +
                                                 statement + ";\nend;\nbegin end.");
        if (!report.prepareScript())
            return report.error();
        // A false result from call means the statement failed at run time; the engine's error
        // message is returned then.
        const auto r = report.engine()->call("Run");
        return r ? QString() : report.engine()->error().message;
    }
    // The value of an expression.
    QVariant eval(const QString& expression) {
        // Any script error fails the test with the expression attached. The value is read back
        // from the engine's V after Run has assigned it.
        const QString error = run("V := " + expression);
        EXPECT_EQ(error, QString()) << expression.toStdString();
        return report.engine()->variable("V").toVariant();
    }
    // The combo box's item texts, in display order.
    static QStringList items(const QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }

    // report is declared before page, so page is destroyed first, while the report its widgets
    // were built from still exists.
    Report report;
    std::unique_ptr<DialogPageWidget> page;
    QComboBox* combo = nullptr;
    QPlainTextEdit* memo = nullptr;
    QComboBox* tipo = nullptr;
};

TEST_F(CxListsTest, ScriptsChangeTheItemsOfTheLiveComboBoxes) {
    const struct {
        const char* statement;
        QStringList items;
    } cases[] = {
        {"Combo.Properties.Items.Add('tres')", {"uno", "dos", "tres"}},
        {"Combo.Properties.Items.Clear", {}},
        {"Combo.Properties.Items.Delete(0)", {"dos"}},
        {"Combo.Properties.Items.Insert(1, 'medio')", {"uno", "medio", "dos"}},
        {"Combo.Properties.Items[1] := 'DOS'", {"uno", "DOS"}},
        {"Combo.Properties.Items.Strings[0] := 'UNO'", {"UNO", "dos"}},
        {"Combo.Properties.Items := 'a'#13#10'b'", {"a", "b"}},
        {"Combo.Properties.Items.Text := 'a'#13#10'b'#13#10", {"a", "b"}},
        {"Combo.Properties.Items.CommaText := 'a,\"b c\"'", {"a", "b c"}},
        {"with Combo.Properties do Items.Add('tres')", {"uno", "dos", "tres"}},
    };
    for (const auto& c : cases) {
        // Each case starts again from uno, dos set directly on the widget, so no case depends on
        // the one before it. For example, Delete(0) leaves {dos} and Insert(1, 'medio') gives
        // {uno, medio, dos}.
        combo->clear();
        combo->addItems({"uno", "dos"});
        EXPECT_EQ(run(c.statement), QString()) << c.statement;
        EXPECT_EQ(items(combo), c.items) << c.statement;
    }
    // The engine's own combo box has its Items as a list too.
    EXPECT_EQ(run("Tipo.Items.Add('z')"), QString());
    // The engine's own combo box is a plain Items list rather than one under Properties, and Add
    // still reaches the live widget.
    EXPECT_EQ(items(tipo), QStringList({"x", "y", "z"}));
}

TEST_F(CxListsTest, ScriptsReadWhatTheWidgetsHoldNow) {
    // The item is added to the widget only, so the script's Count of 3 shows that it reads the
    // live widget and not the design, which lists two items.
    combo->addItem("tres"); // the user's widget, not the design
    EXPECT_EQ(eval("Combo.Properties.Items.Count").toInt(), 3);
    EXPECT_EQ(eval("Combo.Properties.Items[2]").toString(), "tres");
    // 'DOS' is found at index 1 even though the item holds "dos", so IndexOf matches without
    // regard to case.
    EXPECT_EQ(eval("Combo.Properties.Items.IndexOf('DOS')").toInt(), 1);
    EXPECT_EQ(eval("Combo.Properties.Items.IndexOf('cuatro')").toInt(), -1);
    EXPECT_EQ(eval("Combo.Properties.Items.CommaText").toString(), "uno,dos,tres");
    EXPECT_EQ(eval("Combo.Properties.DropDownListStyle").toInt(), 0);
    memo->setPlainText("linea 1\nlinea 2");
    EXPECT_EQ(eval("Notas.Lines.Count").toInt(), 2);
    // Where a text is expected, the lines give the memo's text as it stands.
    EXPECT_EQ(eval("'<' + Notas.Lines.Text + '>'").toString(), "<linea 1\nlinea 2>");
    // A list assigned to a text property gives its whole text, so the combo box's text becomes
    // both lines joined by a newline.
    EXPECT_EQ(run("Combo.Text := Notas.Lines"), QString());
    EXPECT_EQ(combo->currentText(), "linea 1\nlinea 2");
}

TEST_F(CxListsTest, ListsAndSubObjectsTakeTextsListsAndValues) {
    // Lines accepts another list, a CR LF text held in a variant, or a TStringList the script
    // created. Each assignment replaces the memo's whole text.
    EXPECT_EQ(run("Notas.Lines := Combo.Properties.Items"), QString());
    EXPECT_EQ(memo->toPlainText(), "uno\ndos");
    EXPECT_EQ(run("V := 'p'#13#10'q'; Notas.Lines := V"), QString());
    EXPECT_EQ(memo->toPlainText(), "p\nq");
    // A list the script made (freed with the engine).
    EXPECT_EQ(run("V := TStringList.Create; V.Add('s'); Notas.Lines := V"), QString());
    EXPECT_EQ(memo->toPlainText(), "s");
    EXPECT_EQ(run("Notas.Lines.Add('t')"), QString());
    EXPECT_EQ(memo->toPlainText(), "s\nt");

    // Style 2 makes the live combo box non-editable and is also written to the design object that
    // backs it.
    EXPECT_EQ(run("Combo.Properties.DropDownListStyle := 2"), QString());
    EXPECT_FALSE(combo->isEditable()); // a fixed list
    EXPECT_EQ(report.root().find("Combo")->integer("Properties.DropDownListStyle"), 2);
    EXPECT_TRUE(eval("Combo.Properties is TcxComboBoxProperties").toBool());
}

TEST_F(CxListsTest, WrongIndexesAndMembersAreScriptErrors) {
    // An index past the two items and a negative delete both raise script errors. The check that
    // follows shows that neither one touched the items.
    EXPECT_NE(run("Combo.Properties.Items[5] := 'x'"), QString());
    EXPECT_NE(run("Combo.Properties.Items.Delete(-1)"), QString());
    EXPECT_EQ(items(combo), QStringList({"uno", "dos"})); // nothing changed
    EXPECT_NE(run("Combo.Properties.Nada := 1"), QString());
    EXPECT_NE(run("Combo.Properties := nil"), QString());
}

// The label refreshes itself as the dataset moves: the field name is matched without regard to
// case, a position past the last record shows an empty text, and locate brings the first record
// back.
TEST_F(CxControlsTest, TheDataAwareLabelFollowsItsDatasetsCurrentRecord) {
    MemoryDataSet tasks;
    tasks.addField("Matricula");
    tasks.appendRecord({"1234-ABC"});
    tasks.appendRecord({"5678-DEF"});
    Report report;
    report.addDataSet("Tareas", &tasks);
    ReportObject& label = addControl(report, "TfrxcxDBLabel");
    label.setValue("DataSet", "Tareas");
    label.setValue("DataField", "matricula"); // any case
    tasks.first();
    // The page is held in a unique_ptr so it can be destroyed in the middle of the test. The label
    // goes with it before the final first().
    auto page = std::make_unique<QWidget>();
    auto* w = qobject_cast<QLabel*>((*controlWidgetMaker(label.classInfo()))(label, page.get()));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->text(), "1234-ABC");
    tasks.next();
    EXPECT_EQ(w->text(), "5678-DEF");
    tasks.next();
    EXPECT_EQ(w->text(), ""); // past the last record
    ASSERT_TRUE(tasks.locate({"Matricula"}, {"1234-ABC"}));
    EXPECT_EQ(w->text(), "1234-ABC");
    page.reset();
    tasks.first(); // the label is gone: nothing to update, nothing to break
}

// A dataset that does not tell when it moves (as a program's own may not).
class QuietDataSet : public DataSet {
public:
    // Two records, and pos is the current one. value() gives an empty string once pos is past the
    // end, because QStringList::value returns a default for an index out of range.
    QStringList rows{"primera", "segunda"};
    int pos = 0;
    int fieldCount() const override { return 1; }
    QString fieldName(int) const override { return "Nombre"; }
    FieldType fieldType(int) const override { return FieldType::String; }
    void first() override { pos = 0; }
    void next() override { ++pos; }
    // eof becomes true at pos 2, one step past the second record.
    bool eof() const override { return pos >= rows.size(); }
    QVariant value(int) const override { return rows.value(pos); }
    int recNo() const override { return pos; }
    void setRecNo(int recNo) override { pos = recNo; }
};

// QuietDataSet never reports its moves, so after next() the label still shows the old record.
// Running the button's OnClick, an empty procedure, makes the label refresh to "segunda".
TEST_F(CxControlsTest, TheDataAwareLabelCatchesUpAfterEachScriptEvent) {
    QuietDataSet quiet;
    Report report;
    report.addDataSet("Lista", &quiet);
    ReportObject& label = addControl(report, "TfrxcxDBLabel");
    label.setValue("DataSet", "Lista");
    label.setValue("DataField", "Nombre");
    ReportObject& button =
        *label.parent()->insertChild(ReportObject::create("TfrxcxButton", "Siguiente"));
    button.setValue("OnClick", "SiguienteClick");
    report.root().setValue("ScriptText", "procedure SiguienteClick(Sender: TfrxComponent);\n"
                                         "begin end;\nbegin end.");
    ASSERT_TRUE(report.prepareScript()) << report.error().toStdString();
    QWidget page;
    auto* w = qobject_cast<QLabel*>((*controlWidgetMaker(label.classInfo()))(label, &page));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->text(), "primera");
    quiet.next(); // as a host function called by the procedure would
    EXPECT_EQ(w->text(), "primera");
    EXPECT_TRUE(report.runEvent(button, "OnClick"));
    EXPECT_EQ(w->text(), "segunda");
}

} // namespace
