/*
 * Answers the plug-ins' COM calls: state queries and commands go to the player through player_,
 * and event sinks are kept in a list for Fire to call. Controls and Events are members of the
 * core, so a reference to either counts on the core and keeps the whole object alive. Once Detach
 * has cleared player_, state, controls and commands answer E_UNEXPECTED, while sinks can still
 * advise and unadvise.
 */
#include "platform/media/player_core.h"

#include <algorithm>

namespace vsd::media {

HRESULT PlayerCore::get_playState(WMPPlayState* state) {
    if (state == nullptr)
        return E_POINTER;
    if (player_ == nullptr) {
        *state = wmppsUndefined;
        return E_UNEXPECTED;
    }
    *state = player_->PlayState();
    return S_OK;
}

HRESULT PlayerCore::get_controls(IWMPControls** controls) {
    if (controls == nullptr)
        return E_POINTER;
    *controls = nullptr;
    if (player_ == nullptr)
        return E_UNEXPECTED;
    controls_.AddRef();
    *controls = &controls_;
    return S_OK;
}

// Enumeration is not offered, but the out pointer is cleared all the same; callers reach the one
// connection point by its IID.
HRESULT PlayerCore::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points != nullptr)
        *points = nullptr;
    return E_NOTIMPL;
}

HRESULT PlayerCore::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (point == nullptr)
        return E_POINTER;
    *point = nullptr;
    if (!IsEqualIID(iid, IID_IWMPEvents))
        return CONNECT_E_NOCONNECTION;
    events_.AddRef();
    *point = &events_;
    return S_OK;
}

HRESULT PlayerCore::Run(PlayerCommand command) {
    return player_ == nullptr ? E_UNEXPECTED : player_->Command(command);
}

HRESULT PlayerCore::Controls::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // The core's own interfaces cannot be reached from this object, although both share one
    // reference count.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IWMPControls))
        return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IWMPControls*>(this);
    return S_OK;
}

HRESULT PlayerCore::Events::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IConnectionPoint))
        return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IConnectionPoint*>(this);
    return S_OK;
}

HRESULT PlayerCore::Events::GetConnectionInterface(IID* iid) {
    if (iid == nullptr)
        return E_POINTER;
    *iid = IID_IWMPEvents;
    return S_OK;
}

HRESULT PlayerCore::Events::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr)
        return E_POINTER;
    core_.AddRef();
    *container = &core_;
    return S_OK;
}

// Takes only a sink that answers IWMPEvents and holds a reference to it until Unadvise or the
// core's end. Cookies count up from 1: the first sink gets 1, the second 2, and a failed call
// leaves 0.
HRESULT PlayerCore::Events::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie == nullptr)
        return E_POINTER;
    *cookie = 0;
    if (sink == nullptr)
        return E_POINTER;
    ComPtr<IWMPEvents> events;
    if (FAILED(sink->QueryInterface(IID_IWMPEvents, events.PutVoid())) || !events)
        return CONNECT_E_CANNOTCONNECT;
    *cookie = next_cookie_++;
    sinks.push_back({*cookie, std::move(events)});
    return S_OK;
}

HRESULT PlayerCore::Events::Unadvise(DWORD cookie) {
    const auto found = std::ranges::find(sinks, cookie, &Sink::cookie);
    if (found == sinks.end())
        return CONNECT_E_NOCONNECTION;
    // The release may destroy the sink and run its code, so the list must be in order by then.
    const ComPtr<IWMPEvents> events = std::move(found->events);  // released once the sink has left the list
    sinks.erase(found);
    return S_OK;
}

HRESULT PlayerCore::Events::EnumConnections(IEnumConnections** connections) {
    if (connections != nullptr)
        *connections = nullptr;
    return E_NOTIMPL;
}

}  // namespace vsd::media
