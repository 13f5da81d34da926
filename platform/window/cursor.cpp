// The cursor of the process: the server draws the wait cursor on the screen while a process has it set.
#include <mutex>

#include "platform/resources/resources.h"
#include "platform/window/connection.h"
#include "platform/window/protocol.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"

namespace {

// The lock guards the other three fields. While set is false, GetCursor answers the arrow; after
// SetCursor(nullptr) it answers null, so null alone cannot mark the unset state. wait_shown holds
// what the server last accepted, not what was last asked for.
struct CursorState {
    std::mutex lock;
    bool set = false;
    HCURSOR current = nullptr;
    bool wait_shown = false;
};

CursorState& State() {
    static CursorState state;
    return state;
}

}  // namespace

HCURSOR SetCursor(HCURSOR cursor) {
    auto& state = State();
    const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    std::lock_guard guard(state.lock);
    const HCURSOR previous = state.set ? state.current : LoadCursorW(nullptr, IDC_ARROW);
    state.set = true;
    state.current = cursor;
    const bool show_wait = cursor != nullptr && cursor == wait;
    // The server is called only when the wait cursor comes or goes. If there is no server or the
    // call fails, wait_shown keeps its old value, so the next SetCursor tries again.
    if (show_wait != state.wait_shown) {
        if (auto* server = vsd::window::Server()) {
            vsd::wire::CursorRequest request{static_cast<std::uint8_t>(show_wait ? 1 : 0)};
            if (server->Call(vsd::wire::Kind::kSetCursor, request) == ERROR_SUCCESS)
                state.wait_shown = show_wait;
        }
    }
    return previous;
}

HCURSOR GetCursor() {
    auto& state = State();
    std::lock_guard guard(state.lock);
    return state.set ? state.current : LoadCursorW(nullptr, IDC_ARROW);
}
