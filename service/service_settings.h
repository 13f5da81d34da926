// The service's settings under HKEY_LOCAL_MACHINE\Software\Microsoft\Speech and the initialisation delay
// that the service thread waits.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

namespace vsd {

// "BrindleInitDelay" (default 30000 ms): a negative value is 30000, one above 60000 is 60000.
DWORD ConfiguredInitialisationDelay();

// The delay still to wait before the initialisation: the configured one until the service thread has
// waited it, then 0.
DWORD InitialisationDelay();
void SetInitialisationDelay(DWORD ms);

}  // namespace vsd
