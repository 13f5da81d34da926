// PhoneTagOwners: the owners of voice tags on this phone, from the contact store and the tag database.
#pragma once

#include "common/contact_store.h"
#include "contracts/tag_database.h"
#include "settings/tag_owners.h"

namespace vsd {

class PhoneTagOwners : public TagOwners {
  public:
    PhoneTagOwners(ContactStore& contacts, VSDDBHandle database) : contacts_(contacts), database_(database) {}

    std::optional<WString> ContactName(DWORD oid) override;
    std::optional<WString> ContactNumber(DWORD oid, int type) override;
    std::vector<OwnerContact> Contacts() override;
    std::optional<OwnerObject> Object(int kind, std::int32_t id) override;
    // The SIM entries, then the programs.
    std::vector<OwnerObject> AllObjects() override;

  private:
    ContactStore& contacts_;
    VSDDBHandle database_;
};

}  // namespace vsd
