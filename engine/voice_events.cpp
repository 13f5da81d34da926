/*
 * Sets and resets events by name, holding a handle only for the length of the call; setting
 * creates an event that is missing, while resetting reports its absence and creates nothing.
 */
#include "engine/voice_events.h"

#include "common/unique_handle.h"
#include "platform/sync/sync.h"

namespace vsd::engine {

bool SetNamedEvent(LPCWSTR name) {
    UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, name));
    if (!event) {
        event.Reset(CreateEventW(nullptr, TRUE, FALSE, name));
        if (!event) {
            return false;
        }
    }
    EventModify(event.get(), EVENT_SET);
    return true;
}

bool ResetNamedEvent(LPCWSTR name) {
    const UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, name));
    if (!event) {
        return false;
    }
    EventModify(event.get(), EVENT_RESET);
    return true;
}

}  // namespace vsd::engine
