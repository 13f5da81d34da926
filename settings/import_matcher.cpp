/*
 * Lists the owners on this phone that could take an imported tag, best match first. The
 * constructor takes a snapshot of the objects and, if asked, of the contacts; the record's type
 * then decides which snapshot is scanned. Each scan fills one list of exact matches and one of all
 * usable matches by name, and joins them without repeats.
 */
#include "settings/import_matcher.h"

#include <algorithm>
#include <cstring>

#include "contracts/tag_database.h"

namespace vsd {
namespace {

constexpr int kProgramType = 0;
constexpr int kSimType = 11;

void AddOnce(std::vector<TagId>& ids, const TagId& id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
}

// The object's data (all of it) equals the record's data over that length.
bool DataMatches(const OwnerObject& object, const VoiceTagRecord& record) {
    // An object without data matches any record. The size test keeps memcmp inside the record's
    // data: an object holding 35 00 matches a record holding 35 00 31 00, but not the other way
    // round.
    return object.data.size() <= record.data.size() &&
           (object.data.empty() ||
            std::memcmp(object.data.data(), record.data.data(), object.data.size()) == 0);
}

}  // namespace

ImportMatcher::ImportMatcher(TagOwners& owners, bool needs_contacts)
    : owners_(owners), objects_(owners.AllObjects()) {
    // When contacts are not asked for, the list stays empty and a contact record gets no
    // candidates.
    if (needs_contacts)
        contacts_ = owners.Contacts();
}

std::vector<TagId> ImportMatcher::Candidates(const VoiceTagRecord& record) {
    if (record.type == kSimType)
        return ObjectCandidates(record, VSDDB_KIND_SIM);
    if (record.type == kProgramType)
        return ObjectCandidates(record, VSDDB_KIND_APP);
    return ContactCandidates(record);
}

std::vector<TagId> ImportMatcher::ContactCandidates(const VoiceTagRecord& record) {
    const WString number = record.NumberText();
    const auto type = static_cast<std::uint32_t>(record.type);
    std::vector<TagId> exact, any;
    for (const OwnerContact& contact : contacts_) {
        if (!contact.name || *contact.name != record.name)
            continue;
        const auto own = owners_.ContactNumber(contact.oid, record.type);
        if (!own)
            continue;
        if (*own == number)
            exact.push_back({type, contact.oid});
        any.push_back({type, contact.oid});
    }
    // Every exact match is in `any` as well, and AddOnce leaves it in its earlier place: exact {B}
    // and any {A, B, C} give B, A, C.
    for (const TagId& id : any)
        AddOnce(exact, id);
    return exact;
}

std::vector<TagId> ImportMatcher::ObjectCandidates(const VoiceTagRecord& record, int kind) {
    const auto type = static_cast<std::uint32_t>(record.type);
    std::vector<TagId> exact, any;
    for (const OwnerObject& object : objects_) {
        if (object.kind != kind || object.name != record.name)
            continue;
        const TagId id{type, static_cast<std::uint32_t>(object.id)};
        if (DataMatches(object, record))
            exact.push_back(id);
        any.push_back(id);
    }
    for (const TagId& id : any)
        AddOnce(exact, id);
    return exact;
}

}  // namespace vsd
