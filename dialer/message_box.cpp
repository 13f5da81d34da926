#include "dialer/message_box.h"

#include <memory>

#include "common/device_state.h"
#include "common/unique_handle.h"
#include "dialer/dialer_rules.h"
#include "platform/sync/sync.h"

namespace vsd::dialer {
namespace {

constexpr int kSearches = 12;
constexpr DWORD kSearchPauseMs = 200;
constexpr DWORD kWatchPauseMs = 100;
constexpr DWORD kJoinMs = 5000;

// Finds the box of class "Dialog" with the title it is given and, if it is still up after the display time,
// answers it as its OK button would.
DWORD DialogAutoCloser(LPVOID parameter) {
    const std::unique_ptr<WString> title(static_cast<WString*>(parameter));  // the thread's own copy
    long long configured = 0;
    const DWORD display_ms = DisplayTimeMs(ReadSpeechSigned(u"DialogDisplayTime", &configured)
                                               ? std::optional<long long>(configured)
                                               : std::nullopt);
    HWND box = nullptr;
    for (int i = 0; i < kSearches && box == nullptr; ++i) {
        box = FindWindowW(u"Dialog", title->c_str());
        if (box == nullptr)
            Sleep(kSearchPauseMs);
    }
    if (box == nullptr)
        return 1;
    const DWORD found = GetTickCount();
    while (IsWindow(box) && GetTickCount() - found < display_ms)
        Sleep(kWatchPauseMs);
    if (IsWindow(box))
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}

}  // namespace

void ShowSelfClosingMessage(HWND owner, const WString& text, const WString& title) {
    if (text.empty() || title.empty())
        return;
    auto copy = std::make_unique<WString>(title);
    const UniqueHandle closer(CreateThread(nullptr, 0, DialogAutoCloser, copy.get(), 0, nullptr));
    if (!closer)
        return;
    copy.release();  // the closer's now, which may outlive the wait below
    MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK);
    WaitForSingleObject(closer.get(), kJoinMs);
}

}  // namespace vsd::dialer
