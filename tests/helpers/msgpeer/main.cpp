// A second process for the tests of window messages, atoms and shared blocks.
//
//   qevtest-msgpeer window --title T --class C [--log FILE] [--sleep MS] [--hold FILE]
//                          [--read-blocks] [--setting-key KEY --setting NAME] [--reply MSG]
//       registers a window and prints "ready <handle>"; each message it gets
//       (after sleeping MS milliseconds; with --hold, after creating
//       FILE.held and waiting until FILE exists, a minute at most) appends "<message> <wParam>
//       <lParam>" to FILE, followed with --read-blocks by the hex bytes of the block
//       "QEVTRAK_<lParam>" ("none" when there is none), and writes the same
//       line as the text setting NAME under KEY. With --reply MSG the handler
//       first sends MSG (wParam and lParam as it got them) to the window whose
//       handle is the wParam it got, and adds " reply 1" or " reply 0" to the
//       line. Message kQuit ends it; it ends by itself after a minute in any
//       case.
//   qevtest-msgpeer atom add|find NAME        prints the atom
//   qevtest-msgpeer atom delete ATOM          prints GlobalDeleteAtom's result
//   qevtest-msgpeer post|send HANDLE MESSAGE WPARAM LPARAM   prints 1 or 0
//   qevtest-msgpeer exit-with-window          registers a window on a thread
//       of its own, prints "ready <handle>" and calls exit; the window goes
//       only once the exit has destroyed the statics made after the start,
//       and then "gone" is printed
//   qevtest-msgpeer lock NAME                 takes the named lock, prints
//       "locked", holds it until a line comes on its standard input or the
//       input closes, and ends

#include "platform/GlobalAtoms.h"
#include "platform/NamedLock.h"
#include "platform/SettingsStore.h"
#include "platform/SharedBlock.h"
#include "platform/WinMessages.h"
#include "tests/helpers/msgpeer/MsgPeer.h"
#include "tests/support/PollUntil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

void print(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

int runWindow(QCoreApplication& app, const QStringList& args) {
    QCommandLineParser parser;
    parser.addOptions({{"title", "window title", "text"},
                       {"class", "class name", "text"},
                       {"log", "file of received messages", "file"},
                       {"sleep", "milliseconds the handler sleeps", "ms", "0"},
                       {"hold", "the handler holds until this file exists", "file"},
                       {"read-blocks", "read the block named by lParam"},
                       {"setting-key", "key of the setting written", "key"},
                       {"setting", "name of the setting written", "name"},
                       {"reply", "message sent back to the window named by wParam", "msg"}});
    parser.process(args);
    const QString log = parser.value("log");
    const int sleepMs = parser.value("sleep").toInt();
    const QString hold = parser.value("hold");
    const bool readBlocks = parser.isSet("read-blocks");
    const QString settingKey = parser.value("setting-key");
    const QString setting = parser.value("setting");
    const bool reply = parser.isSet("reply");
    const auto replyMessage = qev::MessageId(parser.value("reply").toUInt());
    qev::MessageWindow window(
        parser.value("title"), parser.value("class"),
        [&](qev::MessageId message, qev::WParam wParam, qev::LParam lParam) {
            if (message == msgpeer::kQuit) {
                app.quit();
                return;
            }
            QThread::msleep(sleepMs);
            if (!hold.isEmpty()) {
                QFile held(hold + ".held");
                held.open(QIODevice::WriteOnly);
                qevtest::pollUntil([&] { return QFile::exists(hold); }, 60000);
            }
            QByteArray line = QByteArray::number(message) + ' ' + QByteArray::number(wParam) + ' ' +
                              QByteArray::number(lParam);
            if (reply)
                line += qev::SendMessage(qev::WindowHandle(wParam), replyMessage, wParam, lParam)
                            ? " reply 1"
                            : " reply 0";
            if (readBlocks) {
                const auto bytes =
                    qev::SharedBlock::readBytes(QStringLiteral("QEVTRAK_%1").arg(lParam));
                line += ' ' + (bytes ? bytes->toHex() : QByteArray("none"));
            }
            if (!setting.isEmpty())
                qev::SettingsStore::currentUser().setValue(settingKey, setting,
                                                           QString::fromLatin1(line));
            QFile file(log);
            if (file.open(QIODevice::Append))
                file.write(line + '\n');
        });
    if (window.handle() == 0)
        return 2;
    print("ready " + QByteArray::number(window.handle()));
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}

// The window of exit-with-window, its thread, whether it may go and whether
// it went.
std::atomic<qev::WindowHandle> exitWindow{-1};
std::atomic<bool> exitWindowMayGo{false};
std::atomic<bool> exitWindowGone{false};
QThread* exitWindowThread = nullptr;

[[noreturn]] void runExitWithWindow() {
    // Registered before the window messages' first use, so that the exit runs
    // it after the statics made on the way have been destroyed.
    std::atexit([] {
        exitWindowMayGo = true;
        qevtest::pollUntil([] { return exitWindowGone.load(); }, QDeadlineTimer::Forever);
        exitWindowThread->wait();
        delete exitWindowThread;
        print("gone");
    });
    exitWindowThread = QThread::create([] {
        {
            qev::MessageWindow window("Exit", "C", {});
            exitWindow = window.handle();
            qevtest::pollUntil([] { return exitWindowMayGo.load(); }, QDeadlineTimer::Forever);
        }
        exitWindowGone = true;
    });
    exitWindowThread->start();
    qevtest::pollUntil([] { return exitWindow != -1; }, QDeadlineTimer::Forever);
    if (exitWindow == 0)
        std::exit(2);
    print("ready " + QByteArray::number(exitWindow));
    // Ends here, as a program told to end at once does: the application
    // object stays, the statics go.
    std::exit(0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == "window")
        return runWindow(app, args.mid(0, 1) + args.mid(2));
    if (command == "atom" && args.size() == 4) {
        if (args[2] == "add")
            print(QByteArray::number(qev::GlobalAddAtom(args[3])));
        else if (args[2] == "find")
            print(QByteArray::number(qev::GlobalFindAtom(args[3])));
        else if (args[2] == "delete")
            print(QByteArray::number(qev::GlobalDeleteAtom(qev::Atom(args[3].toUInt()))));
        else
            return 1;
        return 0;
    }
    if ((command == "post" || command == "send") && args.size() == 6) {
        const auto handle = qev::WindowHandle(args[2].toInt());
        const auto message = qev::MessageId(args[3].toUInt());
        const auto wParam = qev::WParam(args[4].toULongLong());
        const auto lParam = qev::LParam(args[5].toLongLong());
        const bool done = command == "post" ? qev::PostMessage(handle, message, wParam, lParam)
                                            : qev::SendMessage(handle, message, wParam, lParam);
        print(done ? "1" : "0");
        return 0;
    }
    if (command == "exit-with-window")
        runExitWithWindow();
    if (command == "lock" && args.size() == 3) {
        qev::NamedLock lock(args[2]);
        if (!lock.lock(60000))
            return 1;
        print("locked");
        for (int c = std::getchar(); c != '\n' && c != EOF;)
            c = std::getchar();
        lock.unlock();
        return 0;
    }
    return 1;
}
