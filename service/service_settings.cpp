/*
 * Reads the configured initialisation delay, always 0 to 60000 ms, and holds the current one in an
 * atomic, which starts at 30000 until it is set.
 */
#include "service/service_settings.h"

#include <atomic>

#include "common/device_state.h"

namespace vsd {
namespace {

constexpr DWORD kDefaultDelayMs = 30000;
constexpr DWORD kLongestDelayMs = 60000;

std::atomic<DWORD> g_delay{kDefaultDelayMs};

}  // namespace

DWORD ConfiguredInitialisationDelay() {
    long long delay = kDefaultDelayMs;
    ReadSpeechSigned(u"BrindleInitDelay", &delay);
    if (delay < 0)
        return kDefaultDelayMs;
    // Comparing before narrowing keeps a huge value from wrapping.
    return delay > kLongestDelayMs ? kLongestDelayMs : static_cast<DWORD>(delay);
}

DWORD InitialisationDelay() {
    return g_delay.load();
}
void SetInitialisationDelay(DWORD ms) {
    g_delay.store(ms);
}

}  // namespace vsd
