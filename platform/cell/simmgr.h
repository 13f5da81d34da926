// The SIM Manager of the phone's cellular library, on the device's SIM card (platform/cell/sim_card.h).
//
// Calls fail with SIM_E_NOSIM without a card (or with the radio off), SIM_E_SIMPIN while the card is locked
// (reading only: the status calls answer), SIM_E_NOTFOUND for an empty phonebook slot and SIM_E_BADINDEX
// outside the card's range. Each phonebook read takes the card's read delay. A handle opened with
// SIM_INIT_SIMCARD_NOTIFICATIONS and a callback hears every change of the card, whoever makes it, on a
// thread of the device, starting with SIM_NOTIFY_RADIOPRESENT for the card's state when it is opened.
#pragma once

#include "platform/core/types.h"

using HSIM = struct HSIM__*;
using LPHSIM = HSIM*;

using SIMCALLBACK = void (*)(DWORD notify_code, const void* data, DWORD data_size, DWORD parameter);

inline constexpr DWORD SIM_INIT_NONE = 0;
inline constexpr DWORD SIM_INIT_SIMCARD_NOTIFICATIONS = 1;

// Notification codes.
inline constexpr DWORD SIM_NOTIFY_CARD_REMOVED = 256;
inline constexpr DWORD SIM_NOTIFY_PBE_STORED = 260;   // data: SIMPBECHANGE
inline constexpr DWORD SIM_NOTIFY_PBE_DELETED = 261;  // data: SIMPBECHANGE
inline constexpr DWORD SIM_NOTIFY_RADIOOFF = 263;
inline constexpr DWORD SIM_NOTIFY_RADIOON = 264;
inline constexpr DWORD SIM_NOTIFY_RADIOPRESENT = 265;  // data: a DWORD, 1 when a card is present

struct SIMPBECHANGE {
    DWORD dwEntry;    // the phonebook index
    DWORD dwStorage;  // SIM_PBSTORAGE_SIM
};

inline constexpr DWORD SIM_PBSTORAGE_SIM = 0x10;
inline constexpr DWORD SIM_CAPSTYPE_PBINDEXRANGE = 8;
inline constexpr DWORD SIM_LOCKEDSTATE_UNKNOWN = 0;
inline constexpr DWORD SIM_LOCKEDSTATE_READY = 1;
inline constexpr DWORD SIM_LOCKEDSTATE_SIM_PIN = 2;
inline constexpr DWORD SIM_LOCKFACILITY_SIM_FIXEDIALING = 0x20;

inline constexpr HRESULT SIM_E_NOSIM = static_cast<HRESULT>(0x88000001u);
inline constexpr HRESULT SIM_E_SIMPIN = static_cast<HRESULT>(0x88000002u);
inline constexpr HRESULT SIM_E_NOTFOUND = static_cast<HRESULT>(0x88000003u);
inline constexpr HRESULT SIM_E_BADINDEX = static_cast<HRESULT>(0x88000004u);
inline constexpr HRESULT SIM_E_INVALIDPARAM = static_cast<HRESULT>(0x88000005u);

// The capability record: 124 bytes, cbSize first; the phonebook range at offsets 12 and 16.
struct SIMCAPS {
    DWORD cbSize;
    DWORD dwParams;
    DWORD dwPBStorages;
    DWORD dwMinPBIndex;
    DWORD dwMaxPBIndex;
    BYTE reserved[104];
};
static_assert(sizeof(SIMCAPS) == 124);

// A phonebook entry: 1040 bytes, cbSize first; the number at offset 8, the text at offset 528.
struct SIMPHONEBOOKENTRY {
    DWORD cbSize;
    DWORD dwParams;
    WCHAR lpszAddress[256];
    DWORD dwAddressType;
    DWORD dwNumPlan;
    WCHAR lpszText[256];
};
static_assert(sizeof(SIMPHONEBOOKENTRY) == 1040);

extern "C" {
HRESULT SimInitialize(DWORD flags, SIMCALLBACK callback, DWORD parameter, LPHSIM sim);
HRESULT SimDeinitialize(HSIM sim);
HRESULT SimGetDevCaps(HSIM sim, DWORD caps_type, SIMCAPS* caps);
HRESULT SimReadPhonebookEntry(HSIM sim, DWORD location, DWORD index, SIMPHONEBOOKENTRY* entry);
HRESULT SimGetPhonebookStatus(HSIM sim, DWORD location, LPDWORD used, LPDWORD total);
HRESULT SimGetPhoneLockedState(HSIM sim, LPDWORD locked_state);
HRESULT SimGetLockingStatus(HSIM sim, DWORD facility, LPCWSTR password, BOOL* enabled);
}
