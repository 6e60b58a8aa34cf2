// Dialog pages as widgets: the tree built from a design, properties that read
// and write the live widgets, widget events reaching the script with Sender,
// and buttons whose modal result closes the dialog that hosts the page.

#include "ReportTestSupport.h"

#include "platform/report/ReportDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace qev::report;

namespace {

// The design under test has a visible page "Datos" and a page "Vacia" marked Visible="False". In
// the script, &#10; stands for a line break, and every handler appends a tag to the global Log, so
// the tests can read which events ran and in what order. DShow assigns Edit1.Text, which in turn
// runs EditChange. OkClick reads Edit1 and Tipo's ItemIndex from the live widgets and sets Marcar.
const char* kDialog =
    R"(<TfrxReport ScriptText="var Log: string;&#10;procedure EditChange(Sender: TfrxEditControl);&#10;begin&#10;  Titulo.Caption := 'Matrícula: ' + Sender.Text;&#10;  Log := Log + 'change;';&#10;end;&#10;procedure OkClick(Sender: TfrxButtonControl);&#10;begin&#10;  Log := Log + 'click:' + Edit1.Text + ':' + IntToStr(Tipo.ItemIndex) + ';';&#10;  Marcar.Checked := True;&#10;end;&#10;procedure DShow(Sender: TfrxDialogPage);&#10;begin&#10;  Log := Log + 'show;';&#10;  Edit1.Text := 'inicial';&#10;end;&#10;procedure DHide(Sender: TfrxDialogPage);&#10;begin Log := Log + 'hide;'; end;&#10;begin end.">
  <TfrxDialogPage Name="Datos" Caption="Filtro" ClientWidth="300" ClientHeight="180" OnShow="DShow" OnHide="DHide">
    <TfrxLabelControl Name="Titulo" Caption="Matrícula:" Left="8" Top="8" Width="200" Height="16"/>
    <TfrxEditControl Name="Edit1" Left="8" Top="28" Width="120" Height="21" OnChange="EditChange"/>
    <TfrxGroupBoxControl Name="Marco" Caption="Opciones" Left="8" Top="56" Width="280" Height="70">
      <TfrxCheckBoxControl Name="Marcar" Caption="Solo activos" Left="8" Top="20" Width="120" Height="17"/>
      <TfrxComboBoxControl Name="Tipo" Style="csDropDownList" Items="Todos&#10;Camiones&#10;Furgonetas" ItemIndex="1" Left="140" Top="18" Width="120" Height="21"/>
    </TfrxGroupBoxControl>
    <TfrxDateEditControl Name="Desde" Date="45292" Left="8" Top="130" Width="100" Height="21"/>
    <TfrxButtonControl Name="Ok" Caption="Aceptar" ModalResult="mrOk" Left="130" Top="150" Width="75" Height="25" OnClick="OkClick"/>
    <TfrxButtonControl Name="Cancelar" Caption="Cancelar" ModalResult="mrCancel" Left="210" Top="150" Width="75" Height="25"/>
  </TfrxDialogPage>
  <TfrxDialogPage Name="Vacia" Visible="False"/>
</TfrxReport>)";

// Each test gets its own Report, loaded from kDialog with its script prepared. Script errors are
// gathered in errors, and page points at the "Datos" object.
class ReportDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // A fatal failure here stops SetUp, and googletest then skips the test body, so no test
        // runs against a half-loaded report.
        ASSERT_TRUE(report.load(QString::fromUtf8(kDialog), &error)) << error.toStdString();
        // Errors the script raises later, while running widget events, land in this list. The
        // tests expect it to be empty when they end.
        report.setErrorHandler([this](const QString& m) { errors << m; });
        ASSERT_TRUE(report.prepareScript()) << report.error().toStdString();
        // If "Datos" were missing this would be null, and every test dereferences it.
        page = report.root().find(QStringLiteral("Datos"));
    }
    // Log is never reset in this fixture, so the text holds every event since prepareScript, in
    // order.
    QString log() const { return report.engine()->variable(QStringLiteral("Log")).toString(); }

    Report report;
    ReportObject* page = nullptr;
    QStringList errors;
};

// The widget tree mirrors the design. Only "Datos" is listed as a dialog page; "Vacia", hidden and
// empty, is not.
TEST_F(ReportDialogs, WidgetTreeFollowsTheDesign) {
    ASSERT_EQ(dialogPages(report), QList<ReportObject*>({page}));
    DialogPageWidget w(report, *page);
    EXPECT_EQ(w.caption(), QStringLiteral("Filtro"));
    EXPECT_EQ(w.clientSize(), QSize(300, 180));
    EXPECT_TRUE(w.hasControls());
    auto* edit = qobject_cast<QLineEdit*>(w.findChild<QWidget*>(QStringLiteral("Edit1")));
    ASSERT_TRUE(edit);
    // The widget geometry is the design's Left, Top, Width and Height taken as pixels, with no
    // scaling: (8, 28, 120, 21).
    EXPECT_EQ(edit->geometry(), QRect(8, 28, 120, 21));
    auto* box = qobject_cast<QGroupBox*>(w.findChild<QWidget*>(QStringLiteral("Marco")));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title(), QStringLiteral("Opciones"));
    auto* combo = qobject_cast<QComboBox*>(w.findChild<QWidget*>(QStringLiteral("Tipo")));
    ASSERT_TRUE(combo);
    // Controls inside a group box become child widgets of it, so their Left and Top are measured
    // from the group, not from the page.
    EXPECT_EQ(combo->parentWidget(), box); // nested in its group
    EXPECT_EQ(combo->count(), 3);
    // ItemIndex="1" selects the second of the three items.
    EXPECT_EQ(combo->currentText(), QStringLiteral("Camiones"));
    // Style csDropDownList gives a combo whose text the user cannot edit.
    EXPECT_FALSE(combo->isEditable());
    auto* date = qobject_cast<QDateEdit*>(w.findChild<QWidget*>(QStringLiteral("Desde")));
    ASSERT_TRUE(date);
    // The design's Date is a day number, which the widget shows as the QDate expected here.
    EXPECT_EQ(date->date(), QDate(2024, 1, 1));
    EXPECT_TRUE(qobject_cast<QCheckBox*>(w.findChild<QWidget*>(QStringLiteral("Marcar"))));
}

TEST_F(ReportDialogs, EventsReachTheScriptAndPropertiesAreLive) {
    QDialog host;
    auto* layout = new QVBoxLayout(&host);
    // The page sits inside a tab widget inside the dialog. The Ok button's modal result must
    // therefore reach a QDialog that is not its direct parent.
    auto* tabs = new QTabWidget(&host); // embedded in a page control, as windows do
    layout->addWidget(tabs);
    auto* w = new DialogPageWidget(report, *page);
    tabs->addTab(w, w->caption());

    // Running OnShow by hand makes DShow log "show;" and set Edit1 to "inicial". That assignment
    // runs EditChange, which logs "change;" and rewrites Titulo.
    ASSERT_TRUE(report.runEvent(*page, QStringLiteral("OnShow")));
    auto* edit = w->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* title = w->findChild<QLabel*>(QStringLiteral("Titulo"));
    EXPECT_EQ(edit->text(), QStringLiteral("inicial")); // written by the script
    EXPECT_EQ(title->text(), QStringLiteral("Matrícula: inicial"));

    // A text set on the widget from C++ runs EditChange as well. It logs the second "change;" and
    // updates the label at once.
    edit->setText(QStringLiteral("1234ABC")); // typed by the user
    EXPECT_EQ(title->text(), QStringLiteral("Matrícula: 1234ABC"));
    // Tipo has no OnChange handler, so this logs nothing. OkClick later reads index 2 back through
    // Tipo.ItemIndex.
    w->findChild<QComboBox*>(QStringLiteral("Tipo"))->setCurrentIndex(2);
    auto* check = w->findChild<QCheckBox*>(QStringLiteral("Marcar"));
    EXPECT_FALSE(check->isChecked());

    // The host is shown so that the button's modal result has a visible dialog to close. The test
    // checks isVisible afterwards.
    host.show();
    w->findChild<QPushButton*>(QStringLiteral("Ok"))->click();
    // The log traces as: show from DShow, change from DShow's assignment, change from setText,
    // then OkClick with the typed text and the combo's index 2.
    EXPECT_EQ(log(), QStringLiteral("show;change;change;click:1234ABC:2;"));
    // The script's Marcar.Checked := True reached the live check box.
    EXPECT_TRUE(check->isChecked());
    // A result of 1 is QDialog::Accepted, which the button's mrOk produced.
    EXPECT_EQ(host.result(), 1); // mrOk closed the dialog around the page control
    EXPECT_FALSE(host.isVisible());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // Once the widgets are gone the objects keep the last values they had.
    delete w;
    // After the widget is deleted, the ReportObject still answers with the text the widget last
    // held.
    EXPECT_EQ(report.root().find(QStringLiteral("Edit1"))->text(QStringLiteral("Text")),
              QStringLiteral("1234ABC"));
}

// Each case dismisses the modal dialog in one way and checks the value showModal returns. Ok gives
// 1; Cancelar and closing the window both give 2.
TEST_F(ReportDialogs, ModalRunnerShowsThePageAndAnswersTheButtonsResult) {
    ModalDialogRunner runner;
    const struct {
        const char* button;
        int expected;
    } cases[] = {{"Ok", 1}, {"Cancelar", 2}, {nullptr, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button ? c.button : "closed");
        QString title;
        // The zero-delay timer only fires once showModal's event loop runs, which is when the
        // dialog is already up. Capturing c and title by reference is sound because showModal does
        // not return until the lambda has run.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // An ASSERT here leaves only the lambda, so showModal would then wait for a dismissal
            // that never comes.
            ASSERT_TRUE(modal);
            title = modal->windowTitle();
            if (c.button)
                modal->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
            else
                modal->close();
        });
        EXPECT_EQ(runner.showModal(report, *page), c.expected);
        EXPECT_EQ(title, QStringLiteral("Filtro"));
    }
    // The first round logs show, the change from DShow's assignment, the click with the untouched
    // design index 1, and hide. Later rounds append more, hence startsWith.
    EXPECT_TRUE(log().startsWith(QStringLiteral("show;change;click:inicial:1;hide;")))
        << log().toStdString();
}

// A choice's change event is the user's: filling and selecting the controls
// from the script (here in OnShow, and in a change event that selects
// another control) runs none; each change the user makes, with the keyboard,
// the mouse or the wheel, runs it once.
TEST(ReportDialogChanges, RunForTheUsersChangesOnly) {
    // Changed logs the sender's name. FijaChange also selects Lista and moves Fecha from the
    // script, and both must stay silent. Fill, run as OnShow, fills and selects every control from
    // the script.
    const QString code = QStringLiteral(R"(var Log: string;
procedure Changed(Sender: TfrxComponent);
begin
  Log := Log + Sender.Name + ';';
end;
procedure Clicked(Sender: TfrxComponent);
begin
  Log := Log + 'click ' + Sender.Name + ';';
end;
procedure FijaChange(Sender: TfrxComponent);
begin
  Log := Log + 'Fija;';
  Lista.ItemIndex := Fija.ItemIndex;
  Fecha.Date := Fecha.Date + 1;
end;
procedure Fill(Sender: TfrxDialogPage);
begin
  Fija.Items := 'uno' + #10 + 'dos' + #10 + 'tres';
  Fija.ItemIndex := 0;
  Libre.Items := 'uno' + #10 + 'dos';
  Libre.ItemIndex := 1;
  Libre.Text := 'otro';
  Lista.Items := 'uno' + #10 + 'dos' + #10 + 'tres';
  Lista.ItemIndex := 0;
  Fecha.Date := 45000;
end;
begin end.)");
    // The script is placed in the ScriptText attribute. toHtmlEscaped covers &, <, > and quotes,
    // and line breaks become &#10; because XML attribute normalisation would turn raw line breaks
    // into spaces.
    const QString design =
        QStringLiteral(
            R"(<TfrxReport ScriptText="%1">
  <TfrxDialogPage Name="Datos" ClientWidth="300" ClientHeight="200" OnShow="Fill">
    <TfrxComboBoxControl Name="Fija" Style="csDropDownList" Left="8" Top="8" Width="120" Height="21" OnChange="FijaChange"/>
    <TfrxComboBoxControl Name="Libre" Style="csDropDown" Left="140" Top="8" Width="120" Height="21" OnChange="Changed"/>
    <TfrxListBoxControl Name="Lista" Left="8" Top="40" Width="120" Height="90" OnChange="Changed" OnClick="Clicked"/>
    <TfrxDateEditControl Name="Fecha" Left="140" Top="40" Width="120" Height="21" OnChange="Changed"/>
  </TfrxDialogPage>
</TfrxReport>)")
            .arg(code.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("&#10;")));
    Report report;
    QString error;
    ASSERT_TRUE(report.load(design, &error)) << error.toStdString();
    QStringList errors;
    report.setErrorHandler([&](const QString& m) { errors << m; });
    ASSERT_TRUE(report.prepareScript()) << report.error().toStdString();
    ReportObject& page = *report.root().find(QStringLiteral("Datos"));
    DialogPageWidget w(report, page);
    // The page is shown so that key, mouse and wheel events reach real visible widgets.
    w.show();
    // Reads Log and then empties it, so each case sees only the events its own action caused.
    const auto log = [&] {
        QString text = report.engine()->variable(QStringLiteral("Log")).toString();
        report.engine()->setVariable(QStringLiteral("Log"), qev::script::Value(QString()));
        return text;
    };

    ASSERT_TRUE(report.runEvent(page, QStringLiteral("OnShow")));
    auto* fija = w.findChild<QComboBox*>(QStringLiteral("Fija"));
    auto* libre = w.findChild<QComboBox*>(QStringLiteral("Libre"));
    auto* lista = w.findChild<QListWidget*>(QStringLiteral("Lista"));
    auto* fecha = w.findChild<QDateEdit*>(QStringLiteral("Fecha"));
    ASSERT_TRUE(fija && libre && lista && fecha);
    EXPECT_EQ(fija->currentText(), QStringLiteral("uno"));
    EXPECT_EQ(libre->currentText(), QStringLiteral("otro"));
    EXPECT_EQ(lista->currentRow(), 0);
    // An empty log means none of Fill's assignments ran a change event.
    EXPECT_EQ(log(), QString()); // filled and selected by the script

    // Sends one synthetic wheel event at local point (5, 5). sendEvent delivers it synchronously,
    // so the log is complete when the lambda returns. A delta of -120 is one notch towards the
    // user.
    const auto wheel = [](QWidget* target, int delta) {
        QWheelEvent e(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &e);
    };
    // The cases run in order on shared widgets. Fija goes 0→1 and then, by wheel, 1→2, and each
    // time FijaChange sets Lista to the same row and bumps Fecha silently. Lista then goes 2→1 by
    // key and 1→0 by mouse. Each Libre keystroke is one change. A list change logs both Changed
    // and Clicked.
    const struct {
        const char* what;
        std::function<void()> act;
        const char* expected;
    } cases[] = {
        // The other controls this one's event selects stay silent.
        {"fixed combo, key", [&] { QTest::keyClick(fija, Qt::Key_Down); }, "Fija;"},
        {"fixed combo, wheel", [&] { wheel(fija, -120); }, "Fija;"},
        {"editable combo, typing", [&] { QTest::keyClicks(libre->lineEdit(), "ab"); },
         "Libre;Libre;"},
        {"list, key", [&] { QTest::keyClick(lista, Qt::Key_Up); }, "Lista;click Lista;"},
        {"list, mouse",
         [&] {
             // Item rectangles are in viewport coordinates, so the click goes to the viewport at
             // the centre of row 0.
             QTest::mouseClick(lista->viewport(), Qt::LeftButton, {},
                               lista->visualItemRect(lista->item(0)).center());
         },
         "Lista;click Lista;"},
        {"date, key", [&] { QTest::keyClick(fecha, Qt::Key_Up); }, "Fecha;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(log(), QString::fromLatin1(c.expected));
    }
    // Two Fija moves from the script's index 0 leave it at 2. The mouse click leaves Lista at row
    // 0.
    EXPECT_EQ(fija->currentIndex(), 2);
    EXPECT_EQ(lista->currentRow(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The program's own controls: a maker registered for a class serves its
// descendants too, and once unregistered the page builds no widget for them.
TEST(ReportControlWidgets, AMakerServesItsClassAndItsDescendants) {
    // Two script classes are made: TQevPrueba descends from the dialog-control base, and
    // TQevPruebaHija from TQevPrueba. Only the base gets a widget maker.
    ClassInfo base;
    base.name = QStringLiteral("TQevPrueba");
    base.ancestor = QStringLiteral("TfrxDialogControl");
    ClassInfo derived;
    derived.name = QStringLiteral("TQevPruebaHija");
    derived.ancestor = base.name;
    auto& registry = ClassRegistry::instance();
    ASSERT_TRUE(registry.registerClass(base));
    ASSERT_TRUE(registry.registerClass(derived));
    // The maker is registered under a lower-case name, and the test still expects it for
    // TQevPrueba, so the lookup ignores case. It builds the widget with the given parent.
    registerControlWidget(QStringLiteral("tqevprueba"), [](ReportObject& o, QWidget* parent) {
        return new QLabel(QStringLiteral("hecho por ") + o.name(), parent);
    });

    Report report;
    QString error;
    ASSERT_TRUE(report.load(QStringLiteral("<TfrxReport><TfrxDialogPage Name='P'>"
                                           "<TQevPrueba Name='A'/><TQevPruebaHija Name='B'/>"
                                           "</TfrxDialogPage></TfrxReport>"),
                            &error))
        << error.toStdString();
    ReportObject& page = *report.root().find(QStringLiteral("P"));
    {
        // The scope destroys this page widget before the maker is removed.
        DialogPageWidget w(report, page);
        for (const char* name : {"A", "B"}) {
            auto* label =
                qobject_cast<QLabel*>(w.widgetOf(*report.root().find(QString::fromLatin1(name))));
            ASSERT_TRUE(label) << name;
            EXPECT_EQ(label->text(), QStringLiteral("hecho por ") + QString::fromLatin1(name));
        }
    }
    // Once the base's maker is gone, the descendant also has none. Lookup goes through the
    // ancestors each time it is called.
    unregisterControlWidget(base.name);
    EXPECT_EQ(controlWidgetMaker(*registry.find(derived.name)), nullptr);
    {
        DialogPageWidget w(report, page);
        EXPECT_EQ(w.widgetOf(*report.root().find(QStringLiteral("B"))), nullptr);
    }
    // The registry is process-wide, so both classes are removed to leave it as it was for other
    // tests.
    registry.unregisterClass(derived.name);
    registry.unregisterClass(base.name);
}

} // namespace
