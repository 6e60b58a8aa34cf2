// Feedback and sharing: the support service's call, its retries and thanks,
// against the stand-in's support page; the share links.

#include "tests/standin/StartStandin.h"
#include "tests/support/TestEnv.h"

#include "mainwindow/WSUserReportLog.h"
#include "mainwindow/uMapSettings.h"
#include "mainwindow/uUserReport.h"
#include "mainwindow/vUserReport.h"
#include "session/IDialogs.h"
#include "session/uLoginFlow.h"
#include "standin/StandinServer.h"
#include "webservice/uGPSWS.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QXmlStreamReader>

#include <memory>

namespace {

// The names of the call element's children, in order.
QStringList CallChildren(const QByteArray& envelope) {
    // Walks the envelope token by token, keeping a depth count of open elements.
    QXmlStreamReader xml(envelope);
    QStringList names;
    // The depth includes the element just opened: the envelope is 1, the body 2, `SendLogFile` 3
    // and its parameters 4.
    int depth = 0;
    bool inCall = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Besides marking the call, the test checks that the call element carries the
            // service's namespace.
            if (xml.name() == QLatin1String("SendLogFile")) {
                inCall = true;
                EXPECT_EQ(xml.namespaceUri(), QLatin1String(WSUserReportLog::kNamespace));
            } else if (inCall && depth == 4) {
                names << xml.name().toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return names;
}

TEST(UserReportTest, TheCallHoldsTheNineParametersInOrder) {
    WSUserReportLog::SendLogFileRequest r;
    // The comment holds markup, an ampersand and control character 1, so the envelope's escaping
    // and filtering are exercised.
    r.UserComment = QStringLiteral("No se ve <el> mapa & \x01 ya");
    r.ReportType = WSUserReportLog::UserReportType::URTSuggestion;
    const QByteArray envelope = WSUserReportLog::SendLogFileEnvelope(r);
    EXPECT_EQ(CallChildren(envelope),
              (QStringList{"DatabaseId", "DatabaseName", "RemoteServer", "UserId", "UserName",
                           "ReportType", "Base64FileContent", "UserComment", "Software"}));
    EXPECT_TRUE(envelope.contains("<ReportType>URTSuggestion</ReportType>"));
    // `<` and `>` become entities, `&` becomes `&amp;`, and the control character is dropped. So
    // `"& \x01 ya"` becomes `"&amp;  ya"`, with the two blanks kept.
    EXPECT_TRUE(envelope.contains("No se ve &lt;el&gt; mapa &amp;  ya"));
}

TEST(UserReportTest, TheHostIsTheTextBetweenTheFirstTwoSeparators) {
    struct Case {
        const char* url;
        const char* host;
    };
    // From the cases: backslashes separate as well as slashes, a URL with a single separator gives
    // the text after it, and an empty URL gives an empty host.
    for (const Case c :
         {Case{"http://10.0.0.5:8080/ZuvIrudodavoriDIV/WebServiceGPS.asmx", "10.0.0.5:8080"},
          Case{"https://flota.example.es/x", "flota.example.es"},
          Case{"http:\\\\host\\path", "host"}, Case{"host/path", "path"}, Case{"", ""},
          Case{"http://solo", "solo"}})
        EXPECT_EQ(GetURLHost(QString::fromLatin1(c.url)), QString::fromLatin1(c.host)) << c.url;
}

TEST(UserReportTest, SharedLinksOpenInTheirOrder) {
    // The three flags are taken in the list's order: the social page, the share URL, then mail.
    const bool all[3] = {true, true, true};
    const QStringList links = ShareLinksToOpen(all);
    ASSERT_EQ(links.size(), 3);
    EXPECT_TRUE(links[0].contains(QStringLiteral("facebook.com/sharer.php?u=www.qevtrak.es")));
    EXPECT_TRUE(links[1].contains(QStringLiteral(
        "/share?url=http://www.qevtrak.es&text='Qevtrak, Seguimiento GPS y localización'")));
    EXPECT_EQ(links[2], QStringLiteral("mailto:?subject=Qevtrak, Seguimiento GPS y "
                                       "localización&body=www.qevtrak.es"));
    const bool none[3] = {false, false, false};
    EXPECT_TRUE(ShareLinksToOpen(none).isEmpty());
}

TEST(UserReportTest, AcceptNeedsTextAndShareNeedsACheckedEntry) {
    TfUserReport report;
    // With the kind set and no text, Accept starts disabled.
    report.SetReportKind(kReportKindSuggestion);
    EXPECT_FALSE(report.btnAccept->isEnabled());
    report.mText->setPlainText(QStringLiteral("   "));
    EXPECT_TRUE(report.btnAccept->isEnabled()); // blanks are a text, sent as typed
    report.mText->clear();
    EXPECT_FALSE(report.btnAccept->isEnabled());
    EXPECT_TRUE(report.imgError->isHidden());

    TfrmShareTixTo share;
    EXPECT_FALSE(share.btnAccept->isEnabled());
    // Checking any one entry is enough to enable Accept; item 2 is the mail entry.
    share.lvShareOptions->item(2)->setCheckState(Qt::Checked);
    EXPECT_TRUE(share.btnAccept->isEnabled());
    share.lvShareOptions->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(share.btnAccept->isEnabled());
}

class SendReportTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = qevtest::StartStandin();
        ASSERT_TRUE(server_);
        WriteReg(RegValues::SupportServiceURL,
                 QString::fromStdString("http://" + server_->address() + standin::kSupportPath));
        qev::CurrentServiceSession().setAddress(
            QStringLiteral("http://10.0.0.5:8080/ZuvIrudodavoriDIV/WebServiceGPS.asmx"));
        // The expected body has `ana` in both `UserId` and `UserName`; `U7` is not looked for
        // there.
        SessionUserName = QStringLiteral("ana");
        SessionUserId = QStringLiteral("U7");
    }
    void TearDown() override {
        qev::CurrentServiceSession().setAddress({});
        SessionUserName.clear();
        SessionUserId.clear();
        server_.reset();
        qevtest::Test::TearDown();
    }
    // Only the next `SendLogFile` call is answered with an HTTP fault carrying this message. With
    // a count of 1, a retry reaches the service.
    void failOnce() {
        standin::Fault fault;
        fault.mode = standin::FaultMode::HttpFault;
        fault.message = "Servicio no disponible";
        fault.count = 1;
        server_->setFault("SendLogFile", fault);
    }

    // Answers are used in order, and every box shown is recorded in `calls`.
    ScopedScriptedDialogs dialogs_;
    std::unique_ptr<standin::Server> server_;
};

TEST_F(SendReportTest, AFaultRetriedEndsInOneThanksBox) {
    failOnce();
    // Press 0 is "Reintentar" on the fault box. Enter closes the thanks box.
    dialogs_.answers = {DialogAnswer::press(0), DialogAnswer::enter()};
    EXPECT_TRUE(SendUserReport(kReportKindError, QString(), QStringLiteral("  ")));
    ASSERT_EQ(dialogs_.calls.size(), 2u);
    EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::Kind::Buttons);
    EXPECT_EQ(dialogs_.calls[0].caption, QStringLiteral("Enviar informe"));
    EXPECT_EQ(dialogs_.calls[0].text, QStringLiteral("Servicio no disponible"));
    EXPECT_EQ(dialogs_.calls[0].items,
              (QStringList{QStringLiteral("Reintentar"), QStringLiteral("Cancelar")}));
    EXPECT_EQ(dialogs_.calls[1].caption, QStringLiteral("Mensaje"));
    EXPECT_TRUE(dialogs_.calls[1].text.startsWith(QStringLiteral("Gracias por su colaboración.")));

    // Both the failed call and the retry are recorded; the retry's body and headers are checked.
    const auto sent = server_->requests("SendLogFile");
    ASSERT_EQ(sent.size(), 2u);
    const std::string& body = sent[1].body;
    for (const char* part : {"<RemoteServer>10.0.0.5:8080</RemoteServer>", "<UserId>ana</UserId>",
                             "<UserName>ana</UserName>", "<ReportType>URTError</ReportType>",
                             "<UserComment>  </UserComment>", "<Software>Qevtrak</Software>"})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    // The `SOAPAction` value must include its surrounding double quotes to match.
    bool action = false;
    for (const auto& [name, value] : sent[1].headers)
        action = action || (name == "SOAPAction" &&
                            value == "\"http://soporte.qevtrak.es/webservices/SendLogFile\"");
    EXPECT_TRUE(action);
}

TEST_F(SendReportTest, CancellingTheRetryEndsWithoutThanks) {
    failOnce();
    // Press 1 is "Cancelar": the report is not sent again and no thanks box follows.
    dialogs_.answers = {DialogAnswer::press(1)};
    EXPECT_FALSE(SendUserReport(kReportKindSuggestion, QString(), QStringLiteral("idea")));
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(server_->requests("SendLogFile").size(), 1u);

    // An unreachable service is a failure told in the same box.
    WriteReg(RegValues::SupportServiceURL, QStringLiteral("http://127.0.0.1:1/x"));
    dialogs_.calls.clear();
    // Closing the box counts as not retrying, so the send reports failure after one box.
    dialogs_.answers = {DialogAnswer::close()};
    EXPECT_FALSE(SendUserReport(kReportKindError, QString(), QStringLiteral("x")));
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_FALSE(dialogs_.calls[0].text.isEmpty());
}

} // namespace
