// The report designer: placing, editing, undo, the script check pointing at
// the line, the function and data lists, saving through the host's callback,
// and the window over it (through fake boxes; no dialog opens).

#include "ReportTestSupport.h"

#include "platform/report/ReportViews.h"
#include "platform/report/vDesigner.h"
#include "platform/report/vDesignerCanvas.h"
#include "platform/report/vDesignerProps.h"
#include "platform/report/vDesignerScriptEditor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <optional>

using namespace qev::report;

namespace {

// A report page (10 mm margins) with a master band over DS at Top 20, and a
// dialog page holding a group box with a button inside.
const char* kDesign =
    "<TfrxReport ScriptText=\"begin&#10;end.\">"
    "<TfrxReportPage Name=\"Page1\">"
    "<TfrxMasterData Name=\"MasterData1\" Top=\"20\" Height=\"40\" DataSet=\"DS\"/>"
    "</TfrxReportPage>"
    "<TfrxDialogPage Name=\"DialogPage1\" Caption=\"Filtro\">"
    "<TfrxGroupBoxControl Name=\"Grupo\" Left=\"10\" Top=\"10\" Width=\"200\" Height=\"100\">"
    "<TfrxButtonControl Name=\"Aceptar\" Left=\"20\" Top=\"30\"/>"
    "</TfrxGroupBoxControl></TfrxDialogPage></TfrxReport>";

class Designer : public ::testing::Test {
protected:
    void SetUp() override {
        ds.addField(QStringLiteral("Matricula"));
        ds.addField(QStringLiteral("Km"), FieldType::Integer);
        report.addDataSet(QStringLiteral("DS"), &ds);
        report.declareFunction(
            QStringLiteral("function userHasPrivilege(aPrivilege: Integer): boolean"));
        QString error;
        ASSERT_TRUE(report.load(QString::fromUtf8(kDesign), &error)) << error.toStdString();
    }
    DesignerOptions options() {
        DesignerOptions o;
        o.save = [this](const QString& text) {
            saved << text;
            return acceptSave;
        };
        o.allowNewAndOpen = false;
        return o;
    }
    MemoryDataSet ds;
    Report report;
    QStringList saved;
    bool acceptSave = true;
};

const double kMargin = 10 * kPixelsPerMm; // the page's body starts here

// A left-button press, move or release at a point of the page on the canvas.
void sendMouse(DesignerCanvas& canvas, QEvent::Type type, QPointF pagePoint) {
    const QPointF at = canvas.toWidget(pagePoint);
    QMouseEvent e(type, at, canvas.mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas, &e);
}

} // namespace

TEST_F(Designer, AddsAnObjectEditsItCompilesTheScriptAndSavesThroughTheCallback) {
    DesignerModel m(report, options());
    ASSERT_EQ(m.currentPage()->name(), QStringLiteral("Page1"));

    // A text dropped inside the band goes into it, its corner on the grid.
    QString error;
    ReportObject* memo = m.addObject(QStringLiteral("TfrxMemoView"),
                                     QPointF(kMargin + 33, kMargin + 20 + 9), nullptr, &error);
    ASSERT_TRUE(memo) << error.toStdString();
    EXPECT_EQ(memo->parent()->name(), QStringLiteral("MasterData1"));
    EXPECT_EQ(memo->name(), QStringLiteral("Memo1"));
    EXPECT_EQ(memo->number(QStringLiteral("Left")), 32);
    EXPECT_EQ(memo->number(QStringLiteral("Top")), 8);
    EXPECT_EQ(m.selected(), memo);
    // Outside every band a text has nowhere to go.
    EXPECT_FALSE(
        m.addObject(QStringLiteral("TfrxMemoView"), QPointF(kMargin, 900), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Los objetos de informe van dentro de una banda."));

    // Property edits: from their design text, checked, with the reason when refused.
    const struct {
        const char* property;
        const char* text;
        bool ok;
        const char* error;
    } edits[] = {
        {"Text", "[DS.\"Km\"] km", true, ""},
        {"HAlign", "haCenter", true, ""},
        {"Width", "150,5", true, ""},
        {"WordWrap", "false", true, ""},
        {"Color", "clYellow", true, ""},
        {"Color", "amarillo", false,
         "Valor no válido para Color: «amarillo». Se espera un color (clRed, $0000FF o un "
         "número)."},
        {"HAlign", "centro", false,
         "Valor no válido para HAlign: «centro». Se espera uno de: haLeft, haRight, haCenter, "
         "haBlock."},
        {"Width", "ancho", false, "Valor no válido para Width: «ancho». Se espera un número."},
        {"Name", "MasterData1", false, "Ya existe un objeto llamado «MasterData1»."},
        {"Name", "1total", false,
         "«1total» no es un nombre válido: use letras, cifras y «_», sin empezar por una cifra."},
        {"Nada", "1", false, "Memo1 no tiene la propiedad Nada."},
        {"Name", "Total", true, ""},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.property + std::string(" = ") + e.text);
        error.clear();
        EXPECT_EQ(
            m.setProperty(memo, QString::fromUtf8(e.property), QString::fromUtf8(e.text), &error),
            e.ok);
        EXPECT_EQ(error, QString::fromUtf8(e.error));
    }
    EXPECT_EQ(memo->text(QStringLiteral("Text")), QStringLiteral("[DS.\"Km\"] km"));
    EXPECT_EQ(memo->value(QStringLiteral("HAlign")).toInt(), 2);
    EXPECT_EQ(memo->number(QStringLiteral("Width")), 150.5);
    EXPECT_FALSE(memo->flag(QStringLiteral("WordWrap")));
    EXPECT_EQ(memo->integer(QStringLiteral("Color")), 0x00FFFF);
    EXPECT_EQ(m.displayText(memo, memo->propertyIndex(QStringLiteral("Color"))),
              QStringLiteral("clYellow"));
    EXPECT_EQ(m.displayText(memo, memo->propertyIndex(QStringLiteral("Frame.Color"))),
              QStringLiteral("clBlack"));
    EXPECT_EQ(m.selected(), memo); // still selected under its new name

    // The script check knows the objects and the host's functions, and
    // points at the line of an error.
    EXPECT_FALSE(m.checkScript(QStringLiteral("begin\n  if userHasPrivilege(3) then\n"
                                              "    Total.Text := 'sí';\nend.")));
    const auto bad = m.checkScript(QStringLiteral("begin\n  Total.Text := 'a';\n"
                                                  "  Total.Text := ;\nend."));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->line, 3);
    EXPECT_TRUE(DesignerModel::checkMessage(bad).startsWith(QStringLiteral("Error en la línea 3")));
    EXPECT_TRUE(m.setScript(QStringLiteral("begin\n  Total.Text := 'a';\nend.")));

    // Saving hands the design text to the host; a refusal keeps the changes pending.
    EXPECT_TRUE(m.isModified());
    acceptSave = false;
    EXPECT_FALSE(m.save(&error));
    EXPECT_EQ(error, QStringLiteral("No se pudo guardar el diseño."));
    EXPECT_TRUE(m.isModified());
    acceptSave = true;
    ASSERT_TRUE(m.save());
    EXPECT_FALSE(m.isModified());
    ASSERT_EQ(saved.size(), 2);
    Report again;
    ASSERT_TRUE(again.load(saved.last()));
    const ReportObject* total = again.root().find(QStringLiteral("Total"));
    ASSERT_TRUE(total);
    EXPECT_EQ(total->parent()->name(), QStringLiteral("MasterData1"));
    EXPECT_EQ(total->text(QStringLiteral("Text")), QStringLiteral("[DS.\"Km\"] km"));
    EXPECT_EQ(again.root().text(QStringLiteral("ScriptText")),
              QStringLiteral("begin\n  Total.Text := 'a';\nend."));

    DesignerModel noHost(report);
    EXPECT_FALSE(noHost.save(&error));
}

TEST_F(Designer, UndoAndRedoRestoreEachStepAndADragIsOneStep) {
    DesignerModel m(report, options());
    QStringList states{report.save()};
    ReportObject* memo =
        m.addObject(QStringLiteral("TfrxMemoView"), QPointF(kMargin, kMargin + 24));
    ASSERT_TRUE(memo);
    states << report.save();
    // A drag: many moves, one step.
    m.beginGesture();
    for (int x = 1; x <= 10; ++x)
        m.setGeometry(memo, m.geometry(memo).translated(4, 0));
    m.endGesture();
    states << report.save();
    ASSERT_TRUE(m.setProperty(memo, QStringLiteral("Text"), QStringLiteral("hola")));
    states << report.save();
    ASSERT_TRUE(m.deleteObject(memo));
    states << report.save();
    EXPECT_FALSE(m.setProperty(m.selected(), QStringLiteral("Height"), QStringLiteral("x")));
    EXPECT_EQ(report.save(), states.last()); // a refused value is no step

    for (int i = int(states.size()) - 2; i >= 0; --i) {
        ASSERT_TRUE(m.undo());
        EXPECT_EQ(report.save(), states[i]) << "undo to state " << i;
    }
    EXPECT_FALSE(m.undo());
    ASSERT_TRUE(m.redo());
    ASSERT_TRUE(m.redo());
    EXPECT_EQ(report.save(), states[2]);
    // The selection follows the object by name into the restored design.
    m.select(m.root().find(QStringLiteral("Memo1")));
    ASSERT_TRUE(m.undo());
    ASSERT_TRUE(m.redo());
    EXPECT_EQ(m.selected(), m.root().find(QStringLiteral("Memo1")));
    EXPECT_EQ(m.selected()->number(QStringLiteral("Left")), 40);
    // A new change drops what could be redone.
    ASSERT_TRUE(m.undo());
    m.addPage(Role::DialogPage);
    EXPECT_FALSE(m.canRedo());
}

TEST_F(Designer, GeometryHitTestingAndThePlacesObjectsMayGo) {
    DesignerModel m(report, options());
    const ReportObject* band = m.root().find(QStringLiteral("MasterData1"));
    EXPECT_EQ(m.geometry(band), QRectF(kMargin, kMargin + 20, 190 * kPixelsPerMm, 40));
    // Bands move only up and down and keep their width; the only band of the
    // page stacks at its top.
    m.setGeometry(m.root().find(QStringLiteral("MasterData1")), QRectF(500, kMargin + 41, 10, 22));
    EXPECT_EQ(m.geometry(band), QRectF(kMargin, kMargin, 190 * kPixelsPerMm, 24));

    m.setCurrentPage(m.root().find(QStringLiteral("DialogPage1")));
    const ReportObject* button = m.root().find(QStringLiteral("Aceptar"));
    EXPECT_EQ(m.geometry(button), QRectF(30, 40, 75, 21)); // inside the group at 10, 10
    EXPECT_EQ(m.objectAt(QPointF(50, 50)), button);
    EXPECT_EQ(m.objectAt(QPointF(150, 90))->name(), QStringLiteral("Grupo"));
    EXPECT_EQ(m.objectAt(QPointF(350, 250)), nullptr);

    // A control dropped on the group goes into it, at the group's coordinates.
    ReportObject* check = m.addObject(QStringLiteral("TfrxCheckBoxControl"), QPointF(110, 85));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->parent()->name(), QStringLiteral("Grupo"));
    EXPECT_EQ(check->integer(QStringLiteral("Left")), 100);
    EXPECT_EQ(check->integer(QStringLiteral("Top")), 76);
    EXPECT_EQ(check->text(QStringLiteral("Caption")), QStringLiteral("CheckBox1"));

    QString error;
    EXPECT_FALSE(m.addObject(QStringLiteral("TfrxMasterData"), QPointF(), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Las bandas van en una página de informe."));
    EXPECT_FALSE(m.addObject(QStringLiteral("TfrxNoExiste"), QPointF(), nullptr, &error));

    // A dataset component finds (or makes) the data page.
    ReportObject* table = m.addObject(QStringLiteral("TfrxCustomTable"), QPointF());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->parent()->role(), Role::DialogPage);

    // The last page of its kind stays.
    m.setCurrentPage(m.root().find(QStringLiteral("Page1")));
    EXPECT_TRUE(m.deleteObject(m.root().find(QStringLiteral("DialogPage1"))));
    EXPECT_FALSE(m.deleteObject(m.root().find(QStringLiteral("Page1")), &error));
    EXPECT_EQ(error, QStringLiteral("El diseño debe conservar al menos una página."));
}

TEST_F(Designer, ValueListsPaletteFunctionsAndData) {
    // A control of the program with a dataset and a field of it.
    ClassInfo grid;
    grid.name = QStringLiteral("TqevDataGridTest");
    grid.ancestor = QStringLiteral("TfrxDialogControl");
    grid.category = QStringLiteral("Qevtrak");
    grid.description = QStringLiteral("Rejilla de prueba");
    grid.icon = QImage(16, 16, QImage::Format_ARGB32);
    grid.properties = {prop(QStringLiteral("DataSet"), PropKind::DataSet),
                       prop(QStringLiteral("DataField"), PropKind::Field)};
    ASSERT_TRUE(ClassRegistry::instance().registerClass(grid));

    DesignerModel m(report, options());
    m.setCurrentPage(m.root().find(QStringLiteral("DialogPage1")));
    ReportObject* g = m.addObject(QStringLiteral("TqevDataGridTest"), QPointF(250, 150));
    ASSERT_TRUE(g);
    ASSERT_TRUE(m.setScript(QStringLiteral("procedure AlPulsar(Sender: TfrxComponent);\nbegin\n"
                                           "end;\n\nprocedure alCambiar(Sender: TfrxComponent);\n"
                                           "begin end;\n\nbegin\nend.")));
    auto choices = [&](const ReportObject* o, const char* property) {
        return m.valueChoices(o, o->propertyIndex(QString::fromLatin1(property)));
    };
    EXPECT_EQ(choices(g, "DataField"), QStringList()); // no dataset chosen yet
    ASSERT_TRUE(m.setProperty(g, QStringLiteral("DataSet"), QStringLiteral("ds")));
    EXPECT_EQ(choices(g, "DataSet"), QStringList{QStringLiteral("DS")});
    EXPECT_EQ(choices(g, "DataField"),
              (QStringList{QStringLiteral("Matricula"), QStringLiteral("Km")}));
    EXPECT_EQ(choices(g, "OnClick"),
              (QStringList{QStringLiteral("AlPulsar"), QStringLiteral("alCambiar")}));
    EXPECT_EQ(choices(g, "Visible"),
              (QStringList{QStringLiteral("False"), QStringLiteral("True")}));
    const ReportObject* button = m.root().find(QStringLiteral("Aceptar"));
    EXPECT_EQ(choices(button, "ModalResult"), modalResultNames());
    EXPECT_EQ(choices(button, "Caption"), QStringList());

    // The palette of a page: its kinds of objects by category, the program's included.
    const auto dialog = DesignerModel::palette(Role::DialogPage);
    ASSERT_TRUE(dialog.contains(QStringLiteral("Qevtrak")));
    EXPECT_EQ(dialog[QStringLiteral("Qevtrak")].first()->name, QStringLiteral("TqevDataGridTest"));
    EXPECT_TRUE(dialog.contains(QStringLiteral("Controles de diálogo")));
    EXPECT_FALSE(dialog.contains(QStringLiteral("Bandas")));
    const auto page = DesignerModel::palette(Role::ReportPage);
    EXPECT_TRUE(page.contains(QStringLiteral("Bandas")) &&
                page.contains(QStringLiteral("Objetos")));
    EXPECT_FALSE(page.contains(QStringLiteral("Controles de diálogo")));
    for (const auto& list : page)
        for (const ClassInfo* c : list)
            EXPECT_FALSE(c->description.isEmpty()) << c->name.toStdString();

    // Functions the host adds to each engine are listed too.
    report.setEngineSetup([](qev::script::Engine& e) {
        e.addFunction(QStringLiteral("function Kilometros(Plate: string): Integer"),
                      QStringLiteral("Funciones de flota"), QStringLiteral("Km recorridos"),
                      [](qev::script::ValueList&) { return qev::script::Value(0); });
    });
    const auto functions = m.functionsByCategory();
    auto names = [&](const char* category) {
        QStringList out;
        for (const auto& f : functions.value(QString::fromUtf8(category)))
            out << f.name;
        return out;
    };
    EXPECT_TRUE(names("Funciones del programa").contains(QStringLiteral("userHasPrivilege")));
    EXPECT_TRUE(names("Funciones de conversión").contains(QStringLiteral("IntToStr")));
    EXPECT_EQ(names("Funciones de flota"), QStringList{QStringLiteral("Kilometros")});

    const auto data = m.dataSets();
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(data[0].name, QStringLiteral("DS"));
    EXPECT_EQ(data[0].fields, (QStringList{QStringLiteral("Matricula"), QStringLiteral("Km")}));
    EXPECT_TRUE(m.variables().contains(QStringLiteral("Page#")));
    ClassRegistry::instance().unregisterClass(grid.name);
}

namespace {

class FakeSeams : public DesignerSeams {
public:
    QStringList messages;
    int answer = 2;
    int asked = 0;
    void message(QWidget*, const QString& text, bool) override { messages << text; }
    int askSaveChanges(QWidget*) override {
        ++asked;
        return answer;
    }
    QString openFileName(QWidget*) override { return QString(); }
    QString saveFileName(QWidget*) override { return QString(); }
    QString picture;
    QString openPictureName(QWidget*) override { return picture; }
};

} // namespace

TEST_F(Designer, WindowEditsChecksTheScriptAtTheLineAndSavesThroughTheHost) {
    FakeSeams seams;
    DesignerWindow w(report, options(), nullptr, &seams);
    // The host said: no new design, no opening files.
    EXPECT_FALSE(w.action(QStringLiteral("acNew")));
    EXPECT_FALSE(w.action(QStringLiteral("acOpen")));
    ASSERT_TRUE(w.action(QStringLiteral("acSave")));
    EXPECT_FALSE(w.action(QStringLiteral("acUndo"))->isEnabled());

    // The object tree selects; the grid offers the enumeration's names.
    ReportObject* band = report.root().find(QStringLiteral("MasterData1"));
    for (QTreeWidgetItemIterator it(w.objectTree()); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).value<void*>() == band)
            w.objectTree()->setCurrentItem(*it);
    ASSERT_EQ(w.properties()->object(), band);
    const int row = w.properties()->rowOf(QStringLiteral("DataSet"));
    ASSERT_GE(row, 0);
    auto* box = qobject_cast<QComboBox*>(w.properties()->cellWidget(row, 1));
    ASSERT_TRUE(box);
    EXPECT_GE(box->findText(QStringLiteral("DS")), 0);
    EXPECT_FALSE(w.properties()->edit(QStringLiteral("Height"), QStringLiteral("alto")));
    EXPECT_EQ(seams.messages.size(), 1);
    EXPECT_TRUE(w.properties()->edit(QStringLiteral("Height"), QStringLiteral("60")));
    EXPECT_EQ(band->number(QStringLiteral("Height")), 60);
    EXPECT_TRUE(w.action(QStringLiteral("acUndo"))->isEnabled());

    // The script check marks the line of the error and puts the cursor there.
    w.showScript();
    w.scriptEditor()->setPlainText(QStringLiteral("begin\n  x := 1;\nend."));
    EXPECT_FALSE(w.checkScript());
    EXPECT_EQ(w.scriptEditor()->markedLine(), 2);
    EXPECT_EQ(w.scriptEditor()->textCursor().blockNumber(), 1);
    w.scriptEditor()->setPlainText(QStringLiteral("begin\n  MasterData1.Height := 80;\nend."));
    EXPECT_TRUE(w.checkScript());
    EXPECT_EQ(w.scriptEditor()->markedLine(), 0);

    // Saving hands the host the design with the script typed.
    w.action(QStringLiteral("acSave"))->trigger();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].contains(QStringLiteral("MasterData1.Height := 80;")));
    EXPECT_TRUE(saved[0].contains(QStringLiteral("Height=\"60\"")));

    // Undo goes back over the script, then over the edit; closing then asks,
    // and Cancel keeps the window open.
    w.undo();
    EXPECT_EQ(report.root().text(QStringLiteral("ScriptText")), QStringLiteral("begin\nend."));
    EXPECT_EQ(w.scriptEditor()->toPlainText(), QStringLiteral("begin\nend."));
    w.undo();
    EXPECT_EQ(report.root().find(QStringLiteral("MasterData1"))->number(QStringLiteral("Height")),
              40);
    w.show();
    EXPECT_FALSE(w.close());
    EXPECT_EQ(seams.asked, 1);
    seams.answer = 7;
    EXPECT_TRUE(w.close());
    EXPECT_EQ(saved.size(), 1);
}

TEST(ScriptHighlighter, ColoursEachKindOfToken) {
    QTextDocument doc;
    ScriptHighlighter h(&doc);
    doc.setPlainText(QStringLiteral("begin { a comment\n still } x := 'it''s' + 42; // note\n"
                                    "  if <DS.\"Km\"> < 3 then (* c *) Foo;\nend."));
    h.rehighlight(); // set on a document, the first pass waits for the event loop
    const struct {
        int line, column;
        ScriptHighlighter::Kind kind;
    } cases[] = {
        {1, 1, ScriptHighlighter::Kind::Keyword}, {1, 9, ScriptHighlighter::Kind::Comment},
        {2, 3, ScriptHighlighter::Kind::Comment}, {2, 11, ScriptHighlighter::Kind::Plain},
        {2, 16, ScriptHighlighter::Kind::String}, {2, 20, ScriptHighlighter::Kind::String},
        {2, 26, ScriptHighlighter::Kind::Number}, {2, 31, ScriptHighlighter::Kind::Comment},
        {3, 3, ScriptHighlighter::Kind::Keyword}, {3, 7, ScriptHighlighter::Kind::Variable},
        {3, 17, ScriptHighlighter::Kind::Plain},  {3, 26, ScriptHighlighter::Kind::Comment},
        {3, 34, ScriptHighlighter::Kind::Plain},  {4, 1, ScriptHighlighter::Kind::Keyword},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptHighlighter::kindAt(doc, c.line, c.column), c.kind)
            << "line " << c.line << " column " << c.column;
}

TEST_F(Designer, CanvasPlacesAndDragsWithTheMouseOneUndoStepPerDrag) {
    DesignerModel m(report, options());
    DesignerCanvas canvas(m);
    canvas.setZoom(2);
    auto mouse = [&](QEvent::Type type, QPointF pagePoint) { sendMouse(canvas, type, pagePoint); };
    canvas.setPlacing(QStringLiteral("TfrxShapeView"));
    mouse(QEvent::MouseButtonPress, QPointF(kMargin + 41, kMargin + 24));
    ReportObject* shape = m.root().find(QStringLiteral("Shape1"));
    ASSERT_TRUE(shape);
    EXPECT_TRUE(canvas.placing().isEmpty()); // back to selecting
    EXPECT_EQ(shape->number(QStringLiteral("Left")), 40);

    // Pressing inside it and dragging 30 page pixels right, 3 down: it follows on the grid.
    const QPointF grab = m.geometry(shape).center();
    mouse(QEvent::MouseButtonPress, grab);
    EXPECT_EQ(m.selected(), shape);
    mouse(QEvent::MouseMove, grab + QPointF(10, 1));
    mouse(QEvent::MouseMove, grab + QPointF(30, 3));
    mouse(QEvent::MouseButtonRelease, grab + QPointF(30, 3));
    EXPECT_EQ(shape->number(QStringLiteral("Left")), 72);
    EXPECT_EQ(shape->number(QStringLiteral("Top")), 8);
    // The bottom right handle resizes.
    const QPointF corner = m.geometry(shape).bottomRight();
    mouse(QEvent::MouseButtonPress, corner);
    mouse(QEvent::MouseMove, corner + QPointF(20, 8));
    mouse(QEvent::MouseButtonRelease, corner + QPointF(20, 8));
    EXPECT_EQ(shape->number(QStringLiteral("Width")), 120);
    EXPECT_EQ(shape->number(QStringLiteral("Height")), 28);

    ASSERT_TRUE(m.undo()); // the resize
    ASSERT_TRUE(m.undo()); // the whole drag
    shape = m.root().find(QStringLiteral("Shape1"));
    EXPECT_EQ(shape->number(QStringLiteral("Left")), 40);
    ASSERT_TRUE(m.undo()); // the placing
    EXPECT_FALSE(m.root().find(QStringLiteral("Shape1")));
}

TEST_F(Designer, APictureLoadsFromAnImageFileAndOnlyFromOne) {
    QTemporaryDir dir;
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(image.save(png));
    QFile text(dir.filePath(QStringLiteral("notas.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no soy una imagen");
    text.close();

    FakeSeams seams;
    DesignerWindow w(report, options(), nullptr, &seams);
    DesignerModel& m = w.model();
    ReportObject* picture =
        m.addObject(QStringLiteral("TfrxPictureView"), QPointF(kMargin + 8, kMargin + 24));
    ASSERT_TRUE(picture);
    w.properties()->showObject(picture);
    auto* load = w.properties()->findChild<QToolButton*>(QStringLiteral("loadPicture"));
    ASSERT_TRUE(load);
    seams.picture = png;
    load->click();
    QCoreApplication::processEvents();
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture->value(QStringLiteral("Picture")).toByteArray(), file.readAll());

    // Not an image, or no file: refused with the reason, the picture kept.
    QString error;
    EXPECT_FALSE(m.loadPicture(picture, QStringLiteral("Picture"), text.fileName(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no es una imagen"))) << error.toStdString();
    EXPECT_FALSE(m.loadPicture(picture, QStringLiteral("Picture"), dir.filePath("no.png"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("No se ha podido leer"))) << error.toStdString();
    EXPECT_FALSE(
        QImage::fromData(picture->value(QStringLiteral("Picture")).toByteArray()).isNull());

    // Loading was one step to undo; the grid's × removes it.
    ASSERT_TRUE(m.undo());
    picture = m.root().find(QStringLiteral("Picture1"));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->value(QStringLiteral("Picture")).toByteArray().isEmpty());
    ASSERT_TRUE(m.redo());
    picture = m.root().find(QStringLiteral("Picture1"));
    EXPECT_FALSE(picture->value(QStringLiteral("Picture")).toByteArray().isEmpty());
    w.properties()->showObject(picture);
    w.properties()->findChild<QToolButton*>(QStringLiteral("clearPicture"))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(picture->value(QStringLiteral("Picture")).toByteArray().isEmpty());
}

namespace {

// The bands of a page as "Name@Top" in running order.
QStringList stackOf(const DesignerModel& m) {
    QList<const ReportObject*> bands;
    for (const auto& c : m.currentPage()->children())
        if (c->role() == Role::Band)
            bands << c.get();
    std::stable_sort(bands.begin(), bands.end(), [](const auto* a, const auto* b) {
        return a->number(QStringLiteral("Top")) < b->number(QStringLiteral("Top"));
    });
    QStringList out;
    for (const ReportObject* b : bands)
        out << b->name() + QLatin1Char('@') + QString::number(b->number(QStringLiteral("Top")));
    return out;
}

// The page's body starts at kMargin; a band of the stack at Top t spans
// kMargin + t to kMargin + t + Height.
QPointF inStack(double y) {
    return QPointF(kMargin + 50, kMargin + y);
}

} // namespace

TEST_F(Designer, BandsStackInRunningOrderWhereTheyAreDroppedAndMoveWithTheirGroup) {
    report.clear();
    DesignerModel m(report, options());
    // A new design starts with a report page.
    ASSERT_TRUE(m.currentPage());
    EXPECT_EQ(m.currentPage()->role(), Role::ReportPage);
    EXPECT_FALSE(m.isModified());

    // Without a point: after the selected band; with none selected the
    // page's title and headers on top, others at the end.
    ASSERT_TRUE(m.addObject(QStringLiteral("TfrxMasterData"), std::nullopt));
    ASSERT_TRUE(m.addObject(QStringLiteral("TfrxPageFooter"), std::nullopt));
    m.select(nullptr);
    ASSERT_TRUE(m.addObject(QStringLiteral("TfrxReportTitle"), std::nullopt));
    for (const char* name : {"PageFooter1", "ReportTitle1", "MasterData1"})
        ASSERT_TRUE(m.setProperty(m.root().find(QString::fromLatin1(name)),
                                  QStringLiteral("Height"), QStringLiteral("20")));
    EXPECT_EQ(stackOf(m), (QStringList{"ReportTitle1@0", "MasterData1@32", "PageFooter1@64"}));

    // Dropped on the upper half of the master band: above it.
    m.select(nullptr);
    ReportObject* header = m.addObject(QStringLiteral("TfrxGroupHeader"), inStack(34));
    ASSERT_TRUE(header);
    EXPECT_EQ(m.selected(), header);
    EXPECT_EQ(stackOf(m), (QStringList{"ReportTitle1@0", "GroupHeader1@32", "MasterData1@64",
                                       "PageFooter1@96"}));
    // With the data band selected: a footer after it, a header right above it.
    m.select(m.root().find(QStringLiteral("MasterData1")));
    ASSERT_TRUE(m.addObject(QStringLiteral("TfrxGroupFooter"), std::nullopt));
    m.select(m.root().find(QStringLiteral("MasterData1")));
    ASSERT_TRUE(m.addObject(QStringLiteral("TfrxHeader"), std::nullopt));
    for (const char* name : {"GroupHeader1", "GroupFooter1", "Header1"})
        ASSERT_TRUE(m.setProperty(m.root().find(QString::fromLatin1(name)),
                                  QStringLiteral("Height"), QStringLiteral("20")));
    EXPECT_EQ(stackOf(m), (QStringList{"ReportTitle1@0", "GroupHeader1@32", "Header1@64",
                                       "MasterData1@96", "GroupFooter1@128", "PageFooter1@160"}));

    // Dragging the data band above the title takes its headers and footer along.
    ReportObject* master = m.root().find(QStringLiteral("MasterData1"));
    m.beginGesture();
    for (double y : {80.0, 40.0, 0.0})
        m.setGeometry(master, QRectF(inStack(y), QSizeF(10, 20)));
    m.endGesture();
    EXPECT_EQ(stackOf(m), (QStringList{"GroupHeader1@0", "Header1@32", "MasterData1@64",
                                       "GroupFooter1@96", "ReportTitle1@128", "PageFooter1@160"}));
    // A Top typed in does the same; a taller band pushes the others down.
    ASSERT_TRUE(m.setProperty(master, QStringLiteral("Top"), QStringLiteral("140")));
    ASSERT_TRUE(m.setProperty(m.root().find(QStringLiteral("ReportTitle1")),
                              QStringLiteral("Height"), QStringLiteral("44")));
    EXPECT_EQ(stackOf(m), (QStringList{"ReportTitle1@0", "GroupHeader1@56", "Header1@88",
                                       "MasterData1@120", "GroupFooter1@152", "PageFooter1@184"}));
    // A header alone moves alone; a deleted band leaves no gap.
    m.setGeometry(m.root().find(QStringLiteral("Header1")), QRectF(inStack(200), QSizeF(10, 20)));
    ASSERT_TRUE(m.deleteObject(m.root().find(QStringLiteral("Header1"))));
    EXPECT_EQ(stackOf(m), (QStringList{"ReportTitle1@0", "GroupHeader1@56", "MasterData1@88",
                                       "GroupFooter1@120", "PageFooter1@152"}));

    // The prepared report runs the bands in that order: title, group, rows, total.
    MemoryDataSet rows;
    rows.addField(QStringLiteral("Zona"));
    rows.addField(QStringLiteral("Km"), FieldType::Integer);
    for (const auto& [zone, km] : {std::pair{"Norte", 5}, {"Norte", 7}, {"Sur", 2}})
        rows.appendRecord({QString::fromLatin1(zone), km});
    report.addDataSet(QStringLiteral("R"), &rows);
    ASSERT_TRUE(m.setProperty(master, QStringLiteral("DataSet"), QStringLiteral("R")));
    QString error;
    EXPECT_FALSE(m.preview(&error)); // a group needs its condition
    EXPECT_EQ(error, QStringLiteral("La cabecera de grupo «GroupHeader1» no tiene condición: "
                                    "escriba en Condition el valor que forma los grupos."));
    header = m.root().find(QStringLiteral("GroupHeader1"));
    ASSERT_TRUE(m.setProperty(header, QStringLiteral("Condition"), QStringLiteral("R.\"Zona\"")));
    const struct {
        const char* band;
        const char* text;
    } texts[] = {{"ReportTitle1", "Kilómetros"},
                 {"GroupHeader1", "[R.\"Zona\"]"},
                 {"MasterData1", "[R.\"Km\"]"},
                 {"GroupFooter1", "Total [Sum(<R.\"Km\">, MasterData1)]"}};
    for (const auto& t : texts) {
        ReportObject* memo = m.addObject(
            QStringLiteral("TfrxMemoView"),
            m.geometry(m.root().find(QString::fromLatin1(t.band))).topLeft() + QPointF(1, 1));
        ASSERT_TRUE(memo) << t.band;
        EXPECT_EQ(memo->parent()->name(), QString::fromLatin1(t.band));
        ASSERT_TRUE(m.setProperty(memo, QStringLiteral("Text"), QString::fromUtf8(t.text)));
    }
    const auto pages = m.preview(&error);
    ASSERT_TRUE(pages) << error.toStdString();
    QStringList shown;
    for (const DisplayItem& it : pages->front().items)
        if (it.kind == DisplayItem::Text && !it.text.isEmpty())
            shown << it.text;
    EXPECT_EQ(shown,
              (QStringList{"Kilómetros", "Norte", "5", "7", "Total 12", "Sur", "2", "Total 2"}));
    report.removeDataSet(QStringLiteral("R"));
}

TEST_F(Designer, PreviewWithoutRecordsFromTheHostShowsASampleOfItsDatasetsWithTheirLinks) {
    // DS is empty, and so is DT, its detail by Matricula.
    MemoryDataSet dt;
    dt.addField(QStringLiteral("Clave"));
    dt.addField(QStringLiteral("Velocidad"), FieldType::Integer);
    dt.setMaster(&ds, {QStringLiteral("Clave")}, {QStringLiteral("Matricula")});
    report.addDataSet(QStringLiteral("DT"), &dt);
    ASSERT_TRUE(report.load(QStringLiteral(
        "<TfrxReport><TfrxReportPage Name=\"Page1\">"
        "<TfrxMasterData Name=\"MasterData1\" Top=\"0\" Height=\"20\" DataSet=\"DS\">"
        "<TfrxMemoView Name=\"M1\" Width=\"300\" Height=\"20\" "
        "Text=\"[DS.&quot;Matricula&quot;] [DS.&quot;Km&quot;] km\"/></TfrxMasterData>"
        "<TfrxDetailData Name=\"DetailData1\" Top=\"40\" Height=\"20\" DataSet=\"DT\">"
        "<TfrxMemoView Name=\"D1\" Width=\"300\" Height=\"20\" "
        "Text=\"- [DT.&quot;Clave&quot;] a [DT.&quot;Velocidad&quot;]\"/></TfrxDetailData>"
        "</TfrxReportPage></TfrxReport>")));
    DesignerModel m(report, options());
    const auto texts = [](const std::vector<PreparedPage>& pages) {
        QStringList out;
        for (const PreparedPage& page : pages)
            for (const DisplayItem& it : page.items)
                if (it.kind == DisplayItem::Text)
                    out << it.text;
        return out;
    };
    QString error;
    auto pages = m.preview(&error);
    ASSERT_TRUE(pages) << error.toStdString();
    EXPECT_TRUE(m.sampleShown());
    EXPECT_EQ(texts(*pages),
              (QStringList{"Matricula 1 1 km", "- Matricula 1 a 1", "- Matricula 1 a 2",
                           "Matricula 2 2 km", "- Matricula 2 a 3", "- Matricula 2 a 4",
                           "Matricula 3 3 km", "- Matricula 3 a 5", "- Matricula 3 a 6"}));
    // The host's sets are back, still empty.
    EXPECT_EQ(report.dataSet(QStringLiteral("DS")), &ds);
    EXPECT_EQ(report.dataSet(QStringLiteral("DT")), &dt);
    EXPECT_EQ(ds.recordCount(), 0);

    // With records of its own, the host's data shows as it is.
    ds.appendRecord({QStringLiteral("1234ABC"), 120});
    pages = m.preview(&error);
    ASSERT_TRUE(pages) << error.toStdString();
    EXPECT_FALSE(m.sampleShown());
    EXPECT_EQ(texts(*pages), (QStringList{"1234ABC 120 km"}));
    report.removeDataSet(QStringLiteral("DT"));
}

TEST_F(Designer, SelectsSeveralAlignsCopiesIntoAnotherDesignAndUndoesToTheSavedState) {
    DesignerModel m(report, options());
    const QString start = report.save();
    const QPointF band = m.geometry(m.root().find(QStringLiteral("MasterData1"))).topLeft();
    // Three texts in the band, of different sizes and places.
    const struct { double x, y, w; } places[] = {{8, 4, 60}, {100, 12, 80}, {300, 8, 40}};
    QList<ReportObject*> memos;
    for (const auto& p : places) {
        ReportObject* memo = m.addObject(QStringLiteral("TfrxMemoView"), band + QPointF(p.x, p.y));
        ASSERT_TRUE(memo);
        ASSERT_TRUE(m.setProperty(memo, QStringLiteral("Width"), QString::number(p.w)));
        memos << memo;
    }
    // The rubber band takes what it touches (not the band it starts in);
    // Shift-click takes one out.
    m.selectArea(QRectF(band + QPointF(0, 0), QSizeF(200, 30)));
    EXPECT_EQ(m.selection(), (QList<ReportObject*>{memos[0], memos[1]}));
    m.toggleSelected(memos[2]);
    m.toggleSelected(memos[1]);
    EXPECT_EQ(m.selection(), (QList<ReportObject*>{memos[0], memos[2]}));
    EXPECT_EQ(m.selected(), memos[2]);
    m.toggleSelected(memos[1]);

    // Alignment to the first one selected, each one undo step (undo puts
    // copies in place: the texts are looked up by name).
    auto column = [&](const char* property) {
        QList<double> out;
        for (const char* name : {"Memo1", "Memo2", "Memo3"})
            out << m.root().find(QString::fromLatin1(name))->number(QString::fromLatin1(property));
        return out;
    };
    ASSERT_TRUE(m.align(DesignerModel::Align::Top));
    EXPECT_EQ(column("Top"), (QList<double>{4, 4, 4}));
    ASSERT_TRUE(m.align(DesignerModel::Align::Right));
    EXPECT_EQ(column("Left"), (QList<double>{8, -12, 28}));
    ASSERT_TRUE(m.undo());
    ASSERT_TRUE(m.align(DesignerModel::Align::SameWidth));
    EXPECT_EQ(column("Width"), (QList<double>{60, 60, 60}));
    ASSERT_TRUE(m.align(DesignerModel::Align::SpaceAcross)); // from 8 to 360: gaps of 86
    EXPECT_EQ(column("Left"), (QList<double>{8, 154, 300}));
    ASSERT_TRUE(m.align(DesignerModel::Align::HorizontalCentres));
    EXPECT_EQ(column("Left"), (QList<double>{8, 8, 8}));
    m.select(m.root().find(QStringLiteral("Memo1")));
    EXPECT_FALSE(m.align(DesignerModel::Align::Left)); // one object: nothing to align to

    // Arrow keys: the grid step; Shift: the size.
    m.selectArea(QRectF(band, QSizeF(100, 30)));
    ASSERT_EQ(m.selection().size(), 3);
    m.moveSelection(QPointF(m.gridSize(), 0));
    m.resizeSelection(QSizeF(0, m.gridSize()));
    EXPECT_EQ(column("Left"), (QList<double>{12, 12, 12}));
    EXPECT_EQ(column("Height"), (QList<double>{24, 24, 24}));

    // Copy, and paste into another design opened later.
    ASSERT_TRUE(m.setProperty(m.root().find(QStringLiteral("Memo2")), QStringLiteral("Text"),
                              QStringLiteral("[DS.\"Km\"]")));
    m.selectArea(QRectF(band, QSizeF(100, 30)));
    ASSERT_TRUE(m.copy());
    Report other;
    ASSERT_TRUE(other.load(QStringLiteral("<TfrxReport><TfrxReportPage Name=\"Page1\">"
                                          "<TfrxMasterData Name=\"Memo2\" Height=\"30\"/>"
                                          "</TfrxReportPage></TfrxReport>")));
    {
        DesignerModel second(other, options());
        ASSERT_TRUE(second.canPaste());
        QString error;
        // Into the selected band; with none selected, the first one.
        ASSERT_TRUE(second.paste(&error)) << error.toStdString();
        const auto pasted = second.selection();
        ASSERT_EQ(pasted.size(), 3);
        QStringList names;
        for (const ReportObject* o : pasted) {
            EXPECT_EQ(o->parent()->name(), QStringLiteral("Memo2"));
            names << o->name();
        }
        EXPECT_EQ(names, (QStringList{"Memo1", "Memo3", "Memo4"})); // Memo2 is the band
        EXPECT_EQ(pasted[1]->text(QStringLiteral("Text")), QStringLiteral("[DS.\"Km\"]"));
        EXPECT_EQ(pasted[1]->number(QStringLiteral("Left")), 12);
        // Pasted again, a step aside: the place is taken.
        second.select(second.root().find(QStringLiteral("Memo1")));
        ASSERT_TRUE(second.paste(&error));
        EXPECT_EQ(second.selection()[1]->number(QStringLiteral("Left")), 20);
    }
    // Duplicate: beside the originals, with names of their own; cut takes them away.
    ASSERT_TRUE(m.duplicate());
    ASSERT_EQ(m.selection().size(), 3);
    EXPECT_EQ(m.selection()[0]->name(), QStringLiteral("Memo4"));
    EXPECT_EQ(m.selection()[0]->number(QStringLiteral("Left")), 20);
    ASSERT_TRUE(m.cut());
    EXPECT_FALSE(m.root().find(QStringLiteral("Memo4")));
    ASSERT_TRUE(m.paste());
    EXPECT_TRUE(m.root().find(QStringLiteral("Memo4")));

    // Saved, changed, and undone back to the saved design: no changes.
    ASSERT_TRUE(m.save());
    const QString savedText = saved.last();
    EXPECT_FALSE(m.isModified());
    m.moveSelection(QPointF(0, m.gridSize()));
    ASSERT_TRUE(m.setProperty(m.root().find(QStringLiteral("Memo1")), QStringLiteral("Text"),
                              QStringLiteral("x")));
    EXPECT_TRUE(m.isModified());
    ASSERT_TRUE(m.undo());
    ASSERT_TRUE(m.undo());
    EXPECT_FALSE(m.isModified());
    EXPECT_EQ(report.save(), savedText);
    while (m.undo()) {
    }
    EXPECT_EQ(report.save(), start);
    EXPECT_TRUE(m.isModified());
}

TEST_F(Designer, TheSamplePreviewTellsTheErrorsOfItsTextsOnceAsARealRunDoes) {
    class PreviewSeams : public FakeSeams {
    public:
        int previews = 0;
        void showPreview(QWidget*, std::vector<PreparedPage>, const QString&) override {
            ++previews;
        }
    } seams;
    // No record from the host: the sample's three records each print the text.
    ASSERT_TRUE(report.load(QStringLiteral(
        "<TfrxReport><TfrxReportPage Name=\"Page1\">"
        "<TfrxMasterData Name=\"MasterData1\" Top=\"0\" Height=\"20\" DataSet=\"DS\">"
        "<TfrxMemoView Name=\"M1\" Width=\"300\" Height=\"20\" "
        "Text=\"[DS.&quot;NoExiste&quot;]\"/></TfrxMasterData></TfrxReportPage></TfrxReport>")));
    QStringList hostErrors;
    report.setErrorHandler([&](const QString& m) { hostErrors << m; });
    DesignerWindow w(report, options(), nullptr, &seams);
    w.action(QStringLiteral("acPreview"))->trigger();
    EXPECT_EQ(seams.previews, 1);
    ASSERT_EQ(seams.messages.size(), 1) << seams.messages.join('|').toStdString();
    EXPECT_TRUE(seams.messages[0].startsWith(QStringLiteral("Error en el texto de M1")))
        << seams.messages[0].toStdString();
    EXPECT_TRUE(seams.messages[0].contains(QStringLiteral("NoExiste")));
    // The host's own handler is back, and was not told twice.
    EXPECT_TRUE(hostErrors.isEmpty());
    report.reportError(QStringLiteral("x"));
    EXPECT_EQ(hostErrors, QStringList{QStringLiteral("x")});
}

TEST_F(Designer, WindowPreviewsKeepsEscapeAndSelectsWhatWasPlaced) {
    class PreviewSeams : public FakeSeams {
    public:
        std::vector<PreparedPage> shown;
        QString title;
        void showPreview(QWidget*, std::vector<PreparedPage> pages, const QString& t) override {
            shown = std::move(pages);
            title = t;
        }
    } seams;
    ds.appendRecord({QStringLiteral("1234ABC"), 120});
    ds.appendRecord({QStringLiteral("5678DEF"), 80});
    DesignerWindow w(report, options(), nullptr, &seams);
    w.show();
    // Every entry of the palette has a picture and a Spanish hint.
    int entries = 0;
    for (QAction* a : w.palette()->actions()) {
        if (a->isSeparator())
            continue;
        ++entries;
        EXPECT_FALSE(a->icon().pixmap(24).toImage().isNull()) << a->text().toStdString();
        EXPECT_FALSE(a->toolTip().contains(QLatin1String("Tfrx"))) << a->toolTip().toStdString();
    }
    EXPECT_GT(entries, 15);

    // A field dragged from the data tree drops as a text bound to it, selected.
    QAbstractItemModel* tree = w.dataTree()->model();
    const QModelIndex sets = tree->index(0, 0), ds = tree->index(0, 0, sets);
    const QModelIndex matricula = tree->index(0, 0, ds);
    ASSERT_EQ(matricula.data().toString(), QStringLiteral("Matricula"));
    std::unique_ptr<QMimeData> drag(tree->mimeData({matricula}));
    ASSERT_TRUE(drag && drag->hasFormat(DesignerCanvas::fieldMimeType()));
    const QPointF dropAt = w.canvas()->toWidget(QPointF(kMargin + 10, kMargin + 24));
    QDragEnterEvent enter(dropAt.toPoint(), Qt::CopyAction, drag.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(w.canvas(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(dropAt, Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.canvas(), &drop);
    ReportObject* field = report.root().find(QStringLiteral("Memo1"));
    ASSERT_TRUE(field) << seams.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(field->parent()->name(), QStringLiteral("MasterData1"));
    EXPECT_EQ(field->text(QStringLiteral("Text")), QStringLiteral("[DS.\"Matricula\"]"));
    EXPECT_EQ(w.properties()->object(), field);
    // A text placed with the mouse is selected, in the grid and the status line too.
    w.canvas()->setPlacing(QStringLiteral("TfrxMemoView"));
    const QPointF at = w.canvas()->toWidget(QPointF(kMargin + 200, kMargin + 24));
    QMouseEvent press(QEvent::MouseButtonPress, at, w.canvas()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.canvas(), &press);
    ReportObject* placed = report.root().find(QStringLiteral("Memo2"));
    ASSERT_TRUE(placed);
    EXPECT_EQ(w.properties()->object(), placed);
    EXPECT_EQ(w.objectTree()->currentItem()->data(0, Qt::UserRole).value<void*>(), placed);
    ASSERT_TRUE(w.properties()->edit(QStringLiteral("Text"), QStringLiteral("[DS.\"Km\"] km")));
    // The status line follows the size as it changes.
    ASSERT_TRUE(w.properties()->edit(QStringLiteral("Width"), QStringLiteral("136")));
    EXPECT_TRUE(w.statusText().contains(QStringLiteral("136 × 20")))
        << w.statusText().toStdString();
    // The preview shows the data the host gave, and leaves the design unsaved.
    w.scriptEditor()->setPlainText(QStringLiteral("begin\n  MasterData1.Height := 80;\nend."));
    w.action(QStringLiteral("acPreview"))->trigger();
    EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(seams.shown.size(), 1u);
    QStringList texts;
    for (const DisplayItem& it : seams.shown[0].items)
        if (it.kind == DisplayItem::Text)
            texts << it.text;
    EXPECT_EQ(texts, (QStringList{"1234ABC", "120 km", "5678DEF", "80 km"}));
    // The preview window puts "Vista previa" before it.
    EXPECT_EQ(seams.title, QStringLiteral("Diseño en curso"));
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(report.root().find(QStringLiteral("MasterData1"))->number(QStringLiteral("Height")),
              40); // the script ran over a copy
    EXPECT_EQ(w.properties()->object(), report.root().find(QStringLiteral("Memo2")));

    // Its button shows at the window's first size.
    QAction* previewAction = w.action(QStringLiteral("acPreview"));
    QCoreApplication::processEvents();
    bool previewShown = false;
    for (QToolBar* bar : w.findChildren<QToolBar*>())
        if (QWidget* button = bar->widgetForAction(previewAction))
            previewShown = button->isVisible();
    EXPECT_TRUE(previewShown);

    // Escape does not close the window.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &escape);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(seams.asked, 0);
    // Arrow keys on the canvas move the selection by the grid.
    placed = report.root().find(QStringLiteral("Memo2"));
    const double left = placed->number(QStringLiteral("Left"));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(w.canvas(), &right);
    placed = report.root().find(QStringLiteral("Memo2"));
    EXPECT_EQ(placed->number(QStringLiteral("Left")), left + w.model().gridSize());
    seams.answer = 7;
    EXPECT_TRUE(w.close());
}

TEST_F(Designer, TheObjectTreeListsBandsInTheOrderTheyRun) {
    FakeSeams seams;
    DesignerWindow w(report, options(), nullptr, &seams);
    // A group header placed above the master band, after it in the design.
    const QPointF top =
        w.model().geometry(report.root().find(QStringLiteral("MasterData1"))).topLeft();
    ASSERT_TRUE(w.model().addObject(QStringLiteral("TfrxGroupHeader"), top));
    w.undo();
    w.redo(); // the tree anew
    QStringList listed;
    for (QTreeWidgetItemIterator it(w.objectTree()); *it; ++it)
        if ((*it)->parent() && (*it)->parent()->parent() &&
            (*it)->parent()->text(0).startsWith(QLatin1String("Page1")))
            listed << (*it)->text(0).section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(listed, (QStringList{"GroupHeader1", "MasterData1"}));
}

TEST_F(Designer, ATextPlacedLowInABandStaysInsideIt) {
    DesignerModel m(report, options());
    // MasterData1 is 40 high; a text is 20.
    const QPointF band = m.geometry(m.root().find(QStringLiteral("MasterData1"))).topLeft();
    for (const auto& [dropY, top] : {std::pair{8.0, 8.0}, {36.0, 20.0}, {39.0, 20.0}}) {
        ReportObject* memo = m.addObject(QStringLiteral("TfrxMemoView"), band + QPointF(8, dropY));
        ASSERT_TRUE(memo);
        EXPECT_EQ(memo->parent()->name(), QStringLiteral("MasterData1"));
        EXPECT_EQ(memo->number(QStringLiteral("Top")), top) << dropY;
    }
}

namespace {

// The designer's window with a text just placed on the master band, selected,
// and the cells of the property grid for it.
class DesignerGrid : public Designer {
protected:
    void SetUp() override {
        Designer::SetUp();
        window.emplace(report, options(), nullptr, &seams);
        memo = w().model().addObject(QStringLiteral("TfrxMemoView"),
                                     QPointF(kMargin + 10, kMargin + 24));
        ASSERT_TRUE(memo);
    }
    DesignerWindow& w() { return *window; }
    // The editor of a property of the object selected, in a grid built anew
    // (the grid is rebuilt after each edit); null when it has no row.
    QWidget* cell(const char* property) {
        QCoreApplication::processEvents();
        DesignerProps* grid = w().properties();
        grid->showObject(w().model().selected());
        const int row = grid->rowOf(QString::fromLatin1(property));
        return row < 0 ? nullptr : grid->cellWidget(row, 1);
    }
    QToolButton* button(const char* property, const char* name) {
        QWidget* c = cell(property);
        return c ? c->findChild<QToolButton*>(QString::fromLatin1(name)) : nullptr;
    }

    FakeSeams seams;
    std::optional<DesignerWindow> window;
    ReportObject* memo = nullptr;
};

} // namespace

TEST_F(DesignerGrid, TheTextEditorSpeaksSpanishAndItsTextGoesIntoTheObject) {
    QWidget* text = cell("Text");
    ASSERT_TRUE(text);
    auto* more = text->findChild<QToolButton*>();
    ASSERT_TRUE(more);
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QPushButton* b : box->findChildren<QPushButton*>())
            buttons << b->text().remove(QLatin1Char('&'));
        box->setTextValue(QStringLiteral("Total: [Count(MasterData1)]"));
        box->accept();
    });
    more->click();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Aceptar", "Cancelar"}));
    EXPECT_EQ(report.root().find(QStringLiteral("Memo1"))->text(QStringLiteral("Text")),
              QStringLiteral("Total: [Count(MasterData1)]"));
}

TEST_F(Designer, AListedValueLeftAsItWasChangesNothingAndKeepsItsListOpen) {
    // Opening the list of an editable box ends the editing of its text (the
    // list takes the focus): the box must stay, or the list closes at once.
    FakeSeams seams;
    DesignerWindow w(report, options(), nullptr, &seams);
    ReportObject* band = report.root().find(QStringLiteral("MasterData1"));
    w.model().select(band);
    w.properties()->showObject(band);
    const int row = w.properties()->rowOf(QStringLiteral("DataSet"));
    auto* box = qobject_cast<QComboBox*>(w.properties()->cellWidget(row, 1));
    ASSERT_TRUE(box && box->lineEdit());
    emit box->lineEdit()->editingFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.properties()->cellWidget(row, 1), box);
    EXPECT_FALSE(w.model().canUndo());
    EXPECT_FALSE(w.model().isModified());
}

TEST_F(DesignerGrid, EditsSetsAsCheckListsColoursWithThePickerAndFontsWithTheDialog) {
    DesignerProps* grid = w().properties();
    grid->setColorChooser([](QWidget*, const QColor&) { return QColor(0x12, 0x34, 0x56); });
    grid->setFontChooser([](QWidget*, const QFont&) -> std::optional<QFont> {
        QFont f(QStringLiteral("DejaVu Serif"), 14);
        f.setBold(true);
        f.setItalic(true);
        return f;
    });
    memo = w().model().selected();

    // A set: one check mark per member.
    QToolButton* members = button("Frame.Typ", "setMembers");
    ASSERT_TRUE(members && members->menu());
    QStringList names;
    for (QAction* a : members->menu()->actions())
        names << a->text();
    EXPECT_EQ(names, (QStringList{"ftLeft", "ftRight", "ftTop", "ftBottom"}));
    members->menu()->actions()[2]->setChecked(true);
    members = button("Frame.Typ", "setMembers");
    members->menu()->actions()[3]->setChecked(true);
    memo = w().model().selected();
    EXPECT_EQ(memo->integer(QStringLiteral("Frame.Typ")), 4 | 8);
    EXPECT_EQ(w().model().displayText(memo, memo->propertyIndex(QStringLiteral("Frame.Typ"))),
              QStringLiteral("[ftTop, ftBottom]"));
    members = button("Frame.Typ", "setMembers");
    EXPECT_TRUE(members->menu()->actions()[3]->isChecked());
    members->menu()->actions()[3]->setChecked(false);
    EXPECT_EQ(w().model().selected()->integer(QStringLiteral("Frame.Typ")), 4);

    // A colour: the named ones in the list, any other from the picker.
    auto* colours = qobject_cast<QComboBox*>(cell("Color")->findChild<QComboBox*>());
    ASSERT_TRUE(colours);
    EXPECT_GE(colours->findText(QStringLiteral("clRed")), 0);
    QToolButton* pick = button("Color", "chooseColor");
    ASSERT_TRUE(pick);
    pick->click();
    memo = w().model().selected();
    EXPECT_EQ(memo->integer(QStringLiteral("Color")), 0x563412); // blue, green, red
    EXPECT_EQ(designColor(memo->integer(QStringLiteral("Color"))), QColor(0x12, 0x34, 0x56));

    // A font: name, size and style at once, one undo step.
    QToolButton* font = button("Font.Name", "chooseFont");
    ASSERT_TRUE(font);
    font->click();
    memo = w().model().selected();
    EXPECT_EQ(memo->text(QStringLiteral("Font.Name")), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(memo->number(QStringLiteral("Font.Size")), 14);
    EXPECT_EQ(memo->integer(QStringLiteral("Font.Style")), 1 | 2);
    // Undo puts back a copy of the design: the object is found again by name.
    const QString name = memo->name();
    ASSERT_TRUE(w().model().undo());
    memo = report.root().find(name);
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->integer(QStringLiteral("Font.Style")), 0);
    EXPECT_EQ(memo->text(QStringLiteral("Font.Name")), QStringLiteral("Arial"));
    EXPECT_TRUE(seams.messages.isEmpty());
    seams.answer = 7;
}

TEST_F(DesignerGrid, ShowsABandsWidthAsItsPageGivesItAndKeepsItThere) {
    ReportObject* band = report.root().find(QStringLiteral("MasterData1"));
    w().model().select(band);
    // A4 less the two margins of 10 mm, in pixels.
    const QString pageBody = QStringLiteral("718.11");
    EXPECT_EQ(w().model().displayText(band, band->propertyIndex(QStringLiteral("Width"))),
              pageBody);
    QWidget* width = cell("Width");
    ASSERT_TRUE(width);
    auto* shown = width->findChild<QLineEdit*>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), pageBody);
    EXPECT_TRUE(shown->isReadOnly());
    // Typed in all the same: refused, nothing changes.
    const bool modified = w().model().isModified();
    QString error;
    EXPECT_FALSE(
        w().model().setProperty(band, QStringLiteral("Width"), QStringLiteral("100"), &error));
    EXPECT_EQ(error,
              QStringLiteral("Una banda ocupa el ancho de la página: su ancho no se cambia."));
    EXPECT_EQ(w().model().isModified(), modified);
    // A text's width is its own.
    w().model().select(memo);
    EXPECT_FALSE(cell("Width")->findChild<QLineEdit*>()->isReadOnly());
    seams.answer = 7;
}

TEST_F(DesignerGrid, TheEditCommandsActOnTheSelectionAndSayWhyWhenTheyCannot) {
    auto run = [&](const char* action) { w().action(QString::fromLatin1(action))->trigger(); };
    auto texts = [&] {
        QStringList names;
        for (ReportObject* o : report.root().descendants(false))
            if (o->className() == QLatin1String("TfrxMemoView"))
                names << o->name();
        return names;
    };
    run("acCopy");
    run("acPaste");
    EXPECT_EQ(texts(), (QStringList{"Memo1", "Memo2"}));
    EXPECT_EQ(w().model().selected()->name(), QStringLiteral("Memo2"));
    run("acDuplicate");
    EXPECT_EQ(texts(), (QStringList{"Memo1", "Memo2", "Memo3"}));
    run("acCut");
    EXPECT_EQ(texts(), (QStringList{"Memo1", "Memo2"}));
    w().model().select(report.root().find(QStringLiteral("Memo2")));
    run("acDelete");
    EXPECT_EQ(texts(), (QStringList{"Memo1"}));
    const qsizetype pages = w().model().pages().size();
    run("acNewReportPage");
    run("acNewDialogPage");
    EXPECT_EQ(w().model().pages().size(), pages + 2);
    EXPECT_TRUE(seams.messages.isEmpty());
    // With nothing selected, Delete takes the page shown; the last one stays.
    for (int n = 0; n < 10 && seams.messages.isEmpty(); ++n) {
        w().model().select(nullptr);
        run("acDelete");
    }
    EXPECT_EQ(w().model().pages().size(), 1);
    EXPECT_EQ(seams.messages,
              QStringList{QStringLiteral("El diseño debe conservar al menos una página.")});
    seams.answer = 7;
}

TEST_F(Designer, ABandDragsFromAnywhereOnItAndAnObjectDroppedOnAnotherBandGoesIntoIt) {
    DesignerModel m(report, options());
    DesignerCanvas canvas(m);
    ASSERT_TRUE(m.addObject(QStringLiteral("TfrxReportSummary"), std::nullopt)); // after the master
    ReportObject* master = m.root().find(QStringLiteral("MasterData1"));
    ReportObject* memo =
        m.addObject(QStringLiteral("TfrxMemoView"), m.geometry(master).topLeft() + QPointF(8, 8));
    ASSERT_TRUE(memo);
    ASSERT_TRUE(m.setProperty(memo, QStringLiteral("Width"), QStringLiteral("600")));
    auto mouse = [&](QEvent::Type type, QPointF pagePoint) { sendMouse(canvas, type, pagePoint); };
    // The master band selected, pressed on its text and dragged below the
    // summary: the band moves, not the text.
    m.select(master);
    const QPointF onText = m.geometry(memo).center();
    const QRectF summary = m.geometry(m.root().find(QStringLiteral("ReportSummary1")));
    mouse(QEvent::MouseButtonPress, onText);
    mouse(QEvent::MouseMove, onText + QPointF(0, 20));
    mouse(QEvent::MouseMove, QPointF(onText.x(), summary.bottom() + 30));
    mouse(QEvent::MouseButtonRelease, QPointF(onText.x(), summary.bottom() + 30));
    EXPECT_EQ(stackOf(m), (QStringList{"ReportSummary1@0", "MasterData1@32"}));
    EXPECT_EQ(m.root().find(QStringLiteral("Memo1"))->parent()->name(),
              QStringLiteral("MasterData1"));
    // A click on the text without moving selects it.
    memo = m.root().find(QStringLiteral("Memo1"));
    mouse(QEvent::MouseButtonPress, m.geometry(memo).center());
    mouse(QEvent::MouseButtonRelease, m.geometry(memo).center());
    EXPECT_EQ(m.selected(), memo);

    // Dragged up onto the summary, the text goes into it where it was let go.
    const QPointF grab = m.geometry(memo).topLeft() + QPointF(4, 4);
    const QPointF target =
        m.geometry(m.root().find(QStringLiteral("ReportSummary1"))).topLeft() + QPointF(40, 4);
    mouse(QEvent::MouseButtonPress, grab);
    mouse(QEvent::MouseMove, grab + QPointF(0, -10));
    mouse(QEvent::MouseMove, target + QPointF(4, 4));
    mouse(QEvent::MouseButtonRelease, target + QPointF(4, 4));
    memo = m.root().find(QStringLiteral("Memo1"));
    EXPECT_EQ(memo->parent()->name(), QStringLiteral("ReportSummary1"));
    EXPECT_EQ(memo->number(QStringLiteral("Left")), 40);
    EXPECT_EQ(memo->number(QStringLiteral("Top")), 4);
    // One step undoes the move and the change of band.
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(m.root().find(QStringLiteral("Memo1"))->parent()->name(),
              QStringLiteral("MasterData1"));
}

TEST(DesignerPreview, ADesignOfDialogPagesOnlyHasNothingToShow) {
    Report report;
    ASSERT_TRUE(report.load(QStringLiteral(
        "<TfrxReport><TfrxDialogPage Name=\"Filtro\" Caption=\"Filtro\"/></TfrxReport>")));
    DesignerModel m(report);
    QString error;
    EXPECT_FALSE(m.preview(&error));
    EXPECT_EQ(error, QStringLiteral("El diseño no tiene páginas de informe que mostrar."));
}
