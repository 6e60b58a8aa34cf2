// The Qevtrak program.

#include "mainwindow/vMainQEVTRAK.h"
#include "reports/BDEConfig.h"
#include "reports/frxCDSComponents.h"
#include "reports/uCxToFrxControls.h"
#include "reports/uScriptFunctions.h"
#include "session/uStartup.h"

int main(int argc, char** argv) {
    return RunQevtrak(
        argc, argv,
        [](const QStringList& params) -> std::unique_ptr<QWidget> {
            auto window = std::make_unique<TfMainQEVTRAK>(params);
            fMainQEVTRAK = window.get(); // the window forgets itself when it goes
            return window;
        },
        [](StartupSequence& modules) {
            // What designs and reports see of the program: its script
            // functions and dialog controls, and the legacy database settings.
            modules.add(QStringLiteral("uCxToFrxRTTI"),
                        [] { qev::reports::InstallScriptFunctions(); });
            modules.add(
                QStringLiteral("uCxToFrxControls"), [] { qev::reports::RegisterCxControls(); },
                [] { qev::reports::UnregisterCxControls(); });
            modules.add(
                QStringLiteral("BDEConfig"), [] { qev::reports::CreateBdeRuntime(); },
                [] { qev::reports::SetBdeRuntime(nullptr); });
            // The report's client-dataset components and the saved-data classes.
            modules.add(
                QStringLiteral("frxCDSComponents"), [] { qev::reports::RegisterCdsComponents(); },
                [] { qev::reports::UnregisterCdsComponents(); });
        });
}
