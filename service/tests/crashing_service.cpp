// A service whose xxx_Init crashes, for the service host's tests.
#include <csignal>

#include "platform/core/types.h"

extern "C" {
DWORD CRS_Init(DWORD) {
    std::raise(SIGSEGV);
    return 0;
}
BOOL CRS_Deinit(DWORD) {
    return TRUE;
}
}
