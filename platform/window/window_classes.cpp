// Window classes: the process's registry of classes (its own and the system's), looked up by name or atom.
#include <cstring>

#include "platform/core/handles.h"
#include "platform/fs/modules.h"
#include "platform/window/window_system.h"

using vsd::window::CopyOut;
using vsd::window::IsAtom;
using vsd::window::WindowClass;
using vsd::window::WindowSystem;
namespace wire = vsd::wire;

// Adds a class under a fresh atom and returns the atom, or 0 with the last error set. The registry
// keeps its own copy of the name and drops the menu name, so the caller's structure and strings
// are not needed afterwards.
ATOM RegisterClassW(const WNDCLASSW* wc) {
    // The order of the tests matters: null and atom are ruled out before the name's first
    // character is read, because an atom is a small number in a pointer's place and not an
    // address.
    if (!wc || !wc->lpszClassName || IsAtom(wc->lpszClassName) || !*wc->lpszClassName ||
        wcslen16(wc->lpszClassName) > wire::kMaxNameLength || wc->cbWndExtra < 0 || wc->cbWndExtra > 1024 ||
        wc->cbClsExtra < 0 || wc->cbClsExtra > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A class registered without an instance belongs to the program.
    const HINSTANCE instance = wc->hInstance ? wc->hInstance : GetModuleHandleW(nullptr);
    auto& system = WindowSystem::Get();
    // Held from the duplicate check to the insertion, so two threads cannot both register the same
    // name.
    std::lock_guard guard(system.lock);
    // The search ignores case and includes system classes, so registering "Button" fails while
    // "button" is there.
    if (system.FindClass(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto window_class = std::make_shared<WindowClass>();
    window_class->name = wc->lpszClassName;
    window_class->wc = *wc;
    // Copying the structure brought the caller's name pointer along; it is replaced by the class's
    // own string. That string must not change later, or this pointer would dangle.
    window_class->wc.lpszClassName = window_class->name.c_str();
    window_class->wc.lpszMenuName = nullptr;
    window_class->wc.hInstance = instance;
    window_class->extra.resize(static_cast<std::size_t>(wc->cbClsExtra));
    window_class->atom = system.next_atom++;
    system.classes.push_back(window_class);
    return window_class->atom;
}

// Takes a name or an atom and ignores the instance. System classes cannot be removed and are
// reported as if they did not exist.
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    // Null is caught here because FindClass would read it as atom 0.
    const auto window_class = class_name ? system.FindClass(class_name) : nullptr;
    if (!window_class || window_class->system) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (window_class->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // Drops only the registry's reference; a caller that still holds the shared pointer keeps a
    // valid object.
    std::erase(system.classes, window_class);
    return TRUE;
}

// Copies the registered structure out. On success the BOOL carries the atom, so callers should
// test for nonzero and not compare with TRUE.
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR class_name, WNDCLASSW* wc) {
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    auto window_class = class_name ? system.FindClass(class_name) : nullptr;
    // The instance's own classes, the global ones and the system's; without an instance only the last two.
    if (window_class && !window_class->system && !(window_class->wc.style & CS_GLOBALCLASS) &&
        (!instance || window_class->wc.hInstance != instance)) {
        window_class = nullptr;
    }
    if (!window_class || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = window_class->wc;
    // The caller gets back the instance it passed, even for a global or system class registered
    // with another one. The name pointer still refers to the registry's string and lasts only as
    // long as the class.
    wc->hInstance = instance;
    return window_class->atom;
}

// Works for windows of other processes too, since Describe falls back to the server. The capacity
// includes the terminator: "button" with a capacity of 4 gives "but" and returns 3.
int GetClassNameW(HWND hwnd, LPWSTR buffer, int capacity) {
    const auto info = vsd::window::Describe(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyOut(info->class_name, buffer, capacity);
}

namespace {

// The class of a window of this process; null with the last error set otherwise.
std::shared_ptr<WindowClass> ClassOfWindow(HWND hwnd) {
    const auto window = WindowSystem::Get().Find(hwnd);
    if (!window) {
        // Find knows this process's windows only. If Describe still finds the handle, the window
        // is another process's and its class is out of reach; otherwise the handle is bad.
        SetLastError(vsd::window::Describe(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->window_class;
}

// The 32-bit form of a handle of the device (they fit), and back.
DWORD HandleBits(const void* handle) {
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(handle));
}
template <class Handle>
Handle BitsHandle(LONG value) {
    // The step through DWORD stops sign extension: -16 becomes 0xFFFFFFF0 and not a 64-bit value
    // with its upper half set.
    return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(static_cast<DWORD>(value)));
}

bool InExtra(const WindowClass& window_class, int index) {
    // The sign is tested before the cast, and the whole DWORD must fit: with 8 extra bytes, index
    // 4 passes (4 + 4 = 8) and 5 does not.
    return index >= 0 && static_cast<std::size_t>(index) + sizeof(DWORD) <= window_class.extra.size();
}

}  // namespace

// Named indexes read fields of the class, others are byte offsets into its extra bytes. A result
// of 0 may be a real value or a failure. The class is looked up before the lock is taken, because
// the lookup takes the same non-recursive lock.
DWORD GetClassLongW(HWND hwnd, int index) {
    const auto window_class = ClassOfWindow(hwnd);
    if (!window_class)
        return 0;
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    const WNDCLASSW& wc = window_class->wc;
    switch (index) {
        case GCL_STYLE:
            return wc.style;
        case GCL_WNDPROC:
            return static_cast<DWORD>(vsd::window::TokenForProcedure(wc.lpfnWndProc));
        case GCL_CBWNDEXTRA:
            return static_cast<DWORD>(wc.cbWndExtra);
        case GCL_CBCLSEXTRA:
            return static_cast<DWORD>(wc.cbClsExtra);
        case GCL_HMODULE:
            return HandleBits(wc.hInstance);
        case GCL_HICON:
            return HandleBits(wc.hIcon);
        case GCL_HCURSOR:
            return HandleBits(wc.hCursor);
        case GCL_HBRBACKGROUND:
            return HandleBits(wc.hbrBackground);
        case GCW_ATOM:
            return window_class->atom;
        default:
            if (InExtra(*window_class, index)) {
                DWORD value = 0;
                // Offsets need not be multiples of 4, so the value is copied bytewise and not read
                // through a DWORD pointer.
                std::memcpy(&value, window_class->extra.data() + index, sizeof(value));
                return value;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

// Changes the class record shared by its windows and returns the old value, which may itself be 0.
DWORD SetClassLongW(HWND hwnd, int index, LONG value) {
    const auto window_class = ClassOfWindow(hwnd);
    if (!window_class)
        return 0;
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    WNDCLASSW& wc = window_class->wc;
    DWORD previous = 0;
    switch (index) {
        case GCL_STYLE:
            previous = wc.style;
            wc.style = static_cast<UINT>(value);
            break;
        case GCL_WNDPROC:
            // New windows of the class get the procedure; no procedure is no change, as for windows.
            previous = static_cast<DWORD>(vsd::window::TokenForProcedure(wc.lpfnWndProc));
            // Existing windows are not affected: CallProcedure reads the procedure stored in the
            // window.
            if (const WNDPROC proc = vsd::window::ProcedureForToken(value))
                wc.lpfnWndProc = proc;
            break;
        case GCL_HICON:
            previous = HandleBits(wc.hIcon);
            wc.hIcon = BitsHandle<HICON>(value);
            break;
        case GCL_HCURSOR:
            previous = HandleBits(wc.hCursor);
            wc.hCursor = BitsHandle<HCURSOR>(value);
            break;
        case GCL_HBRBACKGROUND:
            previous = HandleBits(wc.hbrBackground);
            wc.hbrBackground = BitsHandle<HBRUSH>(value);
            break;
        default:
            // The sizes, the module and the atom are fixed at registration.
            if (!InExtra(*window_class, index)) {
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
            }
            std::memcpy(&previous, window_class->extra.data() + index, sizeof(previous));
            std::memcpy(window_class->extra.data() + index, &value, sizeof(value));
            break;
    }
    return previous;
}

namespace vsd::window {

// Adds a system class or fills in an existing one of that name. Updating in place keeps the atom
// and the object, so windows already made from the constructor's "static" or "button" see the new
// contents.
void RegisterSystemClass(const WNDCLASSW& wc) {
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    auto window_class = system.FindClass(wc.lpszClassName);
    if (!window_class) {
        window_class = std::make_shared<WindowClass>();
        window_class->name = wc.lpszClassName;
        window_class->atom = system.next_atom++;
        system.classes.push_back(window_class);
    }
    window_class->system = true;
    window_class->wc = wc;
    window_class->wc.lpszClassName = window_class->name.c_str();
    window_class->wc.lpszMenuName = nullptr;
}

}  // namespace vsd::window
