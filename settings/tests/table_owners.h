// TagOwners from tables, for the import and export tests: contacts with their numbers by type, tag database
// objects.
#pragma once

#include <map>
#include <utility>

#include "settings/tag_owners.h"
#include "settings/voice_tag_file.h"

namespace vsd::testing {

// Answers owner lookups from two vectors that a test fills directly. Contact lookups by oid share
// one linear search, while object lookups scan their own list, so a contact added to one vector
// does not appear in the other.
struct TableContact {
    DWORD oid;
    WString name;
    std::map<int, WString> numbers;  // by type
    // False makes Contacts() list the oid without a name; ContactName and ContactNumber ignore it
    // and still answer.
    bool readable = true;
};

class TableOwners : public TagOwners {
  public:
    std::vector<TableContact> contacts;
    std::vector<OwnerObject> objects;  // SIM entries, programs, contacts, in the database's order

    std::optional<WString> ContactName(DWORD oid) override {
        const TableContact* c = Find(oid);
        return c != nullptr ? std::optional<WString>(c->name) : std::nullopt;
    }
    std::optional<WString> ContactNumber(DWORD oid, int type) override {
        const TableContact* c = Find(oid);
        // Checked first because at() throws for a type the contact lacks.
        if (c == nullptr || !c->numbers.contains(type))
            return std::nullopt;
        return c->numbers.at(type);
    }
    std::vector<OwnerContact> Contacts() override {
        std::vector<OwnerContact> all;
        for (const TableContact& c : contacts)
            all.push_back({c.oid, c.readable ? std::optional<WString>(c.name) : std::nullopt});
        return all;
    }
    // Kind and id must both match; among duplicates the first in the list wins.
    std::optional<OwnerObject> Object(int kind, std::int32_t id) override {
        for (const OwnerObject& o : objects) {
            if (o.kind == kind && o.id == id)
                return o;
        }
        return std::nullopt;
    }
    std::vector<OwnerObject> AllObjects() override { return objects; }

  private:
    // The pointer refers into contacts, so it must not be kept across a change to that vector.
    const TableContact* Find(DWORD oid) const {
        for (const TableContact& c : contacts) {
            if (c.oid == oid)
                return &c;
        }
        return nullptr;
    }
};

}  // namespace vsd::testing
