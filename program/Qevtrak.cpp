// The Qevtrak program.

#include "mainwindow/vMainQEVTRAK.h"
#include "session/uStartup.h"

int main(int argc, char** argv) {
    return RunQevtrak(argc, argv, [](const QStringList& params) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<TfMainQEVTRAK>(params);
        fMainQEVTRAK = window.get(); // the window forgets itself when it goes
        return window;
    });
}
