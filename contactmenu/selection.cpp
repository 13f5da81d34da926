/*
 * Asks the site for its data object, fetches the selection as a global memory block and takes the
 * contact id from its first item. Everything in the block is copied out with checked reads before
 * use, and the block is unlocked and released before the result is returned.
 */
#include "contactmenu/selection.h"

#include <cstdint>

#include "common/com_ptr.h"
#include "platform/com/data_object.h"
#include "platform/core/caller_memory.h"
#include "platform/shell/context_menu.h"

namespace vsd {

HRESULT ReadSelectedContact(IUnknown* site, SelectedContact& selected) {
    selected = {};
    ComPtr<IDataObject> data;
    if (site == nullptr || FAILED(site->QueryInterface(IID_IDataObject, data.PutVoid())) || !data)
        return E_FAIL;
    const UINT format_id = RegisterClipboardFormatW(kItemRefArrayFormat);
    FORMATETC format{static_cast<CLIPFORMAT>(format_id), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (format_id == 0 || FAILED(data->GetData(&format, &medium)))
        return E_FAIL;
    // Stands unless all three reads succeed: another medium, a failed lock or unreadable memory
    // ends with this code.
    HRESULT result = E_OUTOFMEMORY;
    if (medium.tymed == TYMED_HGLOBAL) {
        if (const void* block = GlobalLock(medium.hGlobal)) {
            // The block and the type it points at come from the host; read them without trusting them.
            int count = 0;
            ItemRef first{};
            GUID type{};
            if (ReadCallerMemory(&count, block, sizeof count) &&
                ReadCallerMemory(&first, static_cast<const BYTE*>(block) + offsetof(ItemRefArray, rgRefs),
                                 sizeof first) &&
                ReadCallerMemory(&type, first.pType, sizeof type)) {
                // From here the data was readable, so only a wrong item type can fail.
                result = E_FAIL;
                if (type == kContactItemType) {
                    // The pointer field carries the contact id itself and is not followed:
                    // 0x80000001 there means contact 0x80000001.
                    selected.oid = static_cast<CEOID>(reinterpret_cast<std::uintptr_t>(first.pRef));
                    selected.multiple = count != 1;
                    result = S_OK;
                }
            }
            GlobalUnlock(medium.hGlobal);
        }
    }
    // Needed on each path once GetData has succeeded, since the medium then belongs to this
    // function.
    ReleaseStgMedium(&medium);
    return result;
}

}  // namespace vsd
