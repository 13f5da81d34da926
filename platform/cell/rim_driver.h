// The CDMA card driver "RIM1:" on the device's SIM card. It exists only on a device whose setting
// HKCU\ControlPanel\PhoneExtendFunction\CDMA "FEATURE_RUIM" is 1; elsewhere CreateFileW answers
// ERROR_FILE_NOT_FOUND.
//
// Control codes: IOCTL_RIM_REGISTER_WINDOW (in: the window handle, 4 bytes) has the driver post the window
// WM_RIM_CARD (wParam 1 card present, 0 card gone), WM_RIM_STORED and WM_RIM_DELETED (wParam the index)
// while the handle is open; IOCTL_RIM_READ_ENTRY (in: index, 4 bytes; out: RIMENTRY, 1044 bytes);
// IOCTL_RIM_RANGE (out: first and last index, 8 bytes); IOCTL_RIM_READY (out: 4 bytes, 0 when the phonebook
// can be read).
#pragma once

#include "platform/core/types.h"

inline constexpr DWORD IOCTL_RIM_REGISTER_WINDOW = 0x10000004;
inline constexpr DWORD IOCTL_RIM_READ_ENTRY = 0x10000008;
inline constexpr DWORD IOCTL_RIM_RANGE = 0x10000010;
inline constexpr DWORD IOCTL_RIM_READY = 0x10000020;

inline constexpr UINT WM_RIM_CARD = 0x83E9;
inline constexpr UINT WM_RIM_STORED = 0x83EA;
inline constexpr UINT WM_RIM_DELETED = 0x83EB;

struct RIMENTRY {
    DWORD index;
    WCHAR name[260];
    WCHAR number[260];
};
static_assert(sizeof(RIMENTRY) == 1044);
