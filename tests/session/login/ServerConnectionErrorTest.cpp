// The connection-error dialog: its lists, its choices and the help window.

#include "session/vServerConnectionError.h"
#include "tests/session/ModalDriver.h"

#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Looks a combo box up by object name below the dialog; the tests dereference the result, so a
// renamed widget fails as a null pointer.
QComboBox* list(QWidget* dialog, const char* name) {
    return dialog->findChild<QComboBox*>(QString::fromLatin1(name));
}
QPushButton* button(QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

TEST(TfServerConnectionError, AddServerAddressAddsNewAddressesOnly) {
    TfServerConnectionError dialog;
    QComboBox* servers = list(&dialog, "cbServersList");
    ASSERT_NE(servers, nullptr);
    const struct {
        const char* added;
        int count;
        const char* text;
    } steps[] = {{"10.0.0.1", 1, "10.0.0.1"},
                 {"10.0.0.2:81", 2, "10.0.0.2:81"},
                 {"10.0.0.1", 2, "10.0.0.2:81"},
                 {"", 2, "10.0.0.2:81"}};
    // The address is streamed with each check, so a failure names the step it came from.
    for (const auto& step : steps) {
        dialog.AddServerAddress(QString::fromLatin1(step.added));
        EXPECT_EQ(servers->count(), step.count) << step.added;
        EXPECT_EQ(dialog.GetServerAddress(), QString::fromLatin1(step.text)) << step.added;
    }
}

TEST(TfServerConnectionError, IdentifierIsOfferedButNotTyped) {
    TfServerConnectionError dialog;
    // The identifier is added to the cbDNS list, but the edit text stays empty, so
    // GetInstallationId gives an empty string.
    dialog.AddInstallationId(QStringLiteral("ACME"));
    EXPECT_EQ(list(&dialog, "cbDNS")->itemText(0), QStringLiteral("ACME"));
    EXPECT_EQ(dialog.GetInstallationId(), QString());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Error de conexión"));
    // Pins the dialog's fixed size in pixels.
    EXPECT_EQ(dialog.size(), QSize(441, 376));
}

// One way to end the dialog, with the result code that ask must report for it.
struct ChoiceCase {
    const char* name;
    std::function<void(QWidget*)> act;
    int result;
};

class DialogChoice : public qevtest::Test, public ::testing::WithParamInterface<ChoiceCase> {};

// Before each action the driver types into both edit boxes. Every case, cancels included, must
// therefore give back the typed address and identifier.
TEST_P(DialogChoice, GivesItsResultAndTheTypedTexts) {
    const ChoiceCase& c = GetParam();
    ServerConnectionErrorDialog asker(nullptr);
    // The callback gets the modal dialog that ask shows. It types into both boxes and then runs
    // the case's action, which must end the dialog.
    qevtest::ModalDriver driver([&c](QWidget* modal) {
        list(modal, "cbServersList")->setEditText(QStringLiteral("192.168.0.9"));
        list(modal, "cbDNS")->setEditText(QStringLiteral("ACME"));
        c.act(modal);
    });
    const ConnectionErrorChoice choice =
        asker.ask({QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")}, {});
    // Checked first: if the callback never ran, the choice fields say nothing about the dialog.
    ASSERT_TRUE(driver.ran());
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(choice.result, c.result);
    EXPECT_EQ(choice.serverAddress, QStringLiteral("192.168.0.9"));
    EXPECT_EQ(choice.installationId, QStringLiteral("ACME"));
}

INSTANTIATE_TEST_SUITE_P(
    ServerConnectionError, DialogChoice,
    ::testing::Values(
        ChoiceCase{"AddressButton", [](QWidget* d) { button(d, "btnConnectIP")->click(); }, 1},
        ChoiceCase{"EnterInAddress",
                   [](QWidget* d) {
                       // Return in the address box's line edit must end the dialog with the same
                       // result as the address button, 1.
                       QTest::keyClick(list(d, "cbServersList")->lineEdit(), Qt::Key_Return);
                   },
                   1},
        ChoiceCase{"IdentifierButton", [](QWidget* d) { button(d, "btnConnectDNS")->click(); }, 6},
        ChoiceCase{
            "EnterInIdentifier",
            [](QWidget* d) { QTest::keyClick(list(d, "cbDNS")->lineEdit(), Qt::Key_Return); }, 6},
        ChoiceCase{"CancelButton", [](QWidget* d) { button(d, "btnCancel")->click(); }, 2},
        ChoiceCase{"Escape", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, 2},
        ChoiceCase{"CloseBox", [](QWidget* d) { d->close(); }, 2}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// The offered list has a duplicate and an empty entry. The dialog keeps each address once, in
// first-seen order, and selects the last one.
TEST(ServerConnectionErrorDialog, LastOfferedAddressIsSelected) {
    ServerConnectionErrorDialog asker(nullptr);
    QStringList offered;
    qevtest::ModalDriver driver([&](QWidget* modal) {
        QComboBox* servers = list(modal, "cbServersList");
        for (int i = 0; i < servers->count(); ++i)
            offered << servers->itemText(i);
        button(modal, "btnCancel")->click();
    });
    const ConnectionErrorChoice choice =
        asker.ask({QStringLiteral("10.0.0.1"), QString(), QStringLiteral("10.0.0.1"),
                   QStringLiteral("10.0.0.2")},
                  QStringLiteral("ACME"));
    EXPECT_EQ(offered, (QStringList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(choice.serverAddress, QStringLiteral("10.0.0.2"));
    // The offered identifier goes to the list only, so the cancelled choice carries no identifier.
    EXPECT_EQ(choice.installationId, QString());
}

// The outer driver answers the dialog, and the inner one answers the help window that btnHelp
// opens from inside it.
TEST(TfServerConnectionError, HelpOpensAndClosesWithEscape) {
    TfServerConnectionError dialog;
    EXPECT_EQ(button(&dialog, "btnHelp")->toolTip(),
              QStringLiteral("¿Dónde localizar el identificador de su instalación?"));
    QString helpName, helpText;
    bool closeText = false, textWhole = false, pictureShown = false;
    std::unique_ptr<qevtest::ModalDriver> help;
    qevtest::ModalDriver driver([&](QWidget* modal) {
        // The help driver is armed before the click, because the click only returns once the help
        // window has closed.
        help = std::make_unique<qevtest::ModalDriver>([&](QWidget* helpWindow) {
            helpName = helpWindow->objectName();
            for (QLabel* label : helpWindow->findChildren<QLabel*>())
                helpText += label->text();
            closeText = button(helpWindow, "btnClose")->text() == QStringLiteral("Cerrar");
            // The three lines show whole inside the window, above the example
            // picture, which is shipped in the icons folder.
            const auto* text = helpWindow->findChild<QLabel*>("laHelpText");
            const auto* picture = helpWindow->findChild<QLabel*>("imgExample");
            // The label counts as whole when its height fits its text wrapped at its own width and
            // its right edge stays more than 10 px inside the window.
            textWhole = text && text->height() >= text->heightForWidth(text->width()) &&
                        text->geometry().right() < helpWindow->width() - 10;
            // The picture must hold a pixmap, start below the text and end more than 35 px above
            // the window's bottom edge.
            pictureShown = picture && !picture->pixmap().isNull() && text &&
                           picture->geometry().top() > text->geometry().bottom() &&
                           picture->geometry().bottom() < helpWindow->height() - 35;
            QTest::keyClick(helpWindow, Qt::Key_Escape);
        });
        button(modal, "btnHelp")->click(); // returns when the help window has closed
        button(modal, "btnCancel")->click();
    });
    // Reached through btnCancel after the help window has closed.
    EXPECT_EQ(dialog.exec(), 2);
    EXPECT_FALSE(driver.timedOut());
    ASSERT_TRUE(help && help->ran());
    EXPECT_FALSE(help->timedOut());
    EXPECT_EQ(helpName, QStringLiteral("InstallationIdHelp"));
    EXPECT_TRUE(closeText);
    EXPECT_TRUE(textWhole);
    EXPECT_TRUE(pictureShown);
    // value(1) gives an empty string when the text has fewer than two lines, so a short text fails
    // the check instead of crashing.
    EXPECT_EQ(helpText.split(QLatin1Char('\n')).value(1),
              QStringLiteral(
                  "\"descargar aplicación de puesto de trabajo\" que se encuentra en la página "
                  "principal de la web de su servidor."));
}

} // namespace
