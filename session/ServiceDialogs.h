#pragma once
// The service calls' boxes, cursor and debug mode as the program shows them:
// the boxes through the dialogs in use (CurrentDialogs), on the GUI thread
// only; the hour-glass on the GUI thread of a GUI application; debug mode from
// the settings. Installed as the calls' adapter whenever dialogs are set.

#include "webservice/IServiceUi.h"

// Makes the dialogs' adapter the one service calls use (idempotent).
void InstallServiceDialogs();
