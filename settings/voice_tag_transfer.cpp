/*
 * Moves voice tags between the model file's slots and export records. Export reads each used slot,
 * asks TagOwners for the owner's name and data, and hands the record to the writer; a slot that
 * fails any step is passed over and the rest go on. Import goes the other way: ImportMatcher
 * proposes tag ids for a record and StoreUnder tries them in order until one is stored.
 */
#include "settings/voice_tag_transfer.h"

#include <algorithm>
#include <array>

#include "contracts/tag_database.h"
#include "settings/import_matcher.h"

namespace vsd {
namespace {

constexpr std::uint32_t kProgramType = 0;
constexpr std::uint32_t kSimType = 11;

// Stores the record under `id`: in place of the tag it already has, else in a free slot.
bool StoreUnder(ModelStore& store, const VoiceTagRecord& record, const TagId& id) {
    // The copy has no bound of its own: record.tmpl must be no longer than Template.
    Template tmpl{};
    std::copy(record.tmpl.begin(), record.tmpl.end(), tmpl.begin());
    const std::int32_t old = store.FindSlotById(id);
    const std::int32_t free = store.FindFreeSlot();
    if (free < 0 && old < 0)
        return false;
    // A free slot is preferred even when the id already has a tag. With the old tag in slot 4 and
    // slot 9 free, the new one goes to 9 and 4 is passed as replaced; with no slot free, 4 itself
    // is overwritten and replaces is -1.
    const int slot = free >= 0 ? free : old;
    const int replaces = free >= 0 && old >= 0 ? old : -1;
    return store.StoreTag(slot, tmpl, record.recording, record.frame_count(), record.score, id, replaces) ==
           0;
}

}  // namespace

ExportCount ExportModelFile(const ModelStore& store, TagOwners& owners, VoiceTagFileWriter& file) {
    ExportCount count;
    std::array<std::uint8_t, kMaxModelSlots> slots{};
    const std::int32_t used = store.ListSlots(ModelStore::SlotKind::kUsed, slots);
    if (used <= 0)
        return count;
    // The limit keeps the loop below inside the slots array.
    count.listed = std::min<int>(used, kMaxModelSlots);
    // One buffer serves all slots. The record only borrows it, as it does tmpl and data, so Add
    // has to run before the next slot is read.
    std::vector<std::uint8_t> recording(kMaxRecordingFrames * kRecordingFrameBytes);
    Template tmpl{};
    for (int i = 0; i < count.listed; ++i) {
        const int slot = slots[static_cast<std::size_t>(i)];
        const std::int32_t frames = store.ReadFrameCount(slot);
        TagId id;
        if (frames <= 0 || store.ReadRecording(slot, recording) < 0 || store.ReadTemplate(slot, tmpl) < 0 ||
            store.ReadTagId(slot, id) < 0)
            continue;
        VoiceTagRecord record;
        record.type = static_cast<std::int32_t>(id.category);
        record.score = store.ReadScore(slot);
        record.tmpl = tmpl;
        record.recording = std::span<const std::uint8_t>(recording).first(static_cast<std::size_t>(frames) *
                                                                          kRecordingFrameBytes);
        std::vector<std::uint8_t> data;
        if (id.category == kSimType || id.category == kProgramType) {
            const auto object = owners.Object(id.category == kSimType ? VSDDB_KIND_SIM : VSDDB_KIND_APP,
                                              static_cast<std::int32_t>(id.target));
            if (!object)
                continue;
            record.name = object->name;
            data = object->data;
        } else if (id.category >= 1 && id.category <= 10) {
            const auto number = owners.ContactNumber(id.target, static_cast<int>(id.category));
            // A contact without this number is left out, while one without a name is still
            // exported with an empty name.
            if (!number)
                continue;
            record.name = owners.ContactName(id.target).value_or(WString());
            data = Utf16Terminated(*number);
        } else {
            continue;
        }
        // An overlong name is cut, since Add refuses impossible lengths and the whole tag would be
        // lost.
        if (record.name.size() > kVoiceTagMaxNameChars)
            record.name.resize(kVoiceTagMaxNameChars);
        if (data.size() > kVoiceTagMaxDataBytes)
            data.resize(kVoiceTagMaxDataBytes);
        // Taken after the cut, because a span keeps the length it was made with.
        record.data = data;
        if (file.Add(record))
            ++count.written;
    }
    return count;
}

ImportCount ImportIntoModelFile(const VoiceTagFileContents& file, ModelStore& store, TagOwners& owners) {
    ImportCount count;
    const bool needs_contacts =
        std::any_of(file.records.begin(), file.records.end(), [](const VoiceTagRecord& r) {
            return r.type != static_cast<std::int32_t>(kProgramType) &&
                   r.type != static_cast<std::int32_t>(kSimType);
        });
    ImportMatcher matcher(owners, needs_contacts);
    for (const VoiceTagRecord& record : file.records) {
        const std::vector<TagId> candidates = matcher.Candidates(record);
        // Stops at the first id that can be stored, so a record takes at most one slot. If two
        // records match the same id, the later one replaces the earlier and both count as stored.
        const bool stored = std::any_of(candidates.begin(), candidates.end(),
                                        [&](const TagId& id) { return StoreUnder(store, record, id); });
        // Each record raises exactly one counter, so the three add up to the number of records.
        // The last case also takes in records whose write failed for every candidate.
        if (stored)
            ++count.stored;
        else if (candidates.empty())
            ++count.without_owner;
        else
            ++count.without_room;
    }
    return count;
}

}  // namespace vsd
