// Spanish texts of Qt's standard dialogs, installed for the whole process.

#include "tests/session/ModalDriver.h"
#include "tests/support/TestEnv.h"

#include "session/dTranslate.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Frees the translator after each test, since it is installed for the whole process and would
// otherwise change the texts seen by the tests that follow.
class TranslateTest : public qevtest::Test {
protected:
    void TearDown() override {
        FreeDmTranslate();
        qevtest::Test::TearDown();
    }
};

// Builds a new box on each call, so the text comes from whatever translator is installed at that
// moment.
QString ButtonText(QDialogButtonBox::StandardButton which) {
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

TEST_F(TranslateTest, StandardButtonsReadSpanishOnlyWhileInstalled) {
    const struct {
        QDialogButtonBox::StandardButton button;
        const char* english;
        const char* spanish;
    } cases[] = {
        {QDialogButtonBox::Ok, "OK", "OK"},
        {QDialogButtonBox::Cancel, "Cancel", "Cancelar"},
        {QDialogButtonBox::Yes, "&Yes", "&Si"},
        {QDialogButtonBox::No, "&No", "&No"},
        {QDialogButtonBox::YesToAll, "Yes to &All", "Si &a todo"},
        {QDialogButtonBox::NoToAll, "N&o to All", "N&o a todo"},
        {QDialogButtonBox::Help, "Help", "Ayuda"},
        {QDialogButtonBox::Abort, "Abort", "Abortar"},
        {QDialogButtonBox::Retry, "Retry", "Reintentar"},
        {QDialogButtonBox::Ignore, "Ignore", "Ignorar"},
        {QDialogButtonBox::Close, "Close", "Cerrar"},
    };
    // Before installation, the buttons show Qt's English texts.
    for (const auto& c : cases)
        EXPECT_EQ(ButtonText(c.button), c.english);

    CreateDmTranslate();
    ASSERT_NE(dmTranslate, nullptr);
    // While installed, each standard button reads its Spanish text; OK and &No stay as they are.
    for (const auto& c : cases)
        EXPECT_EQ(ButtonText(c.button), QString::fromUtf8(c.spanish)) << c.english;

    FreeDmTranslate();
    // Freeing clears the global pointer as well as removing the translations.
    EXPECT_EQ(dmTranslate, nullptr);
    for (const auto& c : cases)
        EXPECT_EQ(ButtonText(c.button), c.english);
}

TEST_F(TranslateTest, QuestionBoxShowsSpanishButtons) {
    CreateDmTranslate();
    QStringList texts;
    qevtest::ModalDriver driver([&](QWidget* modal) {
        for (QPushButton* button : modal->findChildren<QPushButton*>())
            texts << button->text();
        modal->close();
    });
    // The driver's callback collects every button's text from the modal box and then closes it, so
    // this call returns.
    QMessageBox::question(nullptr, "Pregunta", "¿Seguir?",
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    ASSERT_TRUE(driver.ran());
    // Sorted, so the check does not depend on the order in which the box lays out its buttons.
    texts.sort();
    EXPECT_EQ(texts, QStringList({"&No", "&Si", "Cancelar"}));
}

TEST_F(TranslateTest, TableTextsAndOnlyQtContexts) {
    const struct {
        const char* source;
        const char* shown;
    } table[] = {
        {"Warning", "Advertencia"},
        {"Error", "Error"},
        {"Information", "Información"},
        {"Confirm", "Confirmar"},
        {"&Help", "&Ayuda"},
        {"No help available", "No hay ayuda disponible"},
        {"&Abort", "&Abortar"},
        {"&Retry", "&Reintentar"},
        {"&Ignore", "&Ignorar"},
        {"&All", "&Todo"},
    };
    TdmTranslate translator;
    for (const auto& row : table) {
        EXPECT_EQ(SpanishStandardText(row.source), QString::fromUtf8(row.shown)) << row.source;
        // The same table answers both through the plain lookup and through the translator under
        // the QMessageBox context.
        EXPECT_EQ(translator.translate("QMessageBox", row.source), QString::fromUtf8(row.shown));
    }
    // Texts of the system's own contexts, and unknown texts, are left alone.
    EXPECT_TRUE(translator.translate("vLogin", "Cancel").isNull());
    // A null result means no translation, so Qt keeps its own text; this holds for a context that
    // is not Qt's, for no context, and for an unknown text in a Qt context.
    EXPECT_TRUE(translator.translate(nullptr, "Cancel").isNull());
    EXPECT_TRUE(translator.translate("QPlatformTheme", "Whatever").isNull());
}

TEST_F(TranslateTest, HookedTextReplacesAStandardText) {
    CreateDmTranslate();
    HookResourceString("Cancel", "Anular");
    // A hooked text replaces the table's Spanish text, and hooking again replaces it once more.
    EXPECT_EQ(ButtonText(QDialogButtonBox::Cancel), "Anular");
    HookResourceString("Cancel", "Cancelar");
    EXPECT_EQ(ButtonText(QDialogButtonBox::Cancel), "Cancelar");
}

} // namespace
