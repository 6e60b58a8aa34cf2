// The pages the main window opens: the address of each action's and label's
// page, and the window handing the right one to the browser.

#include "tests/support/TestEnv.h"

#include "mainwindow/MainWindowRules.h"
#include "mainwindow/WebLinks.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "session/uMyRegistry.h"

#include <QAction>
#include <QLabel>
#include <QTest>

namespace {

class WebLinksTest : public qevtest::Test {};

const struct {
    const char* control;
    const char* address;
} kPages[] = {
    {"acHelp", "http://flota.example.es:8080/downloads/guias/qevtrak_guia_usuario.pdf"},
    {"acGOTOQEVTRAKWeb", "http://www.qevtrak.es"},
    {"lbVersion", "http://www.qevtrak.es"},
    {"acGOTOZAVEVEVU", "http://tienda.qevtrak.net"},
    {"lbFoot1", "http://www.qevtrak.net"},
    {"lbFoot2", "https://www.openstreetmap.org"},
    {"lbFoot3", "https://creativecommons.org/licenses/by-sa/2.0/"},
};

TEST_F(WebLinksTest, EachControlOpensItsPageWithTheStoredServerForTheGuide) {
    WriteReg(RegValues::ServerIP, QStringLiteral("flota.example.es:8080"));
    QStringList opened;
    const WebLinkOpener record = [&opened](const QString& link) {
        opened.append(link);
        return true;
    };
    for (const auto& page : kPages) {
        opened.clear();
        EXPECT_TRUE(OpenWebLinkOfControl(QLatin1String(page.control), record));
        EXPECT_EQ(opened, QStringList{QLatin1String(page.address)}) << page.control;
    }

    // Only those controls open a page.
    opened.clear();
    for (const char* other : {"acReports", "lbLegend", ""})
        EXPECT_FALSE(OpenWebLinkOfControl(QLatin1String(other), record)) << other;
    EXPECT_TRUE(opened.isEmpty());

    // No server stored: the guide's address has an empty host, as stored.
    WriteReg(RegValues::ServerIP, QString());
    EXPECT_TRUE(OpenWebLinkOfControl(QStringLiteral("acHelp"), record));
    EXPECT_EQ(opened, QStringList{"http:///downloads/guias/qevtrak_guia_usuario.pdf"});

    // A page the desktop cannot open is not reported; the caller learns it.
    EXPECT_FALSE(
        OpenWebLinkOfControl(QStringLiteral("lbFoot2"), [](const QString&) { return false; }));
}

TEST_F(WebLinksTest, TheWindowsActionsAndBottomBarLabelsOpenTheirPages) {
    WriteReg(RegValues::ServerIP, QStringLiteral("flota.example.es:8080"));
    RecordingMapPage page;
    TfMainQEVTRAK window({}, &page);
    QStringList opened;
    window.setLinkOpener([&opened](const QString& link) {
        opened.append(link);
        return true;
    });
    window.show();
    for (const auto& page : kPages) {
        opened.clear();
        const QString name = QLatin1String(page.control);
        if (auto* label = window.findChild<QLabel*>(name)) {
            EXPECT_TRUE(label->isVisible()) << page.control;
            EXPECT_FALSE(label->text().isEmpty()) << page.control;
            // Only the left button follows a link.
            QTest::mouseClick(label, Qt::RightButton);
            EXPECT_TRUE(opened.isEmpty()) << page.control;
            QTest::mouseClick(label, Qt::LeftButton);
        } else {
            auto* action = window.findChild<QAction*>(name);
            ASSERT_NE(action, nullptr) << page.control;
            // Always enabled, also before the map is ready.
            EXPECT_TRUE(action->isEnabled()) << page.control;
            action->trigger();
        }
        EXPECT_EQ(opened, QStringList{QLatin1String(page.address)}) << page.control;
    }
}

} // namespace
