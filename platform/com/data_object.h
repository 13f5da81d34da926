// Data objects of the device: global memory blocks, registered clipboard formats, and IDataObject with the
// storage medium that carries data between a program and the extensions it loads.
//
// RegisterClipboardFormatW shares the device's table of registered names with RegisterWindowMessageW, as on
// the phone: the same name gives the same number (0xC000 to 0xFFFF) in every process of the device.
#pragma once

#include <cstddef>

#include "platform/com/com.h"

// --- Global memory -----------------------------------------------------------------------------------------

using HGLOBAL = HANDLE;
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A block of `bytes`; null with ERROR_NOT_ENOUGH_MEMORY. The handle is the block's address for GMEM_FIXED.
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
// The block's address (null with ERROR_INVALID_HANDLE for a handle that is no block); counts one lock.
LPVOID GlobalLock(HGLOBAL memory);
// FALSE when the last lock went (last error ERROR_SUCCESS) or there was none (ERROR_NOT_LOCKED).
BOOL GlobalUnlock(HGLOBAL memory);
// Null when freed, else the handle (ERROR_INVALID_HANDLE).
HGLOBAL GlobalFree(HGLOBAL memory);
std::size_t GlobalSize(HGLOBAL memory);  // 0 for a handle that is no block

// --- Clipboard formats -------------------------------------------------------------------------------------

using CLIPFORMAT = WORD;
// 0 with the last error when the name is null, empty or the table is full.
UINT RegisterClipboardFormatW(LPCWSTR name);

// --- IDataObject -------------------------------------------------------------------------------------------

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;

struct DVTARGETDEVICE;
struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

struct STGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;           // TYMED_HGLOBAL
    IUnknown* pUnkForRelease;  // null: the receiver frees the medium
};
// Frees the medium as its owner said: GlobalFree of the block, or Release of pUnkForRelease.
void ReleaseStgMedium(STGMEDIUM* medium);

inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
inline constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069);
inline constexpr HRESULT DV_E_LINDEX = static_cast<HRESULT>(0x80040068);
inline constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006B);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003);

constexpr IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IEnumFORMATETC;
struct IAdviseSink;
struct IEnumSTATDATA;

// The slots in order; the device's programs offer GetData and QueryGetData, and answer E_NOTIMPL (or
// OLE_E_ADVISENOTSUPPORTED) for the rest.
struct IDataObject : IUnknown {
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** advises) = 0;

  protected:
    ~IDataObject() = default;
};

namespace vsd {
template <class Interface>
struct InterfaceId;
template <>
struct InterfaceId<IDataObject> {
    static constexpr IID value = IID_IDataObject;
};
}  // namespace vsd
