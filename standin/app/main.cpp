// qevtrak-standin: runs the stand-in fleet service on the loopback until it is
// interrupted. See usage() for the options.

#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void usage() {
    std::cout
        << "Usage: qevtrak-standin [options]\n"
           "  --port N              port to listen on (default 0: any free port)\n"
           "  --host ADDRESS        address to listen on (default 127.0.0.1)\n"
           "  --db FILE             keep the state in this SQLite file (default: a temporary\n"
           "                        file, removed at exit)\n"
           "  --demo N              create N demo vehicles around Madrid and keep them moving\n"
           "  --seed S              seed of the demo data (default 20260101)\n"
           "  --tick SECONDS        seconds between demo moves (default 5)\n"
           "  --still               the demo vehicles stay where they are and send no messages\n"
           "  --message-every SEC   average seconds between driver messages (default 60; 0: none)\n"
           "  --fault OP=MODE       answer OP with a fault: http500, error[:code[:message]], "
           "drop,\n"
           "                        truncate, malformed, html, stall[:seconds], noresult (OP * = "
           "all)\n"
           "  --lookup ID=TEXT      reply of the address-lookup page for installation ID\n"
           "  --installation-id ID  installation the lookup page answers with this server "
           "(QEVDEMO)\n"
           "  --database NAME       database the lookup names and the demo users log in to (demo)\n"
           "  --no-control          do not serve the /_standin/ control endpoint\n"
           "  --threads N           requests served at once (default 24)\n"
           "  --report-seconds S    seconds a report query may run (default 20)\n"
           "  --session-hours H     hours a session may stay unused before it expires "
           "(default 8)\n";
}

// Splits at the first '=': "op=error:3:a=b" gives key "op" and value "error:3:a=b". A missing '='
// or an empty key is refused; an empty value is allowed.
bool splitPair(const std::string& text, std::string& key, std::string& value) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    key = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    standin::ServerOptions options;
    // -1 means no demo; 0 still takes the demo branches below.
    int demo = -1;
    unsigned seed = 20260101;
    double tick = 5, messageEvery = 60;
    bool still = false;
    std::vector<std::pair<std::string, standin::Fault>> faults;
    std::vector<std::pair<std::string, std::string>> lookups;

    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the option's value and moves i past it, so the value is not read as an option; a
        // missing value ends the program with status 2.
        const auto next = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                std::cerr << "qevtrak-standin: " << a << " needs a value\n";
                std::exit(2);
            }
            return args[++i];
        };
        // stoi, stoul and stod throw on text that is not a number or is out of range; each such
        // throw, and the explicit ones below, becomes the one "bad value" message with status 2.
        try {
            if (a == "--help" || a == "-h") {
                usage();
                return 0;
            } else if (a == "--port") {
                options.port = std::stoi(next());
            } else if (a == "--host") {
                options.host = next();
            } else if (a == "--db") {
                options.databasePath = next();
            } else if (a == "--demo") {
                demo = std::stoi(next());
            } else if (a == "--seed") {
                seed = static_cast<unsigned>(std::stoul(next()));
            } else if (a == "--tick") {
                tick = std::stod(next());
            } else if (a == "--still") {
                still = true;
            } else if (a == "--message-every") {
                messageEvery = std::stod(next());
            } else if (a == "--threads") {
                // At least one thread: 0 or a negative count becomes 1.
                options.threads = static_cast<size_t>(std::max(1, std::stoi(next())));
            } else if (a == "--report-seconds") {
                const double seconds = std::stod(next());
                // Written as !(x > 0) so that NaN, which compares false, is refused along with
                // zero and negatives.
                if (!(seconds > 0))
                    throw std::invalid_argument("seconds");
                // Truncated to whole milliseconds: 2.5 gives 2500 ms, and 0.0004 gives 0.
                options.reports.time = std::chrono::milliseconds(std::int64_t(seconds * 1000));
            } else if (a == "--session-hours") {
                const double hours = std::stod(next());
                if (!(hours > 0))
                    throw std::invalid_argument("hours");
                // 1.5 hours gives 5400000 ms.
                options.sessionIdle = std::chrono::milliseconds(std::int64_t(hours * 3600000));
            } else if (a == "--installation-id") {
                options.installationId = next();
            } else if (a == "--database") {
                options.database = next();
            } else if (a == "--no-control") {
                options.controlEndpoint = false;
            } else if (a == "--fault" || a == "--lookup") {
                std::string key, value;
                if (!splitPair(next(), key, value)) {
                    std::cerr << "qevtrak-standin: " << a << " expects NAME=VALUE\n";
                    return 2;
                }
                // Lookup replies are kept as given; a fault value must parse, or the program ends
                // with status 2 before anything starts.
                if (a == "--lookup") {
                    lookups.emplace_back(key, value);
                } else if (const auto f = standin::parseFault(value)) {
                    faults.emplace_back(key, *f);
                } else {
                    std::cerr << "qevtrak-standin: unknown fault " << value << "\n";
                    return 2;
                }
            } else {
                std::cerr << "qevtrak-standin: unknown option " << a << "\n";
                usage();
                return 2;
            }
        } catch (const std::exception&) {
            std::cerr << "qevtrak-standin: bad value for " << a << "\n";
            return 2;
        }
    }
    // Checked once every option is read, so the order of the options does not matter.
    if (demo < -1 || demo > 100000 || tick <= 0) {
        std::cerr << "qevtrak-standin: values out of range\n";
        return 2;
    }

    // Signals are taken by sigwait below, not by whichever thread they hit.
    sigset_t stopSignals;
    // Blocked before the server and mover exist, because new threads inherit the mask of the
    // thread that creates them; blocked later, a signal could land on a worker and end the process
    // with its default action.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<standin::Server> server;
    // DemoLogin's defaults, with the database from the options; createDemoData replaces them when
    // it runs.
    standin::DemoLogin login;
    login.database = options.database;
    try {
        server = std::make_unique<standin::Server>(options);
        auto& store = server->store();
        // A file that already has users is left as it is: neither demo data nor the default
        // administrator is added.
        auto users = store.db().prepare("SELECT count(*) FROM users");
        users.step();
        const bool empty = users.integer(0) == 0;
        if (demo >= 0 && empty) {
            login = standin::createDemoData(store, demo, seed);
        } else if (empty) {
            // The group is made first and its id given to the user; it holds the privilege
            // ordinals 1 to 11.
            store.addUser(login.user, login.password, login.database,
                          store.addGroup("Administradores", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        }
    } catch (const std::exception& e) {
        std::cerr << "qevtrak-standin: " << e.what() << "\n";
        return 1;
    }
    // Faults and lookup replies are set before start, so the first request already sees them.
    for (const auto& [op, f] : faults)
        server->setFault(op, f);
    for (const auto& [id, text] : lookups)
        server->setLookupReply(id, text);

    std::string error;
    if (!server->start(&error)) {
        std::cerr << "qevtrak-standin: " << error << "\n";
        return 1;
    }
    std::unique_ptr<standin::DemoMover> mover;
    // Only a demo run without --still moves; --message-every 0 is passed on as a 0 ms interval.
    if (demo >= 0 && !still) {
        mover = std::make_unique<standin::DemoMover>(
            server->store(), std::chrono::milliseconds(static_cast<long long>(tick * 1000)),
            std::chrono::milliseconds(static_cast<long long>(messageEvery * 1000)), seed);
        mover->start();
    }

    // Connection details go to stdout and are flushed at once, since the process then blocks in
    // sigwait.
    std::cout << "address: " << server->address() << "\n"
              << "service: " << server->serviceUrl() << "\n"
              << "user: " << login.user << "\n"
              << "password: " << login.password << "\n"
              << "database: " << login.database << "\n"
              << "installation id: " << options.installationId << "\n"
              << "lookup: http://" << server->address()
              << "/qevtrak.php?op=get&id=" << options.installationId << "\n"
              << std::flush;

    int sig = 0;
    sigwait(&stopSignals, &sig);
    // The mover writes into the server's store, so it stops before the server.
    if (mover)
        mover->stop();
    server->stop();
    return 0;
}
