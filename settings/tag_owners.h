// TagOwners: what the phone knows about the owners of voice tags, for export and import. The contacts come
// from the contact store, SIM entries and programs from the tag database; tests give tables.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/text.h"
#include "platform/core/types.h"

namespace vsd {

struct OwnerContact {
    DWORD oid = 0;
    std::optional<WString> name;  // none when the contact could not be read: it never matches
};

// A tag database object: kind 0 SIM entry, 1 program, 2 contact (which carries no data).
struct OwnerObject {
    int kind = 0;
    std::int32_t id = 0;
    WString name;
    std::vector<std::uint8_t> data;
};

class TagOwners {
  public:
    virtual ~TagOwners() = default;
    virtual std::optional<WString> ContactName(DWORD oid) = 0;
    // The contact's number of a type (1 to 10); none when it has no such number.
    virtual std::optional<WString> ContactNumber(DWORD oid, int type) = 0;
    // Every contact, in the store's order.
    virtual std::vector<OwnerContact> Contacts() = 0;
    // One SIM entry (kind 0) or program (kind 1) with its name and data.
    virtual std::optional<OwnerObject> Object(int kind, std::int32_t id) = 0;
    // Every object of the tag database: SIM entries, then programs, then contacts.
    virtual std::vector<OwnerObject> AllObjects() = 0;
};

}  // namespace vsd
