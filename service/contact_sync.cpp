// Contact synchronisation and tag clean-up: the contact list of RUIM devices, SIM contacts of the contact
// store, and the deletion of voice tags whose contact, number, program or SIM entry has gone.
#include <memory>
#include <new>

#include "service/sync_service.h"

namespace vsd {
namespace {

constexpr size_t kContactNameMax = 128;
// Room for kContactNameMax characters and the terminating zero.
constexpr int kNameCapacity = 129;
constexpr int kNumberCapacity = 65;
constexpr DWORD kSimNumberType = 2;
constexpr uint32_t kProgramCategory = 0;
constexpr uint32_t kSimCategory = 11;

}  // namespace

// Adds the contact or refreshes its name, and marks the record as seen either way. The full scan
// passes false for `schedule`, because SyncContactList writes the file itself at the end.
void SyncService::UpdateContactRecord(int32_t id, const WCHAR* name, bool schedule) {
    {
        SectionLock lock(list_lock_);
        const size_t length = TextLength(name);
        const int index = contact_records_.FindById(id);
        if (index < 0) {
            VSDDBObject record{};
            record.id = id;
            record.flags = VSDDB_FLAG_SEEN;
            RecordList::SetName(record, name, length, kContactNameMax);
            // Append stores the record's pointers without copying the text, so the list owns the
            // name from here on. Only after a failure does it still belong to this method and have
            // to be freed.
            if (!contact_records_.Append(record))
                RecordList::Free(record);
        } else {
            VSDDBObject& record = contact_records_[index];
            // Only the seen bits are replaced; the same field also holds the length of the
            // record's data, which must survive.
            record.flags = static_cast<uint16_t>((record.flags & ~VSDDB_SEEN_MASK) | VSDDB_FLAG_SEEN);
            if (record.name == nullptr || !SameText(record.name, name))
                RecordList::SetName(record, name, length, kContactNameMax);
        }
    }
    if (schedule)
        RestartTimer(TIMER_SAVE_CONTACTS, kSaveDelayMs);
}

// An id that is not in the list starts no timer, so deleting an unlisted contact causes no write.
void SyncService::RemoveContactRecord(int32_t id) {
    bool removed = false;
    {
        SectionLock lock(list_lock_);
        const int index = contact_records_.FindById(id);
        if (index >= 0) {
            contact_records_.RemoveAt(index);
            removed = true;
        }
    }
    if (removed)
        RestartTimer(TIMER_SAVE_CONTACTS, kSaveDelayMs);
}

// Sorts the list in place before saving, so an index into contact_records_ taken before this call
// may afterwards mean another record.
void SyncService::WriteContactList() {
    SectionLock lock(list_lock_);
    contact_records_.SortByName();
    VSDDB_SaveDBObjectFile(database_.get(), VSDDB_KIND_CONTACT, contact_records_.count(),
                           contact_records_.data());
}

// Brings the lists into line with one changed contact first, then deletes the voice tags that the
// change has left without a number. Deletions take a separate path, since the contact can no
// longer be asked for its name or kind.
void SyncService::OnContactEvent(DWORD item, ContactEvent event) {
    const auto id = static_cast<int32_t>(item);
    const bool sim = event != ContactEvent::kDeleted && contacts_.IsSimContact(item);
    if (event != ContactEvent::kDeleted) {
        WCHAR name[kNameCapacity] = {};
        // An empty name counts as one that cannot be read.
        const bool has_name = contacts_.GetContact(item, name, kNameCapacity, nullptr, 0) && name[0] != 0;
        if (sim && !direct_access_ && has_name) {
            WCHAR number[kNumberCapacity] = {};
            if (contacts_.GetNumber(item, number, kNumberCapacity, kSimNumberType))
                UpdateSimRecord(id, name, number, (TextLength(number) + 1) * sizeof(WCHAR), true, true);
        }
        if (ruim_ && !sim && has_name)
            UpdateContactRecord(id, name, true);
    } else {
        // Whether the deleted contact was a SIM contact is not known here, so its id is removed
        // from the SIM list and, on RUIM devices, from the contact list as well.
        RemoveSimRecord(-1, id, true, true);
        if (ruim_)
            RemoveContactRecord(id);
    }
    // The tag check below is for contacts that existed before; for a new one it is enough to have
    // the engine ready.
    if (event == ContactEvent::kCreated) {
        engine_.EnsureEngine();
        return;
    }
    // StoredTags returns a copy, so deleting tags inside the loop does not disturb the iteration.
    for (const auto& [category, tag_id] : StoredTags()) {
        if (tag_id != item || category == kProgramCategory)
            continue;
        if (event == ContactEvent::kDeleted) {
            engine_.DeleteStoredTag(tag_id, category);
            continue;
        }
        WCHAR number[kNumberCapacity] = {};
        // For an ordinary contact the tag's category is also the number type to look up. If
        // contact 17 has a tag of category 3 and no longer has a number of type 3, that tag is
        // deleted, while its tags of other categories stay.
        const DWORD type = sim ? kSimNumberType : category;
        if (!contacts_.GetNumber(item, number, kNumberCapacity, type))
            engine_.DeleteStoredTag(tag_id, category);
    }
}

// Works by mark and sweep: loads the saved list, clears the seen marks, lets the scan mark each
// contact it meets, and removes the records left unmarked. The lock is taken step by step and not
// held over the scan, which sleeps and takes it again for each record.
void SyncService::SyncContactList() {
    int32_t count = 0;
    VSDDBObject* objects = nullptr;
    {
        SectionLock lock(list_lock_);
        if (VSDDB_GetAllObject(database_.get(), VSDDB_KIND_CONTACT, &count, &objects, TRUE, TRUE) ==
            VSDDB_OK) {
            // CopyFrom makes its own copies of names and data, so the database's objects can be
            // released straight away.
            contact_records_.CopyFrom(objects, count);
            VSDDB_FreeAllObject(database_.get(), VSDDB_KIND_CONTACT);
        }
        contact_records_.ClearSeenMarks();
    }
    const bool read = ScanContactsDatabase([&](DWORD item, const WCHAR* name, const WCHAR*, bool is_sim) {
        if (!is_sim)
            UpdateContactRecord(static_cast<int32_t>(item), name, false);
    });
    if (!read) {
        // Without the contacts database nothing can be told to have gone: keep the list as it is.
        SectionLock lock(list_lock_);
        for (int i = 0; i < contact_records_.count(); ++i)
            contact_records_[i].flags |= VSDDB_FLAG_SEEN;
    }
    {
        SectionLock lock(list_lock_);
        // Runs from the end because RemoveAt moves the later records down by one; going forward
        // would skip the record after each removal.
        for (int i = contact_records_.count() - 1; i >= 0; --i) {
            if ((contact_records_[i].flags & VSDDB_SEEN_MASK) == 0)
                contact_records_.RemoveAt(i);
        }
    }
    // A scan that was stopped also returns true but may have missed contacts, so neither the file
    // nor the tags may be changed on the strength of it.
    if (!stop_) {
        WriteContactList();
        PurgeOrphanTags(false);
    }
}

// Returns (category, id) pairs. The result is also empty when the engine, the memory or the
// listing fails, so callers must not take an empty result as proof that no tags exist.
std::vector<std::pair<uint32_t, uint32_t>> SyncService::StoredTags() {
    std::vector<std::pair<uint32_t, uint32_t>> tags;
    if (!engine_.EnsureEngine())
        return tags;
    const int32_t count = engine_.CountStoredTags();
    if (count <= 0)
        return tags;
    // Two values for each tag: three tags need six, and the tag at index 1 is read from pairs[2]
    // and pairs[3].
    std::unique_ptr<uint32_t[]> pairs(new (std::nothrow) uint32_t[static_cast<size_t>(count) * 2]);
    if (!pairs || !engine_.ListStoredTags(pairs.get(), static_cast<uint32_t>(count)))
        return tags;
    for (int32_t i = 0; i < count; ++i)
        tags.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
    return tags;
}

// Passes each record to the callback until the count is reached, a read fails or the service
// stops. False means only that the database could not be opened.
bool SyncService::ScanContactsDatabase(
    const std::function<void(DWORD item, const WCHAR* name, const WCHAR* sim_number, bool is_sim)>& record) {
    ContactDbReader reader;
    if (!reader.Open(nullptr))
        return false;
    const long records = reader.GetRecordCount();
    reader.SeekFirst();
    for (long i = 0; i < records && !stop_; ++i) {
        DWORD item = 0;
        WCHAR name[kNameCapacity] = {}, number[kNumberCapacity] = {};
        bool is_sim = false;
        if (!reader.ReadNext(&item, name, kNameCapacity, number, kNumberCapacity, &is_sim))
            break;
        record(item, name, number, is_sim);
        // Gives other threads time during a long scan: 250 records bring two pauses, after the
        // 100th and the 200th.
        if ((i + 1) % 100 == 0)
            Sleep(10);
    }
    reader.Close();
    return true;
}

// Deletes the tags whose target has gone. With `check_sim` false the SIM tags are left alone,
// whatever the SIM list holds.
void SyncService::PurgeOrphanTags(bool check_sim) {
    for (const auto& [category, tag_id] : StoredTags()) {
        const auto id = static_cast<int32_t>(tag_id);
        bool gone = false;
        // Only a list that answers "no such record" tells that a target has gone; a list that cannot be read
        // (missing, empty, damaged) tells nothing.
        if (category == kSimCategory) {
            gone = check_sim && VSDDB_GetObject(database_.get(), id, VSDDB_KIND_SIM, nullptr, FALSE, FALSE) ==
                                    VSDDB_E_NOTFOUND;
        } else if (category == kProgramCategory) {
            gone = VSDDB_GetObject(database_.get(), id, VSDDB_KIND_APP, nullptr, FALSE, FALSE) ==
                   VSDDB_E_NOTFOUND;
        } else if (category >= 1 && category <= 10 && contacts_.IsOpen()) {
            WCHAR number[kNumberCapacity] = {};
            // Both lookups must fail, so a contact that can still be read keeps its tag here even
            // if it has no number of that type.
            gone = !contacts_.GetNumber(tag_id, number, kNumberCapacity, category) &&
                   !contacts_.GetContact(tag_id, nullptr, 0, nullptr, 0);
        }
        if (gone)
            engine_.DeleteStoredTag(tag_id, category);
    }
}

}  // namespace vsd
