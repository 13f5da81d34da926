/*
 * Hands a fixed list of contact ids to whoever asks for them through IDataObject. GetData lets
 * QueryGetData judge the request first, so both give the same error for the same format, then
 * fills a fresh global block.
 */
#include "platform/programs/contacts/selection_site.h"

#include <cstdint>

namespace vsd::programs {

SelectionSite::SelectionSite(std::vector<CEOID> contacts)
    : contacts_(std::move(contacts)), format_(RegisterClipboardFormatW(kItemRefArrayFormat)) {}

HRESULT SelectionSite::QueryGetData(FORMATETC* format) {
    if (format == nullptr)
        return E_INVALIDARG;
    // Zero means the registration failed; without this test a request for format 0 would match it.
    if (format_ == 0 || format->cfFormat != format_)
        return DV_E_FORMATETC;
    if (format->dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (format->lindex != -1)
        return DV_E_LINDEX;
    // tymed is a set of bits, so a request that also accepts other media passes.
    return (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_TYMED;
}

HRESULT SelectionSite::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (medium == nullptr)
        return E_INVALIDARG;
    if (const HRESULT usable = QueryGetData(format); usable != S_OK)
        return usable;
    const int count = static_cast<int>(contacts_.size());
    const HGLOBAL block = GlobalAlloc(GHND, ItemRefArraySize(count));
    auto* array = static_cast<ItemRefArray*>(block ? GlobalLock(block) : nullptr);
    if (array == nullptr) {
        if (block)
            GlobalFree(block);
        return E_OUTOFMEMORY;
    }
    array->cRefs = count;
    for (int i = 0; i < count; ++i) {
        array->rgRefs[i].pType = &kContactItemType;
        // The id itself travels in the pointer field, which must not be dereferenced.
        array->rgRefs[i].pRef =
            reinterpret_cast<void*>(static_cast<std::uintptr_t>(contacts_[static_cast<std::size_t>(i)]));
    }
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

}  // namespace vsd::programs
