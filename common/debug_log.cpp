#include "common/debug_log.h"

#include <algorithm>
#include <new>

#include "common/unique_handle.h"
#include "platform/core/handles.h"
#include "platform/sync/sync.h"

namespace vsd {

namespace {

struct DebugLog {
    DebugLog() { InitializeCriticalSection(&lock); }
    // Never destroyed: libraries detach, and may close the log, during process exit.
    UniqueFileHandle file;
    DWORD size_value = kDebugLogDefaultSizeValue;
    WCHAR file_name[kDebugLogNameCapacity] = u"\\Dbg.Log";
    CRITICAL_SECTION lock;
};

DebugLog& TheLog() {
    // In the module's own storage rather than on the heap, so that a library that holds it can be unloaded
    // without leaving a block nobody can reach.
    alignas(DebugLog) static unsigned char storage[sizeof(DebugLog)];
    static auto* log = new (storage) DebugLog;
    return *log;
}

class Guard {
  public:
    explicit Guard(DebugLog& log) : log_(log) { EnterCriticalSection(&log_.lock); }
    ~Guard() { LeaveCriticalSection(&log_.lock); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    DebugLog& log_;
};

}  // namespace

void SetLogFile(LPCWSTR file_name, DWORD size_value) {
    DebugLog& log = TheLog();
    const Guard guard(log);
    if (file_name) {
        std::size_t n = 0;
        while (n + 1 < kDebugLogNameCapacity && file_name[n])
            ++n;
        std::copy_n(file_name, n, log.file_name);
        log.file_name[n] = 0;
    }
    if (size_value != 0)
        log.size_value = size_value;
}

void CloseLog() {
    DebugLog& log = TheLog();
    const Guard guard(log);
    log.file.Reset();
}

DebugLogSettings GetDebugLogSettings() {
    DebugLog& log = TheLog();
    const Guard guard(log);
    DebugLogSettings settings{log.file.get(), log.size_value, {}};
    std::copy_n(log.file_name, kDebugLogNameCapacity, settings.file_name);
    return settings;
}

}  // namespace vsd
