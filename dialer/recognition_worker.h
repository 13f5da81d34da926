// The dialer's recognition worker: one thread per start that has the engine listen and recognize, finds the
// person and number (or the program) behind the recognized tag, shows the dial text while the engine speaks
// the tag back, and posts one outcome (MSG_WORKER) to the window.
#pragma once

#include "dialer/dialer_state.h"
#include "platform/core/types.h"

namespace vsd::dialer {

// The window's timer that repaints the display text, started by the worker.
inline constexpr UINT_PTR kTimerRepaintText = 2;

// Thread body; `parameter` is the DialerState.
DWORD RecognitionWorker(LPVOID parameter);

}  // namespace vsd::dialer
