// qevtest-startup-probe: runs the program's start-up with a main window that
// prints, as one JSON line, what the start-up handed it (parameters, ticket,
// the arguments the application object kept, the application's title, whether
// the Spanish standard texts are installed) and closes itself at once. A second
// line after the end tells what the finalisations left. Needs a ticket: the
// real login is not for a second process.

#include "session/dTranslate.h"
#include "session/uStartup.h"

#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {

void printLine(const QJsonObject& object) {
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("qevtest-startup-probe: give at least one parameter\n", stderr);
        return 2;
    }
    const int code =
        RunQevtrak(argc, argv, [](const QStringList& params) -> std::unique_ptr<QWidget> {
            QStringList kept = QCoreApplication::arguments();
            kept.removeFirst();
            printLine({{"params", QJsonArray::fromStringList(params)},
                       {"ticket", qev::CurrentServiceSession().ticket()},
                       {"kept", QJsonArray::fromStringList(kept)},
                       {"title", QCoreApplication::applicationName()},
                       {"translated", dmTranslate != nullptr}});
            auto window = std::make_unique<QMainWindow>();
            QTimer::singleShot(0, window.get(), &QWidget::close);
            return window;
        });
    printLine({{"code", code},
               {"translated", dmTranslate != nullptr},
               {"callsCancelled", ServiceCallsCancelled()}});
    return code;
}
