// Window classes: the process's registry of classes (its own and the system's), looked up by name or atom.
#include "platform/core/handles.h"
#include "platform/window/window_system.h"

using vsd::window::CopyOut;
using vsd::window::IsAtom;
using vsd::window::WindowClass;
using vsd::window::WindowSystem;
namespace wire = vsd::wire;

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || IsAtom(wc->lpszClassName) || !*wc->lpszClassName ||
        wcslen16(wc->lpszClassName) > wire::kMaxNameLength || wc->cbWndExtra < 0 || wc->cbWndExtra > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    if (system.FindClass(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto window_class = std::make_shared<WindowClass>();
    window_class->name = wc->lpszClassName;
    window_class->wc = *wc;
    window_class->wc.lpszClassName = window_class->name.c_str();
    window_class->wc.lpszMenuName = nullptr;
    window_class->atom = system.next_atom++;
    system.classes.push_back(window_class);
    return window_class->atom;
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    const auto window_class = class_name ? system.FindClass(class_name) : nullptr;
    if (!window_class || window_class->system) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (window_class->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    std::erase(system.classes, window_class);
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR class_name, WNDCLASSW* wc) {
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    const auto window_class = class_name ? system.FindClass(class_name) : nullptr;
    if (!window_class || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = window_class->wc;
    return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int capacity) {
    const auto info = vsd::window::Describe(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyOut(info->class_name, buffer, capacity);
}
