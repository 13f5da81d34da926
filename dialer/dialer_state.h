// What the dialer's window thread and its recognition worker share: the texts the worker finds, the abort
// flag the window sets, the engine and the window handles found at start.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "common/engine_client.h"
#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "platform/core/text.h"
#include "platform/window/window.h"

namespace vsd::dialer {

class DialerState {
  public:
    DialerState() : engine_(false) {}

    // The texts, each read and written whole under the state's lock.
    WString display_text() const { return Read(display_text_); }
    void set_display_text(WString text) { Write(display_text_, std::move(text)); }
    WString target_name() const { return Read(target_name_); }
    WString target_number() const { return Read(target_number_); }
    void SetTarget(WString name, WString number) {
        std::lock_guard lock(lock_);
        target_name_ = std::move(name);
        target_number_ = std::move(number);
    }
    void ClearTarget() { SetTarget({}, {}); }

    // The localized text of `key` from the dialer's text file, cut to `capacity` - 1 characters.
    WString Text(const WCHAR* key, std::size_t capacity = 256) {
        std::lock_guard lock(texts_lock_);
        std::vector<WCHAR> buffer(capacity);
        texts_.GetLocalizedValue(key, buffer.data(), static_cast<DWORD>(capacity));
        return buffer.data();
    }
    void OpenTexts(const WString& path) {
        std::lock_guard lock(texts_lock_);
        texts_.SetPath(path.c_str());
    }

    EngineClient& engine() { return engine_; }

    HWND window = nullptr;
    HINSTANCE instance = nullptr;
    HWND progress_bar = nullptr;
    HWND player_plugin = nullptr;  // "Ostrel Plugin", found at start
    HWND audio_manager = nullptr;  // "AUDIO_MANAGER" (or "AUDIO_MANAGER_ENG"), found at start
    UINT recognition_message = 0;  // the registered "VoiceRecognitionMessage"
    std::atomic<bool> abort{false};
    UniqueHandle worker;

  private:
    WString Read(const WString& text) const {
        std::lock_guard lock(lock_);
        return text;
    }
    void Write(WString& text, WString value) {
        std::lock_guard lock(lock_);
        text = std::move(value);
    }

    mutable std::mutex lock_;
    WString display_text_;
    WString target_name_;
    WString target_number_;
    std::mutex texts_lock_;
    TextResourceFile texts_;
    EngineClient engine_;
};

}  // namespace vsd::dialer
