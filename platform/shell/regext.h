// Registry helpers and change notifications of the phone's shell (regext): read and write one REG_DWORD, and
// have a window told when a value changes, whoever changes it (any process of the device, or the device
// tool).
#pragma once

#include "platform/core/types.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"

using HREGNOTIFY = struct HREGNOTIFY__*;

// Only "any change" notifications are supported: the condition must be null.
struct NOTIFICATIONCONDITION;

// Reads value `value_name` of `root\subkey` as a REG_DWORD; a missing value or one of another type fails.
HRESULT RegistryGetDWORD(HKEY root, LPCWSTR subkey, LPCWSTR value_name, DWORD* data);
// Writes the value, creating the key when needed.
HRESULT RegistrySetDWORD(HKEY root, LPCWSTR subkey, LPCWSTR value_name, DWORD data);

// Posts `msg` (wParam `user_data`, lParam the new REG_DWORD value or 0) to `window` whenever the value's type
// or bytes change, it appears or it goes. The device looks for changes every 50 ms (host time) on a thread of
// the calling process; a notification whose window has gone is dropped.
HRESULT RegistryNotifyWindow(HKEY root, LPCWSTR subkey, LPCWSTR value_name, HWND window, UINT msg,
                             DWORD user_data, NOTIFICATIONCONDITION* condition, HREGNOTIFY* notify);
HRESULT RegistryCloseNotification(HREGNOTIFY notify);
