// Message boxes, the input box and the choice window: the table of types,
// keys and results, answered by the scripted dialogs and by the real windows.

#include "tests/session/ModalDriver.h"
#include "tests/support/TestEnv.h"

#include "session/IDialogs.h"
#include "session/dTranslate.h"
#include "session/myMessageBoxes.h"
#include "session/vQEVTIXInputQueryRadioGroup.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// The real windows are the dialogs in use, as in the program.
class QtWindowsTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        // The real Qt windows become the current dialogs; TearDown sets none again so no later
        // test inherits them.
        UseQtDialogs();
    }
    void TearDown() override {
        SetDefaultDialogs(nullptr);
        qevtest::Test::TearDown();
    }
};

// What the user does with a box.
enum class UserAction { Press0, Press1, Press2, Esc, Enter, CloseBox };

// Gives the action's name for PrintTo, so a failing table row is reported by name.
const char* Name(UserAction action) {
    switch (action) {
    case UserAction::Press0:
        return "Press0";
    case UserAction::Press1:
        return "Press1";
    case UserAction::Press2:
        return "Press2";
    case UserAction::Esc:
        return "Esc";
    case UserAction::Enter:
        return "Enter";
    case UserAction::CloseBox:
        return "CloseBox";
    }
    // Reached only for a value outside the enum.
    return "?";
}

// Turns a user action into the answer the scripted dialogs replay; Esc and closing the box both
// become close(), so those two scripted runs cannot differ.
DialogAnswer AnswerFor(UserAction action) {
    switch (action) {
    case UserAction::Press0:
        return DialogAnswer::press(0);
    case UserAction::Press1:
        return DialogAnswer::press(1);
    case UserAction::Press2:
        return DialogAnswer::press(2);
    case UserAction::Enter:
        return DialogAnswer::enter();
    case UserAction::Esc:
    case UserAction::CloseBox:
        return DialogAnswer::close();
    }
    return DialogAnswer::close();
}

// Does the action on a real modal window.
void Perform(UserAction action, QWidget* modal) {
    // Buttons are found by the object names runtimeButton0, 1, 2 in the order shown; the ASSERT
    // only leaves this lambda, but a missing button still fails the test.
    auto press = [modal](int i) {
        auto* button = modal->findChild<QPushButton*>(QStringLiteral("runtimeButton%1").arg(i));
        ASSERT_NE(button, nullptr) << "no button " << i;
        button->click();
    };
    switch (action) {
    case UserAction::Press0:
        press(0);
        break;
    case UserAction::Press1:
        press(1);
        break;
    case UserAction::Press2:
        press(2);
        break;
    case UserAction::Esc:
        // KeyTarget sends the key to the focused widget inside the box, or to the box itself,
        // where a user's key press would land.
        QTest::keyClick(qevtest::KeyTarget(modal), Qt::Key_Escape);
        break;
    case UserAction::Enter:
        QTest::keyClick(qevtest::KeyTarget(modal), Qt::Key_Return);
        break;
    case UserAction::CloseBox:
        // close() stands for the title bar's close box.
        modal->close();
        break;
    }
}

// One row: a box type, what the user does and the result MyMessageBox must give.
struct BoxCase {
    int type;
    UserAction action;
    int expected;
};

// Lets gtest print a row, for {MB_YESNO, Esc, IDCANCEL} as "type 4 Esc -> 2".
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << "type " << c.type << " " << Name(c.action) << " -> " << c.expected;
}

// MB_OK answers IDOK whatever the user does; yes/no boxes give IDCANCEL on Esc or closing though
// they show no cancel button; Enter picks the first button, Yes.
const BoxCase kBoxCases[] = {
    {MB_OK, UserAction::Press0, IDOK},
    {MB_OK, UserAction::Esc, IDOK},
    {MB_OK, UserAction::Enter, IDOK},
    {MB_OK, UserAction::CloseBox, IDOK},
    {MB_YESNO, UserAction::Press0, IDYES},
    {MB_YESNO, UserAction::Press1, IDNO},
    {MB_YESNO, UserAction::Esc, IDCANCEL},
    {MB_YESNO, UserAction::CloseBox, IDCANCEL},
    {MB_YESNO, UserAction::Enter, IDYES},
    {MB_YESNOCANCEL, UserAction::Press0, IDYES},
    {MB_YESNOCANCEL, UserAction::Press1, IDNO},
    {MB_YESNOCANCEL, UserAction::Press2, IDCANCEL},
    {MB_YESNOCANCEL, UserAction::Esc, IDCANCEL},
    {MB_YESNOCANCEL, UserAction::Enter, IDYES},
};

// Captions in the order the buttons are shown; the scripted dialogs receive the same list as
// items.
QStringList ExpectedButtons(int type) {
    switch (type) {
    case MB_OK:
        return {"Aceptar"};
    case MB_YESNO:
        return {"Sí", "No"};
    case MB_YESNOCANCEL:
        return {"Sí", "No", "Cancelar"};
    }
    return {};
}

class MessageBoxTable : public QtWindowsTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTable, ScriptedDialogsAnswerAsTheTableSays) {
    const BoxCase c = GetParam();
    // Replaces the current dialogs for this scope and records every call; the one queued answer is
    // replayed.
    ScopedScriptedDialogs dialogs;
    dialogs.answers.push_back(AnswerFor(c.action));

    EXPECT_EQ(MyMessageBox("¿Seguro?", "Título", c.type), c.expected);

    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::MessageBox);
    EXPECT_EQ(dialogs.calls[0].text, "¿Seguro?");
    EXPECT_EQ(dialogs.calls[0].caption, "Título");
    EXPECT_EQ(dialogs.calls[0].type, c.type);
    // The box is described to the dialogs by its buttons' captions, not only by its type.
    EXPECT_EQ(dialogs.calls[0].items, ExpectedButtons(c.type));
}

TEST_P(MessageBoxTable, RealWindowAnswersAsTheTableSays) {
    const BoxCase c = GetParam();
    QStringList shownButtons;
    QString shownText;
    QString shownTitle;
    // Made before MyMessageBox, which blocks in the box's own event loop until the action closes
    // it.
    qevtest::ModalDriver driver([&](QWidget* modal) {
        shownTitle = modal->windowTitle();
        if (auto* label = modal->findChild<QLabel*>("cxlText"))
            shownText = label->text();
        // Counts buttons up from runtimeButton0 until a name is missing.
        for (int i = 0;; ++i) {
            auto* button = modal->findChild<QPushButton*>(QStringLiteral("runtimeButton%1").arg(i));
            if (!button)
                break;
            shownButtons << button->text();
        }
        Perform(c.action, modal);
    });

    const int result = MyMessageBox("¿Seguro?", "Título", c.type);

    // If no box ever showed, the other checks would say nothing.
    ASSERT_TRUE(driver.ran());
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(shownButtons, ExpectedButtons(c.type));
    EXPECT_EQ(shownText, "¿Seguro?");
    EXPECT_EQ(shownTitle, "Título");
}

// Each row of kBoxCases runs once scripted and once with the real window.
INSTANTIATE_TEST_SUITE_P(Types, MessageBoxTable, ::testing::ValuesIn(kBoxCases));

class MessageBoxTest : public QtWindowsTest {};

TEST_F(MessageBoxTest, TypesWithoutButtonsShowNothingAndGiveMinusOne) {
    // Types outside the three in the table.
    for (int type : {1, 2, 5, -1}) {
        {
            ScopedScriptedDialogs dialogs;
            // Queued so that, had the box asked the dialogs, the answer would have been used up.
            dialogs.answers.push_back(DialogAnswer::press(0));
            EXPECT_EQ(MyMessageBox("x", "y", type), -1) << type;
            EXPECT_TRUE(dialogs.calls.empty()) << type;
            // Still queued: the call returned before reaching the dialogs.
            EXPECT_EQ(dialogs.answers.size(), 1u) << type;
        }
        // The real implementation returns without any window (no event loop
        // runs, so a window would never close).
        EXPECT_EQ(MyMessageBox("x", "y", type), -1) << type;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(MessageBoxTest, ScriptedDialogsAnswerDirectResultsAndCloseWhenUnscripted) {
    ScopedScriptedDialogs dialogs;
    // The scripted result comes back as the box's result, whatever the type's buttons.
    dialogs.answers.push_back(DialogAnswer::messageResult(IDNO));
    EXPECT_EQ(MyMessageBox("a", "b", MB_YESNO), IDNO);
    // Nothing scripted: the box counts as closed.
    EXPECT_EQ(MyMessageBox("a", "b", MB_YESNO), IDCANCEL);
    // The unscripted call is recorded too.
    EXPECT_EQ(dialogs.calls.size(), 2u);
}

TEST_F(MessageBoxTest, ScopedScriptedDialogsPutThePreviousBack) {
    // The Qt dialogs the fixture installed.
    IDialogs* before = &CurrentDialogs();
    {
        ScopedScriptedDialogs outer;
        {
            ScopedScriptedDialogs inner;
            EXPECT_EQ(&CurrentDialogs(), &inner);
        }
        // Leaving a scope puts back exactly the dialogs that were current when it began, nested
        // scopes included.
        EXPECT_EQ(&CurrentDialogs(), &outer);
    }
    EXPECT_EQ(&CurrentDialogs(), before);
    EXPECT_NE(dynamic_cast<QtDialogs*>(before), nullptr);
    EXPECT_TRUE(before->canShow());
}

// Without dialogs set (a program that never set the Qt windows, a worker
// thread's view) nothing shows and every box answers as closed.
TEST(NoDialogs, NothingShowsAndEveryBoxCountsAsClosed) {
    // A plain TEST has no fixture, so it clears the dialogs itself.
    SetDefaultDialogs(nullptr);
    // CurrentDialogs() still returns an object with none set; that object only refuses to show.
    EXPECT_FALSE(CurrentDialogs().canShow());
    EXPECT_EQ(MyMessageBox(QStringLiteral("x"), QStringLiteral("y"), MB_YESNO), IDCANCEL);
    // A closed MB_OK box counts as IDOK, as in the table.
    EXPECT_EQ(MyMessageBox(QStringLiteral("x"), QStringLiteral("y"), MB_OK), IDOK);
    QString value = QStringLiteral("kept");
    EXPECT_FALSE(MyInputQuery(QStringLiteral("c"), QStringLiteral("p"), value));
    // A refused input query leaves the value as it was.
    EXPECT_EQ(value, QStringLiteral("kept"));
    ScopedScriptedDialogs scripted;
    // Scripted dialogs can show even when no default is set; the scope ends with the test and puts
    // the empty state back.
    EXPECT_TRUE(CurrentDialogs().canShow());
}

TEST_F(MessageBoxTest, AverageCharSizeIsTheLettersWidthOver52) {
    const QFont font(QStringLiteral("DejaVu Sans"), 10);
    const QFontMetrics metrics(font);
    const QSize size = GetAverageCharSize(font);
    // Integer division of the 52 letters' advance: a 390-pixel run gives width 7, any remainder
    // dropped.
    EXPECT_EQ(size.width(),
              metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") /
                  52);
    // The height is the font's line height, not an average.
    EXPECT_EQ(size.height(), metrics.height());
    EXPECT_GT(size.width(), 0);
}

// --- The input box -----------------------------------------------------------

class InputQueryTest : public QtWindowsTest {};

TEST_F(InputQueryTest, ScriptedInputKeepsTheValueUnlessConfirmedAndCutsAt255) {
    ScopedScriptedDialogs dialogs;
    // Replayed in order, one per call: closed, typed text, then Enter on the unchanged value.
    dialogs.answers = {DialogAnswer::close(), DialogAnswer::type(QString(300, 'x')),
                       DialogAnswer::enter()};
    QString value = "antes";
    EXPECT_FALSE(MyInputQuery("Título", "Nombre:", value));
    EXPECT_EQ(value, "antes");
    EXPECT_TRUE(MyInputQuery("Título", "Nombre:", value));
    // Three hundred typed characters come back cut to 255.
    EXPECT_EQ(value, QString(255, 'x'));
    value = "igual";
    EXPECT_TRUE(MyInputQuery("Título", "Nombre:", value));
    // Enter confirms the value as it stood, so the call succeeds without changing it.
    EXPECT_EQ(value, "igual");
    ASSERT_EQ(dialogs.calls.size(), 3u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::InputQuery);
    EXPECT_EQ(dialogs.calls[0].text, "Nombre:");
    // The record holds the value the first call passed in.
    EXPECT_EQ(dialogs.calls[0].value, "antes");
}

TEST_F(InputQueryTest, RealBoxRefusesTypingBeyond255AndReturnsTheText) {
    QString buttons;
    qevtest::ModalDriver driver([&](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->selectedText(), "abc"); // the value arrives selected
        edit->clear();
        // The line edit takes no more than 255 of the 300 clicks.
        QTest::keyClicks(edit, QString(300, 'z'));
        // Read before OK is clicked, while the box is still there.
        buttons = modal->findChild<QPushButton*>("okButton")->text() + "|" +
                  modal->findChild<QPushButton*>("cancelButton")->text();
        modal->findChild<QPushButton*>("okButton")->click();
    });
    QString value = "abc";
    EXPECT_TRUE(MyInputQuery("Título", "Escriba:", value));
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(value, QString(255, 'z'));
    // No process-wide Spanish texts here, as in the library.
    EXPECT_EQ(buttons, "OK|Cancel");
}

TEST_F(InputQueryTest, RealBoxClosedWithEscLeavesTheValue) {
    qevtest::ModalDriver driver([](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>();
        // The typed text must not reach value, since Esc cancels.
        QTest::keyClicks(edit, "otro");
        QTest::keyClick(qevtest::KeyTarget(modal), Qt::Key_Escape);
    });
    QString value = "abc";
    EXPECT_FALSE(MyInputQuery("Título", "Escriba:", value));
    ASSERT_TRUE(driver.ran());
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(value, "abc");
}

TEST_F(InputQueryTest, EnterConfirmsTheEditedText) {
    qevtest::ModalDriver driver([](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>();
        edit->setText("nuevo");
        // Return on the line edit itself confirms, as the OK button does.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QString value = "abc";
    EXPECT_TRUE(MyInputQuery("Título", "Escriba:", value));
    EXPECT_EQ(value, "nuevo");
}

TEST_F(InputQueryTest, ProgramButtonsReadOkAndCancelar) {
    // Loads the program's Spanish texts; only Cancel changes, OK reads the same.
    CreateDmTranslate();
    QString buttons;
    qevtest::ModalDriver driver([&](QWidget* modal) {
        buttons = modal->findChild<QPushButton*>("okButton")->text() + "|" +
                  modal->findChild<QPushButton*>("cancelButton")->text();
        modal->close();
    });
    QString value;
    EXPECT_FALSE(MyInputQuery("Título", "Escriba:", value));
    // Freed right after the call so later tests see the untranslated buttons again.
    FreeDmTranslate();
    EXPECT_EQ(buttons, "OK|Cancelar");
}

// --- The choice window ---------------------------------------------------------

class ChoiceWindowTest : public QtWindowsTest {};

struct RadioCase {
    int index;       // passed in
    int preselected; // option checked when the window shows
};

TEST_F(ChoiceWindowTest, RealRadioGroupPreselectsAndEnterConfirms) {
    const QStringList items = {"Uno", "Dos", "Tres"};
    // Indexes 0 and 2 are kept; 3 and 7 lie beyond the three options and the first is checked
    // instead; -1 leaves every option unchecked and comes back as -1.
    const RadioCase cases[] = {{0, 0}, {2, 2}, {3, 0}, {7, 0}, {-1, -1}};
    for (const RadioCase& c : cases) {
        // -2 is no value the checks expect, so a driver that never ran cannot pass.
        int checked = -2;
        qevtest::ModalDriver driver([&](QWidget* modal) {
            auto* window = qobject_cast<TfrmQEVTIXInpulQuieryRadioGroup*>(modal);
            ASSERT_NE(window, nullptr);
            checked = window->rgItemsGroup->checkedId();
            EXPECT_FALSE(window->rgItems->isHidden());
            EXPECT_FALSE(window->bbAccept->isHidden());
            EXPECT_EQ(window->bbAccept->text(), "&Aceptar");
            EXPECT_EQ(window->bbCancel->text(), "&Cancelar");
            // Enter confirms whatever is checked, so index comes back as the preselected option.
            QTest::keyClick(qevtest::KeyTarget(modal), Qt::Key_Return);
        });
        int index = c.index;
        EXPECT_TRUE(InputQueryRadioGroup("Elegir", "¿Cuál?", items, index)) << c.index;
        EXPECT_EQ(checked, c.preselected) << c.index;
        EXPECT_EQ(index, c.preselected) << c.index;
    }
}

TEST_F(ChoiceWindowTest, RealRadioGroupReturnsTheClickedOptionOrNothingOnEsc) {
    const QStringList items = {"Uno", "Dos", "Tres"};
    qevtest::ModalDriver pick([](QWidget* modal) {
        auto* window = qobject_cast<TfrmQEVTIXInpulQuieryRadioGroup*>(modal);
        // Button ids match the option indexes, so clicking button 1 and accepting returns 1.
        window->rgItemsGroup->button(1)->click();
        window->bbAccept->click();
    });
    int index = 0;
    EXPECT_TRUE(InputQueryRadioGroup("Elegir", "¿Cuál?", items, index));
    EXPECT_EQ(index, 1);

    // A new driver: the first has already run and never acts again.
    qevtest::ModalDriver escape([](QWidget* modal) {
        auto* window = qobject_cast<TfrmQEVTIXInpulQuieryRadioGroup*>(modal);
        window->rgItemsGroup->button(2)->click();
        // Esc discards the click on option 2 and leaves index as it was.
        QTest::keyClick(qevtest::KeyTarget(modal), Qt::Key_Escape);
    });
    index = 0;
    EXPECT_FALSE(InputQueryRadioGroup("Elegir", "¿Cuál?", items, index));
    EXPECT_EQ(index, 0);
}

TEST_F(ChoiceWindowTest, RealButtonsWindowShowsOnlyTheItemButtons) {
    const QStringList items = {"Primero", "Un botón bastante más largo", "3"};
    int widestMinimum = 0;
    int longText = 0;
    qevtest::ModalDriver driver([&](QWidget* modal) {
        auto* window = qobject_cast<TfrmQEVTIXInpulQuieryRadioGroup*>(modal);
        ASSERT_NE(window, nullptr);
        // In buttons mode only the item buttons show: no accept, cancel or radio group.
        EXPECT_TRUE(window->bbAccept->isHidden());
        EXPECT_TRUE(window->bbCancel->isHidden());
        EXPECT_TRUE(window->rgItems->isHidden());
        EXPECT_GE(window->width(), 450);
        EXPECT_GE(window->height(), 100);
        auto* second = window->findChild<QPushButton*>("runtimeButton1");
        // The second caption is the longest; its button's minimum width must be its text width
        // plus 20.
        widestMinimum = second->minimumWidth();
        longText = GetTextWidth(items[1], second->font());
        // Even the widest button ends inside the window.
        EXPECT_TRUE(second->geometry().right() < window->width());
        second->click();
    });
    int index = -1;
    EXPECT_TRUE(InputQueryButtons("Elegir", "¿Cuál?", items, index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(widestMinimum, longText + 20);
}

TEST_F(ChoiceWindowTest, LongMessageMakesTheWindowTaller) {
    // Built and filled without exec, so sizes are read straight away.
    TfrmQEVTIXInpulQuieryRadioGroup shortOne;
    shortOne.showButtons({"A"});
    shortOne.setMessage("Corto");
    TfrmQEVTIXInpulQuieryRadioGroup longOne;
    longOne.showButtons({"A"});
    QString text;
    for (int i = 0; i < 40; ++i)
        text += "Una línea de mensaje bastante larga. ";
    longOne.setMessage(text);
    // Forty sentences wrap to many lines and the window grows to fit them.
    EXPECT_GT(longOne.height(), shortOne.height());
    // Even a one-word message keeps the window at least 100 high.
    EXPECT_GE(shortOne.height(), 100);
}

TEST_F(ChoiceWindowTest, CarriageReturnsAndLineFeedsBreakTheMessageIntoLines) {
    const QString oneLine = "Error de cliente: sin respuesta ¿Reintentar?";
    TfrmQEVTIXInpulQuieryRadioGroup flat;
    flat.showButtons({"Sí", "No"});
    flat.setMessage(oneLine);
    // One line of text in the label's font, the unit for the height check below.
    const int lineHeight = flat.cxlText->fontMetrics().height();
    // Each line break form becomes \n: \r\n as one, a lone \r or \n as one each, and \n\r as two,
    // so "a\r\nb\rc\nd\n\re" shows as "a\nb\nc\nd\n\ne".
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Error de cliente: sin respuesta\r\r¿Reintentar?",
         "Error de cliente: sin respuesta\n\n¿Reintentar?"},
        {"Error de cliente: sin respuesta\n\n¿Reintentar?",
         "Error de cliente: sin respuesta\n\n¿Reintentar?"},
        {"Error de cliente: sin respuesta\r\n\r\n¿Reintentar?",
         "Error de cliente: sin respuesta\n\n¿Reintentar?"},
        {"a\r\nb\rc\nd\n\re", "a\nb\nc\nd\n\ne"},
    };
    for (const auto& c : cases) {
        TfrmQEVTIXInpulQuieryRadioGroup window;
        window.showButtons({"Sí", "No"});
        window.setMessage(QString::fromUtf8(c.text));
        EXPECT_EQ(window.cxlText->text(), QString::fromUtf8(c.shown)) << c.text;
        // Only the Error messages are compared with flat, which holds the same words on one line.
        if (QString::fromUtf8(c.text).startsWith("Error")) {
            // "¿Reintentar?" stands on a line of its own after a blank one.
            EXPECT_GE(window.cxlText->heightForWidth(400) - flat.cxlText->heightForWidth(400),
                      2 * lineHeight)
                << c.text;
        }
    }
    // A message is shown as it is written, not read as markup.
    TfrmQEVTIXInpulQuieryRadioGroup markup;
    markup.setMessage("<b>Fallo</b>");
    // Plain text, so the tags show as written.
    EXPECT_EQ(markup.cxlText->textFormat(), Qt::PlainText);
}

TEST_F(ChoiceWindowTest, RadioWindowGrowsWithItsOptions) {
    TfrmQEVTIXInpulQuieryRadioGroup few;
    few.showOptions({"a", "b"}, 0);
    TfrmQEVTIXInpulQuieryRadioGroup many;
    many.showOptions({"a", "b", "c", "d", "e", "f", "g", "h"}, 0);
    // Even two options give at least 130 in height.
    EXPECT_GE(few.height(), 130);
    // Six more options add at least 22 each.
    EXPECT_GE(many.height() - few.height(), 6 * 22);
}

TEST_F(ChoiceWindowTest, ScriptedChoicesRecordAndAnswer) {
    ScopedScriptedDialogs dialogs;
    dialogs.answers = {DialogAnswer::enter(), DialogAnswer::press(2), DialogAnswer::close(),
                       DialogAnswer::enter()};
    const QStringList items = {"a", "b", "c"};
    int index = 5;
    // Index 5 is out of range; Enter accepts the option shown checked.
    EXPECT_TRUE(InputQueryRadioGroup("t", "p", items, index));
    EXPECT_EQ(index, 0); // index beyond the options: the first stays selected
    EXPECT_TRUE(InputQueryButtons("t", "p", items, index));
    EXPECT_EQ(index, 2);
    index = 1;
    // A closed window keeps index at 1.
    EXPECT_FALSE(InputQueryButtons("t", "p", items, index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(InputQueryButtons("t", "p", items, index));
    EXPECT_EQ(index, 0); // Enter presses the first button
    ASSERT_EQ(dialogs.calls.size(), 4u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::RadioGroup);
    // The record keeps the index as passed in, before it was corrected.
    EXPECT_EQ(dialogs.calls[0].index, 5);
    EXPECT_EQ(dialogs.calls[1].kind, DialogCall::Kind::Buttons);
    // The button captions are recorded as given.
    EXPECT_EQ(dialogs.calls[1].items, items);
}

} // namespace
