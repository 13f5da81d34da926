// The contact a menu extension is asked about: the first item of the "ItemRefArray" data that the Contacts
// application's site offers (DVASPECT_CONTENT, lindex -1, TYMED_HGLOBAL).
#pragma once

#include "platform/com/com.h"
#include "platform/contacts/cedb.h"

namespace vsd {

struct SelectedContact {
    CEOID oid = 0;
    bool multiple = false;  // the selection holds a count other than 1
};

// S_OK with the first item when its type is the contact item type; E_FAIL without a site, without the data
// or for another type; E_OUTOFMEMORY when the data's memory cannot be read.
HRESULT ReadSelectedContact(IUnknown* site, SelectedContact& selected);

}  // namespace vsd
