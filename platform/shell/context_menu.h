// The shell's context-menu extensions: in-process COM objects that a program loads from its extension keys
// and asks to add commands to its menus (IContextMenu), after telling them where they are (IObjectWithSite).
//
// The Contacts application loads the classes named by the subkeys of
//     HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Shell\Extensions\ContextMenus\Contacts\<menu>
// for its three menus "Main_ContextMenu" (tap-and-hold on the list), "Main_Tools" (the list's menu) and
// "Summary_Tools" (a contact's summary card). Its site answers IDataObject, whose data in the registered
// format "ItemRefArray" (TYMED_HGLOBAL) is an ItemRefArray of the selected contacts: each item's type is
// kContactItemType and its reference the contact's item identifier (CEOID).
#pragma once

#include <cstddef>

#include "platform/com/com.h"
#include "platform/core/geometry.h"

inline constexpr const WCHAR* kContactsExtensionsKey =
    u"SOFTWARE\\Microsoft\\Shell\\Extensions\\ContextMenus\\Contacts";
inline constexpr const WCHAR* kContactsListMenu = u"Main_ContextMenu";
inline constexpr const WCHAR* kContactsToolsMenu = u"Main_Tools";
inline constexpr const WCHAR* kContactsSummaryMenu = u"Summary_Tools";
inline constexpr const WCHAR* kItemRefArrayFormat = u"ItemRefArray";

// {18103FDF-CAEC-42EB-90E7-1C76D6E60D24}: the type of a contact item.
constexpr GUID kContactItemType = {
    0x18103FDF, 0xCAEC, 0x42EB, {0x90, 0xE7, 0x1C, 0x76, 0xD6, 0xE6, 0x0D, 0x24}};

struct ItemRef {
    const GUID* pType;
    void* pRef;  // a contact: its CEOID
};
struct ItemRefArray {
    int cRefs;
    ItemRef rgRefs[1];  // cRefs of them
};
// The bytes of an ItemRefArray of `count` items.
inline constexpr std::size_t ItemRefArraySize(int count) {
    return offsetof(ItemRefArray, rgRefs) + static_cast<std::size_t>(count < 1 ? 1 : count) * sizeof(ItemRef);
}

// --- IContextMenu ------------------------------------------------------------------------------------------

inline constexpr UINT CMF_NORMAL = 0x00000000;
inline constexpr UINT CMF_DEFAULTONLY = 0x00000001;

inline constexpr UINT GCS_VERBA = 0x00000000;
inline constexpr UINT GCS_HELPTEXTA = 0x00000001;
inline constexpr UINT GCS_VERBW = 0x00000004;
inline constexpr UINT GCS_HELPTEXTW = 0x00000005;

// The record of InvokeCommand. On the 32-bit phone it is 36 bytes; here the pointers and handles are 64 bits
// wide and cbSize is sizeof(CMINVOKECOMMANDINFO).
struct CMINVOKECOMMANDINFO {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    LPCSTR lpVerb;  // the command's offset from the first id, as MAKEINTRESOURCE
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    DWORD dwHotKey;
    HANDLE hIcon;
};
using LPCMINVOKECOMMANDINFO = CMINVOKECOMMANDINFO*;

constexpr IID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IObjectWithSite = {
    0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};

struct IContextMenu : IUnknown {
    // Adds commands with ids from `first` to `last` at `index`; answers the number added (a success code).
    virtual HRESULT QueryContextMenu(HMENU menu, UINT index, UINT first, UINT last, UINT flags) = 0;
    virtual HRESULT InvokeCommand(LPCMINVOKECOMMANDINFO info) = 0;
    // The phone's shell passes a UTF-16 buffer of `capacity` characters.
    virtual HRESULT GetCommandString(UINT_PTR command, UINT type, UINT* reserved, LPWSTR buffer,
                                     UINT capacity) = 0;

  protected:
    ~IContextMenu() = default;
};

struct IObjectWithSite : IUnknown {
    virtual HRESULT SetSite(IUnknown* site) = 0;
    virtual HRESULT GetSite(REFIID iid, void** site) = 0;

  protected:
    ~IObjectWithSite() = default;
};

namespace vsd {
template <class Interface>
struct InterfaceId;
template <>
struct InterfaceId<IContextMenu> {
    static constexpr IID value = IID_IContextMenu;
};
template <>
struct InterfaceId<IObjectWithSite> {
    static constexpr IID value = IID_IObjectWithSite;
};
}  // namespace vsd
