// Test support for conformance tables: a value that no function sets, written into the last error and the
// out-parameters before each call, so that a call that forgets to set one is caught.
#pragma once

#include "platform/core/types.h"

namespace vsd::testing {

inline constexpr DWORD kPoison = 0xDEADBEEF;

}  // namespace vsd::testing
