// Starting the background sync service from a program: the dialer and the settings program make sure its
// window "Quendar Brindle" exists and ask it to run its pending initialisation now (MSG_START_NOW).
#pragma once

#include "platform/core/types.h"

namespace vsd {

// When the window is missing: "\Brindle.exe" in `program_folder` is started as a process if it is there,
// else the system service "SDM" is activated; then the window is looked for every 100 ms, 12 looks in all.
// Best effort: false (and nothing more) when the service could not be reached.
bool EnsureSyncService(LPCWSTR program_folder);

}  // namespace vsd
