#include "session/uLoginFlow.h"

#include "session/myMessageBoxes.h"
#include "session/uCommonFunctions.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <thread>

QString SessionUserName;
QString SessionUserId;

namespace {

QString VersionMismatchText() {
    return QString(rsVersionMismatch) + QStringLiteral("\r\r") + QString(rsDownloadLatestVersion);
}

} // namespace

LoginFlow::LoginFlow(LoginFlowSeams seams) : seams_(seams) {}

bool LoginFlow::Activate() {
    if (!ConnectToServer())
        return false;
#if !defined(WEBSERVICEGPS_VARIANT_LIBRARY)
    if (!IsDebugMode() && !cancelled() && !CheckClientVersion())
        return false;
#endif
    return !cancelled();
}

bool LoginFlow::ConnectToServer() {
    const QString address = LocateServer();
    if (address.isEmpty())
        return false;
    qev::CurrentServiceSession().setAddress(ServiceUrlForAddress(address));
    WriteReg(RegValues::ServerIP, address);
    WriteReg(RegValues::LastServerIP, address);
    return true;
}

QString LoginFlow::LocateServer() {
    seams_.host.setStateVisible(true);
    const QString address = locate();
    seams_.host.setStateVisible(false);
    return address;
}

QString LoginFlow::locate() {
    ILoginHost& host = seams_.host;
    QString stored = ReadReg(RegValues::ServerIP);
    if (!stored.isEmpty() && CheckConnection(stored))
        return stored;
    if (cancelled())
        return {};

    QString id = ReadReg(RegValues::InstallationID);
    if (id.isEmpty() && !MyInputQuery(rsServerConnectionCaption, rsServerConnectionPrompt, id))
        id.clear();

    // With a stored address the lookup is tried again before the user is
    // bothered, but only a bounded number of times: servers that stay
    // unreachable, or no identifier at all, end in the dialog.
    int repeatsLeft = kRepeatPassesWithStoredAddress;
    while (!cancelled()) {
        bool triedLookup = false;
        if (!id.isEmpty()) {
            triedLookup = true;
            host.setStateText(rsConnectingToLookupServer);
            QString privateUrl, publicUrl, database;
            if (seams_.lookup.lookup(id, privateUrl, publicUrl, database)) {
                WriteReg(RegValues::InstallationID, id);
                WriteReg(RegValues::Database, database);
                // The private address first: inside the company's network the
                // public one may not be reachable, or only the long way round.
                if (!privateUrl.isEmpty()) {
                    host.setStateText(rsTryingInternalNetwork);
                    if (CheckConnection(privateUrl))
                        return privateUrl;
                }
                if (!publicUrl.isEmpty() && !cancelled()) {
                    host.setStateText(rsTryingExternalNetwork);
                    if (CheckConnection(publicUrl))
                        return publicUrl;
                }
                host.setStateText(QString(rsConnecting) + QLatin1Char('.'));
            } else {
                stored.clear();
            }
        }
        if (cancelled())
            break;
        if (!stored.isEmpty() && triedLookup && repeatsLeft > 0) {
            --repeatsLeft;
            continue;
        }

        const ConnectionErrorChoice choice =
            seams_.errorDialog.ask({ReadReg(RegValues::ServerIP), ReadReg(RegValues::LastServerIP)},
                                   ReadReg(RegValues::InstallationID));
        switch (choice.result) {
        case ConnectionErrorChoice::ConnectToAddress:
            if (!choice.serverAddress.isEmpty() && CheckConnection(choice.serverAddress)) {
                WriteReg(RegValues::ServerIP, choice.serverAddress);
                return choice.serverAddress;
            }
            break;
        case ConnectionErrorChoice::UseInstallationId:
            id = choice.installationId;
            break;
        default:
            return {};
        }
    }
    return {};
}

bool LoginFlow::CheckConnection(const QString& address) {
    if (cancelled())
        return false;
    std::unique_ptr<IConnectionTest> test;
    try {
        test = seams_.tester.start(ServiceUrlForAddress(address));
    } catch (...) {
        return false;
    }
    if (!test)
        return false;

    const auto interval = std::max(seams_.pollInterval, std::chrono::milliseconds(1));
    const long long pollsAllowed = seams_.testLimit / interval + 1;
    int dots = 0;
    for (long long polls = 0; test->statusCode() == kNoAnswerYet; ++polls) {
        // Closing the program, or a tester that never ends, must not keep
        // the login here.
        if (cancelled() || polls >= pollsAllowed) {
            test->cancel();
            return false;
        }
        seams_.host.wait(interval);
        dots = dots % 7 + 1;
        seams_.host.setStateText(QString(rsEstablishingConnection) +
                                 QString(dots, QLatin1Char('.')));
    }
    return test->statusCode() == 200;
}

bool LoginFlow::CheckClientVersion() {
    const QString clientVersion = GetFileVersionText(QCoreApplication::applicationFilePath());
    QString serverVersion, path;
    if (!callAway([&] { return seams_.service.GetInstallerVersion(serverVersion, path); }))
        return false;
    if (serverVersion == clientVersion)
        return true;
    if (MyMessageBox(VersionMismatchText(), rsError, MB_YESNO) == IDYES)
        seams_.shell.open(path);
    return false;
}

bool LoginFlow::LogIn(const QString& user, const QString& password) {
    qev::CurrentServiceSession().setPrivileges({});
    // The service hands back privileges and the user id even when it refuses
    // the user; they become the session's only on success.
    WebServiceGPS::ArrayOfUserPrivilege privileges;
    QString userId;
    const QString database = ReadReg(RegValues::Database);
    if (callAway([&] {
            return seams_.service.UserAuth(user, password, database, userId, privileges);
        })) {
        qev::CurrentServiceSession().setPrivileges(std::move(privileges));
        SessionUserName = user;
#if !defined(WEBSERVICEGPS_VARIANT_LIBRARY)
        SessionUserId = userId;
#endif
        WriteReg(RegValues::LoginName, user);
        return true;
    }
    if (cancelled())
        return false;
    seams_.host.credentialsRefused();
    MyMessageBox(rsWrongCredentials, rsError, MB_OK);
    return false;
}

bool LoginFlow::callAway(const std::function<bool()>& call) {
    const auto interval = std::max(seams_.pollInterval, std::chrono::milliseconds(1));
    for (;;) {
        if (cancelled())
            return false;
        std::atomic<bool> done{false};
        bool ok = false;
        QString retryText;
        bool noAddress = false;
        std::thread worker([&] {
            try {
                const UnaskedServiceFailure failure;
                ok = call();
                retryText = failure.retryText();
                noAddress = failure.noAddress();
            } catch (...) {
                ok = false;
            }
            done = true;
        });
        bool cancelSent = false;
        while (!done) {
            if (cancelled()) {
                // Told again until the call ends: the call may not have
                // begun yet when it is first told.
                seams_.service.cancel();
                cancelSent = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                seams_.host.wait(interval);
            }
        }
        worker.join();
        if (ok)
            return true;
        if (cancelSent || cancelled() || retryText.isEmpty() ||
            !AskServiceRetry(retryText, noAddress))
            return false;
    }
}
