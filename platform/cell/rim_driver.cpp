/*
 * Answers the control codes of the card driver from the SIM card's stored state and turns changes
 * of that state into window messages. A static initialiser registers the opener, which refuses
 * unless the registry setting allows the device and otherwise gives each open its own RimDriver.
 * Requests load the card afresh and keep no copy between calls. Registering a window starts a
 * watch whose events reach Post on the watcher's thread, so the window handle is shared under a
 * mutex; the destructor ends the watch.
 */
#include "platform/cell/rim_driver.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/cell/sim_card.h"
#include "platform/fs/stream_device.h"
#include "platform/shell/regext.h"
#include "platform/sync/sync.h"
#include "platform/window/window.h"

namespace {

using vsd::SimCard;

bool RuimDevice() {
    DWORD value = 0;
    return RegistryGetDWORD(HKEY_CURRENT_USER, u"ControlPanel\\PhoneExtendFunction\\CDMA", u"FEATURE_RUIM",
                            &value) == S_OK &&
           value == 1;
}

// The capacity counts characters with the terminator and must be at least 1, since 0 would wrap in
// the subtraction. A text of 300 characters in a buffer of 260 keeps its first 259, then the 0.
void CopyText(const vsd::WString& text, WCHAR* buffer, size_t capacity) {
    const size_t n = std::min(text.size(), capacity - 1);
    text.copy(buffer, n);
    buffer[n] = 0;
}

class RimDriver : public vsd::StreamDevice {
  public:
    // The watch's listener captures this object. Unwatching waits for a Post in progress, so none
    // can touch the members after they are destroyed.
    ~RimDriver() override {
        if (watch_ != 0)
            vsd::UnwatchSimCard(watch_);
    }

    BOOL IoControl(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                   DWORD* returned) override {
        switch (code) {
            case IOCTL_RIM_REGISTER_WINDOW: {
                DWORD window = 0;
                if (in == nullptr || in_size < sizeof window)
                    return Fail(ERROR_INVALID_PARAMETER);
                // Copied by bytes, as the caller's buffer need not be aligned for a DWORD.
                std::memcpy(&window, in, sizeof window);
                const auto hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
                if (!IsWindow(hwnd))
                    return Fail(ERROR_INVALID_WINDOW_HANDLE);
                {
                    std::lock_guard guard(lock_);
                    window_ = hwnd;
                    // One watch serves the whole life of the handle; registering again only
                    // changes the window that Post reads.
                    if (watch_ == 0)
                        watch_ = vsd::WatchSimCard([this](const auto& events) { Post(events); });
                }
                // The card's state for the new listener.
                PostMessageW(hwnd, WM_RIM_CARD, vsd::LoadSimCard().present ? 1 : 0, 0);
                return TRUE;
            }
            case IOCTL_RIM_READ_ENTRY: {
                DWORD index = 0;
                if (in == nullptr || in_size < sizeof index || out == nullptr || out_size < sizeof(RIMENTRY))
                    return Fail(ERROR_INVALID_PARAMETER);
                std::memcpy(&index, in, sizeof index);
                const SimCard card = vsd::LoadSimCard();
                // The card was loaded before the delay, so a change made during the sleep does not
                // show in this answer.
                if (card.read_delay_ms != 0)
                    Sleep(card.read_delay_ms);
                if (!card.Readable())
                    return Fail(ERROR_NOT_READY);
                const auto found = card.entries.find(static_cast<int>(index));
                if (found == card.entries.end())
                    return Fail(ERROR_NOT_FOUND);
                RIMENTRY entry{};
                entry.index = index;
                CopyText(found->second.name, entry.name, std::size(entry.name));
                CopyText(found->second.number, entry.number, std::size(entry.number));
                std::memcpy(out, &entry, sizeof entry);
                *returned = sizeof entry;
                return TRUE;
            }
            case IOCTL_RIM_RANGE: {
                if (out == nullptr || out_size < 8)
                    return Fail(ERROR_INVALID_PARAMETER);
                const SimCard card = vsd::LoadSimCard();
                // The range needs only a card in the phone: it is given for a locked card and with
                // the radio off too.
                if (!card.present)
                    return Fail(ERROR_NOT_READY);
                const int32_t range[2] = {card.first, card.last};
                std::memcpy(out, range, sizeof range);
                *returned = sizeof range;
                return TRUE;
            }
            case IOCTL_RIM_READY: {
                if (out == nullptr || out_size < 4)
                    return Fail(ERROR_INVALID_PARAMETER);
                const DWORD state = vsd::LoadSimCard().Readable() ? 0 : 1;
                std::memcpy(out, &state, sizeof state);
                *returned = sizeof state;
                return TRUE;
            }
            default:
                return Fail(ERROR_INVALID_PARAMETER);
        }
    }

  private:
    static BOOL Fail(DWORD error) {
        SetLastError(error);
        return FALSE;
    }

    // The window is copied under the lock and posted to without it. Events keep their order: a
    // card inserted with new entries 1 and 2 gives WM_RIM_CARD with 1, then WM_RIM_STORED with 1
    // and with 2.
    void Post(const std::vector<vsd::SimCardEvent>& events) {
        HWND window = nullptr;
        {
            std::lock_guard guard(lock_);
            window = window_;
        }
        for (const auto& event : events) {
            switch (event.kind) {
                case vsd::SimCardEvent::kCardRemoved:
                case vsd::SimCardEvent::kRadioOff:
                    PostMessageW(window, WM_RIM_CARD, 0, 0);
                    break;
                case vsd::SimCardEvent::kCardInserted:
                case vsd::SimCardEvent::kRadioOn:
                    PostMessageW(window, WM_RIM_CARD, 1, 0);
                    break;
                case vsd::SimCardEvent::kEntryStored:
                    PostMessageW(window, WM_RIM_STORED, static_cast<WPARAM>(event.index), 0);
                    break;
                case vsd::SimCardEvent::kEntryDeleted:
                    PostMessageW(window, WM_RIM_DELETED, static_cast<WPARAM>(event.index), 0);
                    break;
            }
        }
    }

    std::mutex lock_;
    HWND window_ = nullptr;
    // 0 until a window is registered; watch ids start at 1.
    int watch_ = 0;
};

std::shared_ptr<vsd::StreamDevice> OpenRimDriver(DWORD) {
    if (!RuimDevice()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return std::make_shared<RimDriver>();
}

const bool g_registered = [] {
    vsd::RegisterStreamDevice(u"RIM1:", &OpenRimDriver);
    return true;
}();

}  // namespace
