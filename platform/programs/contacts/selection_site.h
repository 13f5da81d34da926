// The site the Contacts application gives its menu extensions: a data object that answers the selected
// contacts in the registered format "ItemRefArray" (TYMED_HGLOBAL, a block the receiver frees).
#pragma once

#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/data_object.h"
#include "platform/contacts/cedb.h"
#include "platform/shell/context_menu.h"

namespace vsd::programs {

class SelectionSite final : public ComObject<SelectionSite, IDataObject> {
  public:
    explicit SelectionSite(std::vector<CEOID> contacts);

    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  private:
    friend class ComObject<SelectionSite, IDataObject>;
    ~SelectionSite() = default;
    std::vector<CEOID> contacts_;
    UINT format_;
};

}  // namespace vsd::programs
