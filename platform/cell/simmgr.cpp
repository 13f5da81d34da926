/*
 * Implements the SIM Manager calls on the shared card state. A handle is the address of a record
 * kept in a process-wide set under g_lock, and the calls that take a handle look it up there
 * first. The queries load the card anew each time, so they see what other processes stored. A
 * handle opened for notifications also holds a watch, whose events Deliver turns into callbacks on
 * the watcher's thread until SimDeinitialize ends it.
 */
#include "platform/cell/simmgr.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/cell/sim_card.h"
#include "platform/sync/sync.h"

namespace {

struct SimHandle {
    SIMCALLBACK callback = nullptr;
    DWORD parameter = 0;
    int watch = 0;
};

std::mutex g_lock;
std::set<SimHandle*>& Handles() {
    static auto* handles = new std::set<SimHandle*>;
    return *handles;
}

// The value is only compared with the set's pointers, not dereferenced, so any handle that is not
// in the set yields nullptr.
SimHandle* Find(HSIM sim) {
    std::lock_guard guard(g_lock);
    auto* handle = reinterpret_cast<SimHandle*>(sim);
    return Handles().contains(handle) ? handle : nullptr;
}

// The handle is used without a lookup, as SimDeinitialize waits for this call before deleting it.
// The data passed to the callback lies on this stack frame and is valid only until the callback
// returns.
void Deliver(SimHandle* handle, const std::vector<vsd::SimCardEvent>& events) {
    for (const auto& event : events) {
        SIMPBECHANGE change{static_cast<DWORD>(event.index), SIM_PBSTORAGE_SIM};
        DWORD present = 1;
        switch (event.kind) {
            case vsd::SimCardEvent::kCardRemoved:
                handle->callback(SIM_NOTIFY_CARD_REMOVED, nullptr, 0, handle->parameter);
                break;
            case vsd::SimCardEvent::kCardInserted:
                handle->callback(SIM_NOTIFY_RADIOPRESENT, &present, sizeof present, handle->parameter);
                break;
            case vsd::SimCardEvent::kRadioOff:
                handle->callback(SIM_NOTIFY_RADIOOFF, nullptr, 0, handle->parameter);
                break;
            case vsd::SimCardEvent::kRadioOn:
                handle->callback(SIM_NOTIFY_RADIOON, nullptr, 0, handle->parameter);
                break;
            case vsd::SimCardEvent::kEntryStored:
                handle->callback(SIM_NOTIFY_PBE_STORED, &change, sizeof change, handle->parameter);
                break;
            case vsd::SimCardEvent::kEntryDeleted:
                handle->callback(SIM_NOTIFY_PBE_DELETED, &change, sizeof change, handle->parameter);
                break;
        }
    }
}

void CopyText(const vsd::WString& text, WCHAR* buffer, size_t capacity) {
    const size_t n = std::min(text.size(), capacity - 1);
    text.copy(buffer, n);
    buffer[n] = 0;
}

}  // namespace

HRESULT SimInitialize(DWORD flags, SIMCALLBACK callback, DWORD parameter, LPHSIM sim) {
    if (sim == nullptr)
        return SIM_E_INVALIDPARAM;
    auto* handle = new SimHandle{callback, parameter, 0};
    const bool notify = (flags & SIM_INIT_SIMCARD_NOTIFICATIONS) && callback != nullptr;
    if (notify)
        handle->watch = vsd::WatchSimCard([handle](const auto& events) { Deliver(handle, events); });
    {
        std::lock_guard guard(g_lock);
        Handles().insert(handle);
        *sim = reinterpret_cast<HSIM>(handle);
    }
    // By now the handle is in the set, *sim is filled and g_lock is free, so the callback may
    // already make calls with the handle.
    if (notify) {
        // The radio reports the card's state to a new listener.
        DWORD present = vsd::LoadSimCard().present ? 1 : 0;
        callback(SIM_NOTIFY_RADIOPRESENT, &present, sizeof present, parameter);
    }
    return S_OK;
}

HRESULT SimDeinitialize(HSIM sim) {
    SimHandle* handle = Find(sim);
    if (handle == nullptr)
        return SIM_E_INVALIDPARAM;
    {
        std::lock_guard guard(g_lock);
        Handles().erase(handle);
    }
    // The order matters: the handle has left the set so that new calls refuse it, then the watch
    // ends after a delivery in progress, and only then is the memory freed that Deliver reads.
    if (handle->watch != 0)
        vsd::UnwatchSimCard(handle->watch);
    delete handle;
    return S_OK;
}

HRESULT SimGetDevCaps(HSIM sim, DWORD caps_type, SIMCAPS* caps) {
    if (Find(sim) == nullptr || caps == nullptr || caps->cbSize < sizeof(SIMCAPS) ||
        caps_type != SIM_CAPSTYPE_PBINDEXRANGE)
        return SIM_E_INVALIDPARAM;
    const vsd::SimCard card = vsd::LoadSimCard();
    if (!card.present || !card.radio)
        return SIM_E_NOSIM;
    caps->dwParams = SIM_CAPSTYPE_PBINDEXRANGE;
    caps->dwPBStorages = SIM_PBSTORAGE_SIM;
    caps->dwMinPBIndex = static_cast<DWORD>(card.first);
    caps->dwMaxPBIndex = static_cast<DWORD>(card.last);
    return S_OK;
}

HRESULT SimReadPhonebookEntry(HSIM sim, DWORD location, DWORD index, SIMPHONEBOOKENTRY* entry) {
    if (Find(sim) == nullptr || entry == nullptr || entry->cbSize < sizeof(SIMPHONEBOOKENTRY) ||
        location != SIM_PBSTORAGE_SIM)
        return SIM_E_INVALIDPARAM;
    const vsd::SimCard card = vsd::LoadSimCard();
    // The delay comes before the checks of the card, so a read that fails for want of a card takes
    // as long; wrong arguments are answered at once.
    if (card.read_delay_ms != 0)
        Sleep(card.read_delay_ms);
    if (!card.present || !card.radio)
        return SIM_E_NOSIM;
    if (card.locked)
        return SIM_E_SIMPIN;
    // With the range 1 to 250, index 251 is a bad index and an unused 7 is not found. An index of
    // 0xFFFFFFFF becomes -1 and fails the lower bound.
    if (static_cast<int>(index) < card.first || static_cast<int>(index) > card.last)
        return SIM_E_BADINDEX;
    const auto found = card.entries.find(static_cast<int>(index));
    if (found == card.entries.end())
        return SIM_E_NOTFOUND;
    CopyText(found->second.number, entry->lpszAddress, std::size(entry->lpszAddress));
    CopyText(found->second.name, entry->lpszText, std::size(entry->lpszText));
    entry->dwParams = 0x1F;
    return S_OK;
}

HRESULT SimGetPhonebookStatus(HSIM sim, DWORD location, LPDWORD used, LPDWORD total) {
    if (Find(sim) == nullptr || location != SIM_PBSTORAGE_SIM)
        return SIM_E_INVALIDPARAM;
    const vsd::SimCard card = vsd::LoadSimCard();
    if (!card.present || !card.radio)
        return SIM_E_NOSIM;
    if (card.locked)
        return SIM_E_SIMPIN;
    // Only entries inside the range count, so used cannot exceed total. Either pointer may be
    // null.
    if (used)
        *used =
            static_cast<DWORD>(std::count_if(card.entries.begin(), card.entries.end(), [&](const auto& e) {
                return e.first >= card.first && e.first <= card.last;
            }));
    // Both ends belong to the range: 1 to 250 gives 250. A range that ends before it starts gives
    // 0.
    if (total)
        *total = static_cast<DWORD>(std::max(0, card.last - card.first + 1));
    return S_OK;
}

HRESULT SimGetPhoneLockedState(HSIM sim, LPDWORD locked_state) {
    if (Find(sim) == nullptr || locked_state == nullptr)
        return SIM_E_INVALIDPARAM;
    const vsd::SimCard card = vsd::LoadSimCard();
    // The lock is the answer here, so a locked card is no error as it is in SimReadPhonebookEntry.
    if (!card.present || !card.radio)
        return SIM_E_NOSIM;
    *locked_state = card.locked ? SIM_LOCKEDSTATE_SIM_PIN : SIM_LOCKEDSTATE_READY;
    return S_OK;
}

HRESULT SimGetLockingStatus(HSIM sim, DWORD facility, LPCWSTR, BOOL* enabled) {
    if (Find(sim) == nullptr || enabled == nullptr || facility != SIM_LOCKFACILITY_SIM_FIXEDIALING)
        return SIM_E_INVALIDPARAM;
    const vsd::SimCard card = vsd::LoadSimCard();
    if (!card.present || !card.radio)
        return SIM_E_NOSIM;
    *enabled = card.fixed_dialing ? TRUE : FALSE;
    return S_OK;
}
