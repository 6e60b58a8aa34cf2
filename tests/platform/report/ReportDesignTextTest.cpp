// The design text and the object model under it: reading, writing, names in
// any case, what this version does not know, and the class registry.

#include "platform/report/ReportDesignText.h"

#include "ReportTestSupport.h"

using namespace qev::report;

namespace {

// Tests the report design reader and writer and the object model they build: readDesign turns text
// into a ReportObject tree, writeDesign turns it back, and the tests query it by name, through
// typed getters, by comparing trees, and through the class registry. kDesign gathers many cases in
// one design: escaped newlines, quotes and a less-than sign inside attributes, an attribute and a
// control that no class declares (the control with its own child), a control nested inside a group
// box, and a memo whose alignment, font style and color are stored as names. Every test that loads
// it reads it afresh, so no test sees another's edits.
const char* kDesign = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Name="Report" ScriptText="var n: Integer;&#10;begin&#10;  n := 1;&#10;end." Future="x &lt; y">
  <TfrxVariable Name="Titulo" Expression="'Flota'"/>
  <TfrxDialogPage Name="Dialogo" Caption="Parámetros" ClientWidth="320" ClientHeight="200" OnShow="DialogoShow">
    <TfrxButtonControl Name="btnOk" Caption="Aceptar" ModalResult="mrOk" Left="10" Top="150"/>
    <TfrxGroupBoxControl Name="Marco" Caption="Fechas">
      <TfrxEditControl Name="Edit1" Text="hola" OnChange="Edit1Change"/>
    </TfrxGroupBoxControl>
    <SomeFutureControl Name="Nuevo" Size="3"><Inner A="1"/></SomeFutureControl>
  </TfrxDialogPage>
  <TfrxReportPage Name="Page1" PaperWidth="297" Orientation="poLandscape">
    <TfrxMasterData Name="Master" DataSet="frxDSN_MasterData" Height="18.9" Top="40">
      <TfrxMemoView Name="Memo1" Text="[frxDSN_MasterData.&quot;TIXCOL_1&quot;]&#10;línea 2" Font.Style="3" Font.Name="Courier New" HAlign="haRight" Frame.Typ="15" Color="clRed"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)";

// Returns the root, or null when reading failed; the EXPECT only records the reader's message and
// does not stop the test, so each caller still asserts on the result before using it.
std::unique_ptr<ReportObject> load(const QString& text) {
    QString error;
    auto r = readDesign(text, &error);
    EXPECT_TRUE(r) << error.toStdString();
    return r;
}

TEST(ReportDesignText, ReadsObjectsPropertiesAndNestedControls) {
    auto r = load(QString::fromUtf8(kDesign));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->role(), Role::Report);
    EXPECT_EQ(r->text(QStringLiteral("ScriptText")),
              QStringLiteral("var n: Integer;\nbegin\n  n := 1;\nend."));

    // Lookup ignores case, so "memo1" finds Memo1, which sits two levels down, under Page1 and
    // Master.
    ReportObject* memo = r->find(QStringLiteral("memo1")); // any case
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->text(QStringLiteral("Text")),
              QStringLiteral("[frxDSN_MasterData.\"TIXCOL_1\"]\nlínea 2"));
    EXPECT_EQ(memo->value(QStringLiteral("font.style")).toInt(), 3);
    // The alignment name is kept as its position in the list: haRight reads back as 1, and in the
    // conversion cases further down "hacenter" gives 2.
    EXPECT_EQ(memo->value(QStringLiteral("HAlign")).toInt(), 1);
    // clRed comes back as 0x0000FF and clBlue as 0xFF0000 further down, so red sits in the lowest
    // byte of the stored color.
    EXPECT_EQ(memo->integer(QStringLiteral("Color")), 0x0000FF);
    EXPECT_EQ(memo->parent()->className(), QStringLiteral("TfrxMasterData"));
    EXPECT_DOUBLE_EQ(memo->parent()->number(QStringLiteral("Height")), 18.9);
    // The design gives no Width, so number falls back to the class's default of 100.
    EXPECT_DOUBLE_EQ(memo->number(QStringLiteral("Width")), 100.0); // the default

    ReportObject* edit = r->find(QStringLiteral("Edit1"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->parent()->name(), QStringLiteral("Marco"));
    // The walk up passes the group box Marco and stops at the first ancestor whose role is
    // DialogPage.
    EXPECT_EQ(edit->ancestorOfRole(Role::DialogPage)->name(), QStringLiteral("Dialogo"));
    EXPECT_EQ(r->find(QStringLiteral("btnOk"))->value(QStringLiteral("ModalResult")).toInt(), 1);
    EXPECT_EQ(r->find(QStringLiteral("Dialogo"))->text(QStringLiteral("OnShow")),
              QStringLiteral("DialogoShow"));
}

TEST(ReportDesignText, LoadSaveLoadGivesTheSameDesignAndKeepsWhatItDoesNotKnow) {
    auto first = load(QString::fromUtf8(kDesign));
    ASSERT_TRUE(first);
    // Saving, reading the saved text again and saving once more gives identical text, so the
    // writer's output is stable after a single pass.
    const QString saved = writeDesign(*first);
    auto second = load(saved);
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->sameAs(*second));
    EXPECT_EQ(writeDesign(*second), saved);

    // The unknown attribute, the unknown control with its own child, untouched.
    EXPECT_TRUE(saved.contains(QStringLiteral("Future=\"x &lt; y\""))) << saved.toStdString();
    // The unknown control survives as raw text in its parent's extraElements and never becomes an
    // object, which is why find cannot return it.
    const QStringList kept = second->find(QStringLiteral("Dialogo"))->extraElements;
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0], QStringLiteral("<SomeFutureControl Name=\"Nuevo\" Size=\"3\"><Inner "
                                      "A=\"1\"/></SomeFutureControl>"));
    EXPECT_EQ(second->find(QStringLiteral("Nuevo")), nullptr);
}

TEST(ReportDesignText, NamesAreReadInAnyCaseAndBadValuesAreKeptAsTheyStand) {
    // Element and attribute names in any mix of case resolve to the registered class and its
    // properties, and lowercase 'false' is read as a boolean.
    auto r = load(QStringLiteral("<tfrxREPORT><tfrxreportpage name='P'><TFRXMASTERDATA NAME='M' "
                                 "height='30' VISIBLE='false' Top='abc'/></tfrxreportpage>"
                                 "</tfrxREPORT>"));
    ASSERT_TRUE(r);
    ReportObject* band = r->find(QStringLiteral("m"));
    ASSERT_TRUE(band);
    EXPECT_EQ(band->classInfo().band, BandKind::MasterData);
    EXPECT_DOUBLE_EQ(band->number(QStringLiteral("Height")), 30.0);
    EXPECT_FALSE(band->flag(QStringLiteral("Visible")));
    // Top="abc" cannot be a number: it stays the default and is written back as read.
    EXPECT_DOUBLE_EQ(band->number(QStringLiteral("Top")), 0.0);
    // The bad value was kept as raw text and written back unchanged, even though number reports
    // the default.
    EXPECT_TRUE(writeDesign(*r).contains(QStringLiteral("Top=\"abc\"")));
}

TEST(ReportDesignText, TextThatIsNotADesignFailsWithAClearMessage) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "vacío"},
        {"   \n", "vacío"},
        // The reader's faults in Spanish, with the line and column where it stopped.
        {"hola", "XML no válido en la línea 1, columna 5: no tiene ningún elemento."},
        {"<TfrxReport><TfrxReportPage></TfrxReport>",
         "XML no válido en la línea 1, columna 31: una etiqueta de cierre no corresponde"},
        {"<TfrxReport>\n  <TfrxReportPage Name=x/>\n</TfrxReport>",
         "XML no válido en la línea 2, columna 24: un atributo está mal formado."},
        {"<TfrxReport Name=\"ñ\">\n  <TfrxMemoView/>\n  < \n</TfrxReport>",
         "XML no válido en la línea 3, columna 4: una etiqueta no se reconoce."},
        {"<MyRootNode><NodeName/></MyRootNode>", "«MyRootNode»"},
        {"<TfrxMemoView Name='x'/>", "no un informe"},
    };
    // Every case must fail, open with the shared prefix, and carry its own fragment, such as the
    // line and column of the XML fault or the name of the wrong root element.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        EXPECT_FALSE(readDesign(QString::fromUtf8(c.text), &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("El texto no es un diseño de informe")));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << error.toStdString();
    }
    // Nesting beyond any real design is refused, not recursed into.
    QString deep = QStringLiteral("<TfrxReport>");
    // A hundred nested panel controls, far deeper than any real design; the refusal must name the
    // levels.
    for (int i = 0; i < 100; ++i)
        deep += QStringLiteral("<TfrxPanelControl>");
    for (int i = 0; i < 100; ++i)
        deep += QStringLiteral("</TfrxPanelControl>");
    deep += QStringLiteral("</TfrxReport>");
    QString error;
    EXPECT_FALSE(readDesign(deep, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("niveles"))) << error.toStdString();
}

TEST(ReportObjectModel, PropertiesConvertByKindAndRefuseWhatDoesNotFit) {
    auto memo = ReportObject::create(QStringLiteral("TfrxMemoView"), QStringLiteral("M"));
    ASSERT_TRUE(memo);
    QString error;
    const struct {
        const char* property;
        QVariant value;
        bool ok;
        QVariant stored;
    } cases[] = {
        {"HAlign", QStringLiteral("hacenter"), true, 2},
        {"HAlign", 1, true, 1},
        {"HAlign", 9, false, 1},
        {"HAlign", QStringLiteral("middle"), false, 1},
        {"Font.Style", QStringLiteral("[fsBold, fsUnderline]"), true, 5},
        {"Font.Style", 64, false, 5},
        {"Left", QStringLiteral("12,5"), true, 12.5},
        {"Left", QStringLiteral("doce"), false, 12.5},
        {"WordWrap", QStringLiteral("False"), true, false},
        {"Font.Color", QStringLiteral("clBlue"), true, qlonglong(0xFF0000)},
        {"Visible", QStringLiteral("quizá"), false, true},
        {"Nope", 1, false, QVariant()},
    };
    // The cases run in order on the same memo, so a refused value leaves the last accepted one in
    // place: 9 after 1 leaves HAlign at 1, "doce" leaves Left at 12.5 after "12,5" was accepted
    // with a comma as the decimal mark, and the undeclared Nope stores nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(memo->setValue(QString::fromLatin1(c.property), c.value, &error), c.ok);
        EXPECT_EQ(memo->value(QString::fromLatin1(c.property)), c.stored);
    }
}

TEST(ReportObjectModel, CloneAndAssignCopyTheWholeSubtree) {
    auto r = load(QString::fromUtf8(kDesign));
    ASSERT_TRUE(r);
    // The clone is a deep copy: changing Text on the copy makes the trees differ, while the
    // original's Text still starts with "[".
    auto copy = r->clone();
    EXPECT_TRUE(copy->sameAs(*r));
    copy->find(QStringLiteral("Memo1"))->setValue(QStringLiteral("Text"), QStringLiteral("otro"));
    EXPECT_FALSE(copy->sameAs(*r));
    EXPECT_EQ(r->find(QStringLiteral("Memo1"))->text(QStringLiteral("Text")).left(1),
              QStringLiteral("["));

    // Undo of an edit: assign the copy taken before it.
    ReportObject* page = r->find(QStringLiteral("Page1"));
    auto before = page->clone();
    // Removing the master band empties the page; assign then restores the whole subtree from the
    // earlier clone, so Memo1 is found again under Master, under this page.
    page->takeChild(page->child(0));
    EXPECT_EQ(page->childCount(), 0);
    page->assign(*before);
    EXPECT_TRUE(page->sameAs(*before));
    EXPECT_EQ(r->find(QStringLiteral("Memo1"))->parent()->parent(), page);
}

TEST(ReportClassRegistry, HostClassesInheritAndComeBackFromTheirDesigns) {
    ClassInfo c;
    c.name = QStringLiteral("TfrxcxCheckBox");
    c.ancestor = QStringLiteral("TfrxDialogControl");
    c.category = QStringLiteral("Controles");
    c.icon = QImage(16, 16, QImage::Format_ARGB32);
    c.properties = {prop(QStringLiteral("Caption"), PropKind::Text),
                    prop(QStringLiteral("Checked"), PropKind::Boolean, false),
                    prop(QStringLiteral("OnChangeItemIndex"), PropKind::Event)};
    QString error;
    // The new class names TfrxDialogControl as its ancestor, so it takes the DialogControl role
    // and inherits that class's properties and events, such as Left and OnClick, alongside its
    // own.
    ASSERT_TRUE(ClassRegistry::instance().registerClass(c, &error)) << error.toStdString();
    const ClassInfo* info = ClassRegistry::instance().find(QStringLiteral("TFRXCXCHECKBOX"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->role, Role::DialogControl);
    EXPECT_TRUE(info->inherits(QStringLiteral("TfrxComponent")));
    EXPECT_GE(info->indexOf(QStringLiteral("left")), 0); // inherited
    EXPECT_TRUE(info->events().contains(QStringLiteral("OnClick")));
    EXPECT_TRUE(info->events().contains(QStringLiteral("OnChangeItemIndex")));
    EXPECT_FALSE(info->icon.isNull());

    auto r = load(QStringLiteral("<TfrxReport><TfrxDialogPage><TfrxcxCheckBox Name='c' "
                                 "Checked='True' Left='4'/></TfrxDialogPage></TfrxReport>"));
    ASSERT_TRUE(r);
    ReportObject* box = r->find(QStringLiteral("c"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->flag(QStringLiteral("Checked")));
    EXPECT_EQ(box->integer(QStringLiteral("Left")), 4);

    ClassInfo orphan;
    orphan.name = QStringLiteral("TOrphan");
    orphan.ancestor = QStringLiteral("TNoSuchBase");
    // A class whose ancestor is not registered is refused, and the error names that ancestor.
    EXPECT_FALSE(ClassRegistry::instance().registerClass(orphan, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("TNoSuchBase")));
    // Unregistering removes the class from lookup, but an object created earlier still reports the
    // class name it was made with.
    ClassRegistry::instance().unregisterClass(c.name);
    EXPECT_EQ(ClassRegistry::instance().find(c.name), nullptr);
    // The object made before keeps its class.
    EXPECT_EQ(box->className(), QStringLiteral("TfrxcxCheckBox"));
}

} // namespace
