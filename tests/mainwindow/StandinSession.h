#pragma once
// Window tests run against the stand-in fleet service: started on a free
// port, named in the settings and the session, and logged in to, so the
// window's calls go out with a valid ticket.

#include "mainwindow/uMapSettings.h"
#include "session/IDialogs.h"
#include "session/myMessageBoxes.h"
#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/uGPSWS.h"

#include <gtest/gtest.h>
#include <string>

// Scripted boxes that answer the retry box with Sí retriesLeft times, then
// with No, so a failing call never waits for a user; the retry texts are kept.
class RetryRefusingDialogs : public ScopedScriptedDialogs {
public:
    QStringList retryBoxes;
    int retriesLeft = 0;
    int messageBox(const QString& text, const QString& caption, int type) override {
        if (text.endsWith(QStringLiteral("¿Reintentar?"))) {
            retryBoxes.append(text);
            return retriesLeft-- > 0 ? IDYES : IDNO;
        }
        return ScriptedDialogs::messageBox(text, caption, type);
    }
};

// Starts server and logs in as login; a failure is reported to the test.
inline void StartStandinSession(standin::Server& server, const standin::DemoLogin& login) {
    SetServiceTransportFactory(nullptr);
    ResumeServiceCalls();
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // The window takes the address from the settings; the address search is
    // the stand-in's too.
    WriteReg(RegValues::ServerIP, QString::fromStdString(server.address()));
    WriteReg(RegValues::AddressSearchURL, QString::fromStdString("http://" + server.address()));
    qev::CurrentServiceSession().setAddress(QString::fromStdString(server.serviceUrl()));
    QString userId;
    WebServiceGPS::ArrayOfUserPrivilege privileges;
    ASSERT_TRUE(TGPSWS().UserAuth(QString::fromStdString(login.user),
                                  QString::fromStdString(login.password),
                                  QString::fromStdString(login.database), userId, privileges));
    qev::CurrentServiceSession().setPrivileges(privileges);
}

// Forgets the session a test logged in with, so the next test starts clean.
// The next call of operation waits that many seconds before it is answered.
inline void StallNext(standin::Server& server, const char* operation, int seconds = 1) {
    standin::Fault fault;
    fault.mode = standin::FaultMode::Stall;
    fault.seconds = seconds;
    fault.count = 1;
    server.setFault(operation, fault);
}

inline void EndStandinSession() {
    qev::CurrentServiceSession().setAddress({});
    qev::CurrentServiceSession().setTicket({});
    qev::CurrentServiceSession().setPrivileges({});
}
