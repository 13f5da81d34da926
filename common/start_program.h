// Starting a program that runs on its own: the suite's programs start the settings program, the help viewer
// and the stand-alone sync service this way, keeping no handle to the new process.
#pragma once

#include "platform/core/types.h"

namespace vsd {

// Starts the program at the device path `path` with `command_line` (none when null); its process and thread
// handles are closed at once. False when the process could not be created.
bool StartProgram(LPCWSTR path, LPCWSTR command_line = nullptr);

}  // namespace vsd
