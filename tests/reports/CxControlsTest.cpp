// The program's dialog controls in the report engine: their classes on the
// palette, the widgets they build with live values, the combo box's change
// procedure and the button's modal result.

#include "tests/support/TestEnv.h"

#include "platform/report/Report.h"
#include "platform/report/ReportObject.h"
#include "reports/uCxToFrxControls.h"
#include "reports/uScriptFunctions.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

using namespace qev;
using namespace qev::report;
using namespace qev::reports;

namespace {

class CxControlsTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        InstallScriptFunctions();
        RegisterCxControls();
    }
    // A report with one dialog page holding a control of className named C.
    ReportObject& addControl(Report& report, const QString& className) {
        auto page = ReportObject::create(QStringLiteral("TfrxDialogPage"), QStringLiteral("Page1"));
        ReportObject* p = report.root().insertChild(std::move(page));
        return *p->insertChild(ReportObject::create(className, QStringLiteral("C")));
    }
};

TEST_F(CxControlsTest, TheSevenControlsAreOnThePaletteWithIconsAndTheirProperties) {
    const auto& registry = ClassRegistry::instance();
    const QStringList descriptions{"TcxLabel",  "TcxDBLabel", "TcxDateEdit", "TcxComboBox",
                                   "TcxButton", "cxMemo",     "TcxCheckBox"};
    for (int i = 0; i < CxControlClassNames().size(); ++i) {
        const ClassInfo* c = registry.find(CxControlClassNames()[i]);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->description, descriptions[i]);
        EXPECT_EQ(c->role, Role::DialogControl);
        EXPECT_FALSE(c->icon.isNull()); // drawn when the icons folder lacks the file
        EXPECT_TRUE(bool(c->createWidget));
        EXPECT_GE(c->indexOf(QStringLiteral("OnClick")), 0); // the common events
    }
    const ClassInfo* dbLabel = registry.find(QStringLiteral("TfrxcxDBLabel"));
    EXPECT_TRUE(dbLabel->inherits(QStringLiteral("TfrxcxLabel")));
    EXPECT_GE(dbLabel->indexOf(QStringLiteral("DataField")), 0);
    EXPECT_EQ(registry.find(QStringLiteral("TfrxcxComboBox"))->events().last(),
              QStringLiteral("OnChangeItemIndex"));
}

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
    combo.setValue(QStringLiteral("Properties.Items"), QStringLiteral("uno\ndos\ntres"));
    combo.setValue(QStringLiteral("ItemIndex"), 0);
    report.root().setValue(QStringLiteral("ScriptText"),
                           QStringLiteral("var Cambios: Integer;\n"
                                          "procedure CChange(Sender: TfrxComponent);\n"
                                          "begin Cambios := Cambios + 1; end;\n"
                                          "begin end."));
    ASSERT_TRUE(report.prepareScript()) << report.error().toStdString();
    QWidget host;
    auto* widget = qobject_cast<QComboBox*>(combo.classInfo().createWidget(combo, &host));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->currentText(), QStringLiteral("uno"));

    widget->setCurrentIndex(1); // no procedure named: the value just changes
    EXPECT_EQ(report.engine()->variable(QStringLiteral("Cambios")).toInt(), 0);
    EXPECT_EQ(combo.integer(QStringLiteral("ItemIndex")), 1);
    EXPECT_EQ(combo.text(QStringLiteral("Text")), QStringLiteral("dos"));

    combo.setValue(QStringLiteral("OnChangeItemIndex"), QStringLiteral("CChange"));
    widget->setCurrentIndex(2);
    combo.setValue(QStringLiteral("ItemIndex"), 0); // a write from a script moves the widget
    EXPECT_EQ(widget->currentIndex(), 0);
    EXPECT_EQ(report.engine()->variable(QStringLiteral("Cambios")).toInt(), 2);
}

TEST_F(CxControlsTest, AButtonWithAModalResultClosesTheWindowHostingItsPage) {
    Report report;
    ReportObject& button = addControl(report, QStringLiteral("TfrxcxButton"));
    button.setValue(QStringLiteral("Caption"), QStringLiteral("Borrar"));
    button.setValue(QStringLiteral("ModalResult"), QStringLiteral("mrAbort")); // 3
    QDialog dialog;
    auto* page = new QWidget(&dialog);
    auto* widget = qobject_cast<QPushButton*>(button.classInfo().createWidget(button, page));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->text(), QStringLiteral("Borrar"));
    QTimer::singleShot(0, widget, &QPushButton::click);
    EXPECT_EQ(dialog.exec(), 3);
}

} // namespace
