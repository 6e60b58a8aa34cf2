// qevtest-startup-probe: runs the program's start-up with a main window that
// prints, as one JSON line, what the start-up handed it (parameters, ticket,
// the arguments the application object kept, the application's title, whether
// the Spanish standard texts are installed) and closes itself at once. A second
// line after the end tells what the finalisations left and the boxes shown.
// Needs a ticket: the real login is not for a second process.
//
// With QEV_PROBE_THROW set, the window's first event handler throws instead,
// and the window closes once a box has told of it (the boxes are scripted: no
// one is there to answer them).

#include "session/IDialogs.h"
#include "session/dTranslate.h"
#include "session/uStartup.h"

#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

void printLine(const QJsonObject& object) {
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// Answers every box as closed and then closes the window.
class ClosingDialogs : public ScriptedDialogs {
public:
    QPointer<QWidget> window;
    int messageBox(const QString& text, const QString& caption, int type) override {
        const int result = ScriptedDialogs::messageBox(text, caption, type);
        if (window)
            QTimer::singleShot(0, window.data(), &QWidget::close);
        return result;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("qevtest-startup-probe: give at least one parameter\n", stderr);
        return 2;
    }
    const bool throwing = qEnvironmentVariableIsSet("QEV_PROBE_THROW");
    ClosingDialogs boxes;
    const int code =
        RunQevtrak(argc, argv, [&](const QStringList& params) -> std::unique_ptr<QWidget> {
            QStringList kept = QCoreApplication::arguments();
            kept.removeFirst();
            printLine({{"params", QJsonArray::fromStringList(params)},
                       {"ticket", qev::CurrentServiceSession().ticket()},
                       {"kept", QJsonArray::fromStringList(kept)},
                       {"title", QCoreApplication::applicationName()},
                       {"translated", dmTranslate != nullptr}});
            auto window = std::make_unique<QMainWindow>();
            if (throwing) {
                boxes.window = window.get();
                SetCurrentDialogs(&boxes);
                QTimer::singleShot(0, window.get(),
                                   [] { throw std::runtime_error("probe: a handler failed"); });
            } else {
                QTimer::singleShot(0, window.get(), &QWidget::close);
            }
            return window;
        });
    SetCurrentDialogs(nullptr);
    QJsonArray shown;
    for (const DialogCall& call : boxes.calls)
        shown.append(QJsonObject{{"caption", call.caption}, {"text", call.text}});
    printLine({{"code", code},
               {"translated", dmTranslate != nullptr},
               {"callsCancelled", ServiceCallsCancelled()},
               {"boxes", shown}});
    return code;
}
