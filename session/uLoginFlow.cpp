/*
 * Finds a server that answers, checks the client's version and logs the user in, with every step
 * going on through callbacks instead of waiting in place. A search for a server runs LocateServer,
 * then searchFromStored, searchPass and searchAfterLookup, which share one Search object and may
 * loop through the lookup and the error dialog. The flow waits in only two ways. A connection test
 * is looked at again after the single-shot pause_, with the next look kept in afterPause_. A
 * lookup or service call runs on the one-thread worker through away, recorded in away_ until its
 * end comes back on context_. Each step reads the host's cancel request itself, and wake shortens
 * a pause and gives up any work away.
 */
#include "session/uLoginFlow.h"

#include "session/IDialogs.h"
#include "session/uCommonFunctions.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <utility>

// Both are set only in LogIn, when the service accepts the user; the user identifier is set only
// in the program build.
QString SessionUserName;
QString SessionUserId;

namespace {

QString VersionMismatchText() {
    return QString(rsVersionMismatch) + QStringLiteral("\r\r") + QString(rsDownloadLatestVersion);
}

} // namespace

// The state of one search for a server, carried from step to step.
struct LoginFlow::Search {
    // Wraps LocateServer's callback so that the status line is hidden on every way the search can
    // end.
    LoginFlow::Then<QString> done;
    // The ServerIP read at the start. It is cleared when the lookup does not list the identifier,
    // which stops the extra passes in searchAfterLookup.
    QString stored;
    // Empty means no lookup is made and the search goes straight on to the dialog.
    QString id;
    // Set again in searchFromStored and lowered by one for each extra pass in searchAfterLookup.
    int repeatsLeft = kRepeatPassesWithStoredAddress;
};

LoginFlow::LoginFlow(LoginFlowSeams seams)
    : seams_(seams), context_(std::make_unique<QObject>()), pause_(new QTimer(context_.get())) {
    // Single-shot: each look at a test starts the timer again itself, so that a finished test
    // stops the polling.
    pause_->setSingleShot(true);
    QObject::connect(pause_, &QTimer::timeout, context_.get(), [this] {
        // Moved out first: the step may start the next pause.
        const std::function<void()> next = std::move(afterPause_);
        afterPause_ = nullptr;
        if (next)
            next();
    });
}

LoginFlow::~LoginFlow() {
    // The work may use the seams, which go with the flow's owner: it is told
    // to end and waited for.
    if (away_.cancel)
        *away_.cancel = true;
    worker_.waitForDone();
}

std::chrono::milliseconds LoginFlow::interval() const {
    // Kept at 1 ms or more because lookAtTest divides testLimit by this value.
    return std::max(seams_.pollInterval, std::chrono::milliseconds(1));
}

void LoginFlow::wake() {
    // Restarting an active pause with 0 makes the waiting look happen on the next turn of the
    // event loop.
    if (pause_->isActive())
        pause_->start(0);
    if (cancelled())
        giveUpAway();
}

void LoginFlow::Activate(Then<bool> done) {
    // Cancel is checked again after each step, so a request raised during a step that succeeded
    // still gives false.
    ConnectToServer([this, done](bool found) {
        if (!found) {
            done(false);
            return;
        }
#if !defined(WEBSERVICEGPS_VARIANT_LIBRARY)
        if (!IsDebugMode() && !cancelled()) {
            CheckClientVersion([this, done](bool same) { done(same && !cancelled()); });
            return;
        }
#endif
        done(!cancelled());
    });
}

void LoginFlow::ConnectToServer(Then<bool> done) {
    LocateServer([done](const QString& address) {
        if (address.isEmpty()) {
            done(false);
            return;
        }
        // The address is stored only once a server has answered at it.
        qev::CurrentServiceSession().setAddress(ServiceUrlForAddress(address));
        WriteReg(RegValues::ServerIP, address);
        WriteReg(RegValues::LastServerIP, address);
        done(true);
    });
}

void LoginFlow::LocateServer(Then<QString> done) {
    seams_.host.setStateVisible(true);
    auto search = std::make_shared<Search>();
    search->done = [this, done](const QString& address) {
        seams_.host.setStateVisible(false);
        done(address);
    };
    search->stored = ReadReg(RegValues::ServerIP);
    if (search->stored.isEmpty()) {
        searchFromStored(search);
        return;
    }
    // A stored address that answers ends the search at once, with no lookup.
    CheckConnection(search->stored, [this, search](bool answers) {
        if (answers)
            search->done(search->stored);
        else
            searchFromStored(search);
    });
}

void LoginFlow::searchFromStored(std::shared_ptr<Search> search) {
    if (cancelled()) {
        search->done({});
        return;
    }
    search->id = ReadReg(RegValues::InstallationID);
    // When MyInputQuery returns false the identifier is cleared, so searchPass skips the lookup.
    if (search->id.isEmpty() &&
        !MyInputQuery(rsServerConnectionCaption, rsServerConnectionPrompt, search->id))
        search->id.clear();
    // With a stored address the lookup is tried again before the user is
    // bothered, but only a bounded number of times: servers that stay
    // unreachable, or no identifier at all, end in the dialog.
    search->repeatsLeft = kRepeatPassesWithStoredAddress;
    searchPass(search);
}

void LoginFlow::searchPass(std::shared_ptr<Search> search) {
    if (cancelled()) {
        search->done({});
        return;
    }
    if (search->id.isEmpty()) {
        searchAfterLookup(search, false);
        return;
    }
    ILoginHost& host = seams_.host;
    host.setStateText(rsConnectingToLookupServer);
    struct Found {
        QString privateUrl, publicUrl, database;
    };
    auto found = std::make_shared<Found>();
    // Copied so that the work uses the identifier this pass started with.
    const QString id = search->id;
    away(
        [&lookup = seams_.lookup, id, found](const std::atomic<bool>& cancel) {
            return lookup.lookup(id, found->privateUrl, found->publicUrl, found->database, cancel);
        },
        [this, search, found, id, &host](bool listed) {
            if (!listed) {
                // Clearing stored makes searchAfterLookup go to the dialog instead of making
                // another pass.
                search->stored.clear();
                searchAfterLookup(search, true);
                return;
            }
            // The identifier and the database are stored as soon as the lookup lists them, before
            // either address is tried.
            WriteReg(RegValues::InstallationID, id);
            WriteReg(RegValues::Database, found->database);
            // Each way this can fail ends in searchAfterLookup with triedLookup set.
            const auto tryPublic = [this, search, found, &host] {
                if (!found->publicUrl.isEmpty() && !cancelled()) {
                    host.setStateText(rsTryingExternalNetwork);
                    CheckConnection(found->publicUrl, [this, search, found, &host](bool answers) {
                        if (answers) {
                            search->done(found->publicUrl);
                            return;
                        }
                        host.setStateText(QString(rsConnecting) + QLatin1Char('.'));
                        searchAfterLookup(search, true);
                    });
                    return;
                }
                host.setStateText(QString(rsConnecting) + QLatin1Char('.'));
                searchAfterLookup(search, true);
            };
            // The private address first: inside the company's network the
            // public one may not be reachable, or only the long way round.
            if (found->privateUrl.isEmpty()) {
                tryPublic();
                return;
            }
            host.setStateText(rsTryingInternalNetwork);
            // tryPublic is captured by copy because the enclosing lambda has returned before the
            // test answers.
            CheckConnection(found->privateUrl, [search, found, tryPublic](bool answers) {
                if (answers)
                    search->done(found->privateUrl);
                else
                    tryPublic();
            });
        });
}

void LoginFlow::searchAfterLookup(std::shared_ptr<Search> search, bool triedLookup) {
    if (cancelled()) {
        search->done({});
        return;
    }
    // For example, a stored address that did not answer and a listed identifier whose addresses do
    // not answer: repeatsLeft 1 gives a second pass, which drops it to 0, and a second failure
    // shows the dialog. With no identifier, triedLookup is false and the dialog comes at once.
    if (!search->stored.isEmpty() && triedLookup && search->repeatsLeft > 0) {
        --search->repeatsLeft;
        searchPass(search);
        return;
    }

    // The dialog is offered the addresses now in the registry, not search->stored.
    const ConnectionErrorChoice choice =
        seams_.errorDialog.ask({ReadReg(RegValues::ServerIP), ReadReg(RegValues::LastServerIP)},
                               ReadReg(RegValues::InstallationID));
    switch (choice.result) {
    case ConnectionErrorChoice::ConnectToAddress:
        // With no address typed, another pass is made with the current identifier.
        if (choice.serverAddress.isEmpty()) {
            searchPass(search);
            return;
        }
        CheckConnection(choice.serverAddress, [this, search, choice](bool answers) {
            if (!answers) {
                searchPass(search);
                return;
            }
            WriteReg(RegValues::ServerIP, choice.serverAddress);
            search->done(choice.serverAddress);
        });
        return;
    // repeatsLeft is not reset here, so a failed pass with this identifier leads back to the
    // dialog.
    case ConnectionErrorChoice::UseInstallationId:
        search->id = choice.installationId;
        searchPass(search);
        return;
    // Cancel, and any result not handled above, ends the search with an empty address.
    default:
        search->done({});
        return;
    }
}

void LoginFlow::CheckConnection(const QString& address, Then<bool> done) {
    if (cancelled()) {
        done(false);
        return;
    }
    std::shared_ptr<IConnectionTest> test;
    // An exception thrown while starting the test counts as a test that could not be started.
    try {
        test = seams_.tester.start(ServiceUrlForAddress(address));
    } catch (...) {
        test.reset();
    }
    if (!test) {
        done(false);
        return;
    }
    // Held as a shared_ptr so that the test can be captured in afterPause_, which as a
    // std::function must be copyable.
    lookAtTest(std::move(test), 0, 0, std::move(done));
}

void LoginFlow::lookAtTest(std::shared_ptr<IConnectionTest> test, long long polls, int dots,
                           Then<bool> done) {
    if (test->statusCode() != kNoAnswerYet) {
        // Any status other than kNoAnswerYet ends the test; only 200 counts as an answer.
        const bool answers = test->statusCode() == 200;
        test.reset();
        done(answers);
        return;
    }
    // Closing the program, or a tester that never ends, must not keep the
    // login here.
    const long long pollsAllowed = seams_.testLimit / interval() + 1;
    if (cancelled() || polls >= pollsAllowed) {
        test->cancel();
        test.reset();
        done(false);
        return;
    }
    afterPause_ = [this, test = std::move(test), polls, dots, done = std::move(done)]() mutable {
        // The dots run 1 to 7 and then start again: dots 6 gives 7, and 7 gives 1.
        const int next = dots % 7 + 1;
        seams_.host.setStateText(QString(rsEstablishingConnection) +
                                 QString(next, QLatin1Char('.')));
        lookAtTest(std::move(test), polls + 1, next, std::move(done));
    };
    pause_->start(interval());
}

void LoginFlow::CheckClientVersion(Then<bool> done) {
    const QString clientVersion = GetFileVersionText(QCoreApplication::applicationFilePath());
    struct Installer {
        QString version, path;
    };
    auto installer = std::make_shared<Installer>();
    away(
        [&service = seams_.service, installer](const std::atomic<bool>& cancel) {
            return service.GetInstallerVersion(installer->version, installer->path, cancel);
        },
        [this, installer, clientVersion, done](bool answered) {
            if (!answered) {
                done(false);
                return;
            }
            // The file version text of the running program must equal the installer's version text
            // exactly.
            if (installer->version == clientVersion) {
                done(true);
                return;
            }
            // Whether or not the user takes the download, the check gives false.
            if (MyMessageBox(VersionMismatchText(), rsError, MB_YESNO) == IDYES)
                seams_.shell.open(installer->path);
            done(false);
        });
}

void LoginFlow::LogIn(const QString& user, const QString& password, Then<bool> done) {
    // Privileges are emptied before the call is made.
    qev::CurrentServiceSession().setPrivileges({});
    // The service hands back privileges and the user id even when it refuses
    // the user; they become the session's only on success.
    struct Answer {
        WebServiceGPS::ArrayOfUserPrivilege privileges;
        QString userId;
    };
    auto answer = std::make_shared<Answer>();
    const QString database = ReadReg(RegValues::Database);
    away(
        [&service = seams_.service, answer, user, password,
         database](const std::atomic<bool>& cancel) {
            return service.UserAuth(user, password, database, answer->userId, answer->privileges,
                                    cancel);
        },
        [this, answer, user, done](bool accepted) {
            if (accepted) {
                qev::CurrentServiceSession().setPrivileges(std::move(answer->privileges));
                SessionUserName = user;
#if !defined(WEBSERVICEGPS_VARIANT_LIBRARY)
                SessionUserId = answer->userId;
#endif
                WriteReg(RegValues::LoginName, user);
                done(true);
                return;
            }
            // A login that is ending gets false without the refusal box.
            if (cancelled()) {
                done(false);
                return;
            }
            seams_.host.credentialsRefused();
            MyMessageBox(rsWrongCredentials, rsError, MB_OK);
            done(false);
        });
}

void LoginFlow::away(Work work, Then<bool> then) {
    // A request raised by a host that did not wake the flow is seen here at
    // the latest.
    if (cancelled()) {
        then(false);
        return;
    }
    // Shared between the work on the worker and away_, so the flag outlives whichever of them ends
    // first.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    away_.cancel = cancel;
    away_.then = std::move(then);
    away_.call =
        qev::ServiceCallAway::start(*context_, worker_,
                                    {[work = std::move(work), cancel] { return work(*cancel); },
                                     {},
                                     [this] { return !cancelled(); },
                                     [this](bool ok) {
                                         // Moved out first: then may start the next work.
                                         const Away ended = std::exchange(away_, {});
                                         ended.then(ok);
                                     }});
}

void LoginFlow::giveUpAway() {
    // Nothing to give up when no work is away.
    if (!away_.call)
        return;
    const Away given = std::exchange(away_, {});
    *given.cancel = true;
    given.call->drop();
    // False is delivered from the event loop through context_, not from inside wake. away_ is
    // already empty by then, so `then` may start new work.
    QTimer::singleShot(0, context_.get(), [then = given.then] { then(false); });
}
