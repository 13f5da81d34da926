/*
 * Looks up tag owners in the contact store and the tag database on each call and caches nothing
 * itself. Results are handed out as copies, so the lists stay valid after the database's arrays
 * are freed. A single lookup that fails gives nullopt, which keeps "not found" apart from an empty
 * text.
 */
#include "settings/phone_tag_owners.h"

namespace vsd {
namespace {

constexpr int kNameCapacity = 260;
constexpr int kNumberCapacity = 64;

// The name is taken by its stated length, not up to a terminator. The data's size in bytes is the
// part of flags under the mask, so the other flag bits do not disturb it. A null pointer leaves
// its field empty.
OwnerObject Copy(int kind, const VSDDBObject& object) {
    OwnerObject copy;
    copy.kind = kind;
    copy.id = object.id;
    if (object.name != nullptr)
        copy.name.assign(object.name, object.nameLength);
    const std::size_t data = object.flags & VSDDB_DATALEN_MASK;
    if (object.data != nullptr)
        copy.data.assign(object.data, object.data + data);
    return copy;
}

}  // namespace

std::optional<WString> PhoneTagOwners::ContactName(DWORD oid) {
    WCHAR name[kNameCapacity] = {};
    if (!contacts_.GetContact(oid, name, kNameCapacity, nullptr, 0))
        return std::nullopt;
    return WString(name);
}

std::optional<WString> PhoneTagOwners::ContactNumber(DWORD oid, int type) {
    WCHAR number[kNumberCapacity] = {};
    // Types outside 1 to 9 are turned away before the store is asked.
    if (type < 1 || type > 9 || !contacts_.GetNumber(oid, number, kNumberCapacity, static_cast<DWORD>(type)))
        return std::nullopt;
    return WString(number);
}

std::vector<OwnerContact> PhoneTagOwners::Contacts() {
    std::vector<OwnerContact> all;
    const int count = contacts_.GetCount();
    for (int i = 0; i < count; ++i) {
        DWORD oid = 0;
        WCHAR name[kNameCapacity] = {};
        // A contact that cannot be read still gets an entry, without a name; ImportMatcher passes
        // over such entries.
        if (contacts_.GetContactAt(i, &oid, name, kNameCapacity, nullptr, 0))
            all.push_back({oid, WString(name)});
        else
            all.push_back({oid, std::nullopt});
    }
    return all;
}

std::optional<OwnerObject> PhoneTagOwners::Object(int kind, std::int32_t id) {
    VSDDBObject found{};
    if (VSDDB_GetObject(database_, id, kind, &found, TRUE, TRUE) != VSDDB_OK)
        return std::nullopt;
    return Copy(kind, found);
}

std::vector<OwnerObject> PhoneTagOwners::AllObjects() {
    std::vector<OwnerObject> all;
    // Each kind is read, copied and freed before the next, and one that cannot be read adds
    // nothing without stopping the other.
    for (const int kind : {VSDDB_KIND_SIM, VSDDB_KIND_APP}) {
        std::int32_t count = 0;
        VSDDBObject* objects = nullptr;
        if (VSDDB_GetAllObject(database_, kind, &count, &objects, TRUE, TRUE) == VSDDB_OK) {
            for (std::int32_t i = 0; i < count; ++i)
                all.push_back(Copy(kind, objects[i]));
        }
        VSDDB_FreeAllObject(database_, kind);
    }
    return all;
}

}  // namespace vsd
