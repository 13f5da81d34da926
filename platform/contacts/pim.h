// The contact store's object model: an in-process COM server of the device ("\Windows\pimstore.dll") over the
// contacts database (platform/contacts/contact_database.h).
//
//   application (CLSID_PimApplication) --GetDefaultFolder(kFolderContacts)--> folder --GetItems--> items
//   items --QueryInterface(IID_IPimItems2)--> count and the item at a 1-based position
//   application --GetItemFromOid--> item: its properties by identifier, Save, Delete
//
// The folder also answers IID_IPimProperties: its property kFolderNotifications is the mask of the item
// messages (platform/contacts/contact_database.h) that the log-on window gets, 0 for none. Properties are
// read as the database calls read them (platform/contacts/cedb.h), in a buffer from LocalAlloc that the
// caller frees with LocalFree.
#pragma once

#include "platform/com/com.h"
#include "platform/contacts/cedb.h"

// GUIDs are constexpr, not inline: see platform/com/com.h.
constexpr CLSID CLSID_PimApplication = {
    0x05058F23, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
constexpr IID IID_IPimApplication = {
    0x05058F22, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
constexpr IID IID_IPimItems2 = {0x6E3DBE90, 0x5411, 0x11D3, {0x8F, 0x39, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
constexpr IID IID_IPimFolder = {0x9A3C1E01, 0x6B2D, 0x4E55, {0x9C, 0x21, 0x51, 0x75, 0x65, 0x6E, 0x64, 0x01}};
constexpr IID IID_IPimItems = {0x9A3C1E02, 0x6B2D, 0x4E55, {0x9C, 0x21, 0x51, 0x75, 0x65, 0x6E, 0x64, 0x01}};
constexpr IID IID_IPimProperties = {
    0x9A3C1E03, 0x6B2D, 0x4E55, {0x9C, 0x21, 0x51, 0x75, 0x65, 0x6E, 0x64, 0x01}};
constexpr IID IID_IPimItem = {0x9A3C1E04, 0x6B2D, 0x4E55, {0x9C, 0x21, 0x51, 0x75, 0x65, 0x6E, 0x64, 0x01}};

inline constexpr int kFolderContacts = 10;
inline constexpr CEPROPID kFolderNotifications = 0x10010013;

// Properties by identifier. GetProps: CEDB_ALLOWREALLOC in `flags` lets it (re)allocate *buffer with the
// local heap (`heap` is ignored); a property that is not there comes back with CEDB_PROPNOTFOUND. SetProps:
// an empty text or CEDB_PROPDELETE removes the property; an item keeps the change until Save.
struct IPimProperties : IUnknown {
    virtual HRESULT GetProps(const CEPROPID* ids, ULONG flags, WORD count, CEPROPVAL** buffer, ULONG* size,
                             HANDLE heap) = 0;
    virtual HRESULT SetProps(ULONG flags, WORD count, CEPROPVAL* values) = 0;

  protected:
    ~IPimProperties() = default;
};

struct IPimItem : IPimProperties {
    virtual HRESULT GetOid(CEOID* oid) = 0;  // 0 for an item never saved
    virtual HRESULT Save() = 0;              // notifies the created or changed item
    virtual HRESULT Delete() = 0;            // notifies the deleted item

  protected:
    ~IPimItem() = default;
};

struct IPimItems : IUnknown {
    virtual HRESULT GetCount(int* count) = 0;
    virtual HRESULT Add(IPimItem** item) = 0;  // a new item, stored at its first Save

  protected:
    ~IPimItems() = default;
};

struct IPimItems2 : IUnknown {
    virtual HRESULT GetCount(int* count) = 0;
    // 1 .. count in the order of the items' identifiers; E_INVALIDARG outside.
    virtual HRESULT GetItem(int index, REFIID iid, void** object) = 0;

  protected:
    ~IPimItems2() = default;
};

struct IPimFolder : IUnknown {
    virtual HRESULT GetItems(IPimItems** items) = 0;

  protected:
    ~IPimFolder() = default;
};

struct IPimApplication : IUnknown {
    // The window (or none) that gets the item messages once the folder's notifications are on.
    virtual HRESULT Logon(HWND window) = 0;
    virtual HRESULT Logoff() = 0;
    virtual HRESULT GetDefaultFolder(int folder, IPimFolder** result) = 0;
    // E_INVALIDARG (HRESULT of ERROR_NOT_FOUND) when no item has the identifier.
    virtual HRESULT GetItemFromOid(CEOID oid, IPimItem** item) = 0;

  protected:
    ~IPimApplication() = default;
};
