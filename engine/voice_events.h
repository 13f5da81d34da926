// The named events the engine shares with other voice software ("VOICECOMMANDSTART" and the others of
// contracts/suite_names.h).
#pragma once

#include "platform/core/types.h"

namespace vsd::engine {

// Opens the event or creates it (manual reset, not signalled), sets it and closes the handle. False when it
// can be neither opened nor created.
bool SetNamedEvent(LPCWSTR name);
// Resets an existing event; false (and nothing created) when there is none.
bool ResetNamedEvent(LPCWSTR name);

}  // namespace vsd::engine
