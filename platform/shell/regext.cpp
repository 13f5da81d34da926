/*
 * Reads and writes single REG_DWORD values and tells windows about changed values by polling.
 * RegistryNotifyWindow records the value's present state and hands the watch to one shared
 * Watcher, whose thread starts with the first watch and compares each value with its last known
 * state in every round. Callers and thread share the table of watches under one mutex, which is
 * not held while the registry is read.
 */
#include "platform/shell/regext.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/core/text.h"

namespace {

constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057u);

// ReadValue returns this in an optional, where empty stands for a value that can't be read.
// Comparing two optionals thus finds a value that appears or goes as well as a change of type or
// bytes.
struct ValueState {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
    bool operator==(const ValueState&) const = default;
};

std::optional<ValueState> ReadValue(HKEY root, const vsd::WString& subkey, const vsd::WString& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    ValueState state;
    DWORD size = 0;
    std::optional<ValueState> result;
    // The first query asks for the size alone, the second fetches the bytes. The second resize
    // cuts the buffer to what was really delivered, in case the value shrank in between.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &state.type, nullptr, &size) == ERROR_SUCCESS) {
        state.bytes.resize(size);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &state.type, state.bytes.data(), &size) ==
            ERROR_SUCCESS) {
            state.bytes.resize(size);
            result = std::move(state);
        }
    }
    RegCloseKey(key);
    return result;
}

struct Watch {
    HKEY root;
    vsd::WString subkey;
    vsd::WString name;
    HWND window;
    UINT msg;
    DWORD user_data;
    std::optional<ValueState> last;
};

// One thread per process looks at every watched value in turn.
class Watcher {
  public:
    static Watcher& Get() {
        static Watcher* watcher = new Watcher;  // lives to the process's end: its thread may still run
        return *watcher;
    }

    // Ids count up from 1 and are not handed out again after a removal, so a null handle matches
    // no watch and Run can't take a new watch for a closed one.
    HREGNOTIFY Add(Watch watch) {
        std::lock_guard guard(lock_);
        const auto id = next_id_++;
        watches_.emplace(id, std::move(watch));
        if (!started_) {
            started_ = true;
            std::thread([this] { Run(); }).detach();
        }
        return reinterpret_cast<HREGNOTIFY>(id);
    }

    // An unknown or already closed id gives false. Run posts while holding the same lock, so once
    // this returns no further message is posted for the watch, though one posted before may still
    // be in the window's queue.
    bool Remove(HREGNOTIFY notify) {
        std::lock_guard guard(lock_);
        return watches_.erase(reinterpret_cast<std::uintptr_t>(notify)) != 0;
    }

  private:
    void Run() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Working on a copy lets Add and Remove go ahead while the registry is being read. The
            // price is that each entry must be looked up again by id before it is changed.
            std::vector<std::pair<std::uintptr_t, Watch>> snapshot;
            {
                std::lock_guard guard(lock_);
                snapshot.assign(watches_.begin(), watches_.end());
            }
            for (auto& [id, watch] : snapshot) {
                auto now = ReadValue(watch.root, watch.subkey, watch.name);
                if (now == watch.last)
                    continue;
                // Stays 0 when the value has gone or is not a REG_DWORD, so the message alone does
                // not tell these cases from a stored 0.
                DWORD value = 0;
                if (now && now->type == REG_DWORD && now->bytes.size() == sizeof value)
                    std::memcpy(&value, now->bytes.data(), sizeof value);
                std::lock_guard guard(lock_);
                const auto it = watches_.find(id);
                if (it == watches_.end())
                    continue;  // closed meanwhile
                // Stored in the table, not in the snapshot, so that the next round compares with
                // it and one change is posted once. What happens between two rounds is not seen: 1
                // to 2 and back to 1 within the pause posts nothing.
                it->second.last = std::move(now);
                if (!IsWindow(watch.window)) {
                    // Erasing from the table does not disturb the loop, which walks the snapshot.
                    watches_.erase(it);
                    continue;
                }
                PostMessageW(watch.window, watch.msg, watch.user_data, static_cast<LPARAM>(value));
            }
        }
    }

    std::mutex lock_;
    std::map<std::uintptr_t, Watch> watches_;
    std::uintptr_t next_id_ = 1;
    bool started_ = false;
};

}  // namespace

HRESULT RegistryGetDWORD(HKEY root, LPCWSTR subkey, LPCWSTR value_name, DWORD* data) {
    if (data == nullptr)
        return kInvalidArgument;
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(root, subkey, 0, KEY_READ, &key);
    if (error != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    DWORD type = REG_NONE, value = 0, size = sizeof value;
    error = RegQueryValueExW(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A string of four bytes would fit into `value` as well, so both type and size must match. The
    // caller's variable is written only after this check and is untouched on failure.
    if (error == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof value))
        error = ERROR_INVALID_DATA;
    if (error != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    *data = value;
    return S_OK;
}

HRESULT RegistrySetDWORD(HKEY root, LPCWSTR subkey, LPCWSTR value_name, DWORD data) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr);
    if (error != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    error = RegSetValueExW(key, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    // Success needs no branch of its own, since HRESULT_FROM_WIN32 turns ERROR_SUCCESS (0) into
    // S_OK.
    return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

HRESULT RegistryNotifyWindow(HKEY root, LPCWSTR subkey, LPCWSTR value_name, HWND window, UINT msg,
                             DWORD user_data, NOTIFICATIONCONDITION* condition, HREGNOTIFY* notify) {
    if (notify == nullptr || window == nullptr || condition != nullptr || !IsWindow(window))
        return kInvalidArgument;
    *notify = nullptr;
    // The names are copied because the thread uses them long after this call; null becomes an
    // empty string. `root` is kept as the handle it is, and the subkey is opened under it in each
    // round, so a key the caller opened must stay open as long as the watch.
    Watch watch{root,
                subkey ? vsd::WString(subkey) : vsd::WString(),
                value_name ? vsd::WString(value_name) : vsd::WString(),
                window,
                msg,
                user_data,
                {}};
    // Read before the watch is added: the value found now causes no message, while a change made
    // before the thread's first look still shows as a difference.
    watch.last = ReadValue(root, watch.subkey, watch.name);
    *notify = Watcher::Get().Add(std::move(watch));
    return S_OK;
}

HRESULT RegistryCloseNotification(HREGNOTIFY notify) {
    return Watcher::Get().Remove(notify) ? S_OK : kInvalidArgument;
}
