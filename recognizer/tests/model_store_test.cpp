/*
 * Checks a file-backed store of voice tags through its public calls and through the raw bytes
 * those calls leave on disk. Templates and recordings are generated from a seed, so whatever is
 * read back can be rebuilt and compared without keeping a copy. The early tests cover layout,
 * slots, block allocation and the normalisation state kept in the header. The later ones damage
 * the file, cut an operation after a set number of writes or kill a writing process. They then
 * reopen the store and require whole tags and a correct amount of free space.
 */
#include "recognizer/model_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "recognizer/little_endian.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A missing file reads as an empty vector, the same as an empty file, so tests that care about the
// difference also ask whether the path exists.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites bytes in place and keeps the file's length, so that only the content is damaged. The
// range check returns from this helper alone; the calling test is marked as failed but carries on.
void Patch(const std::string& path, std::size_t offset, std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> file = ReadBytes(path);
    ASSERT_LE(offset + bytes.size(), file.size());
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    WriteBytes(path, file);
}

std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return GetLe32(b.data() + at);
}
// Block numbers are signed 16-bit values, so the unused entry FF FF reads as -1.
std::int16_t I16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

// Byte i is i * 7 + seed * 31 modulo 256: seed 0 gives 7, 14, 21 from byte 1 on. Byte 0 is 12
// whatever the seed. Seeds that differ by 256 give the same template, so the score, not the
// template, identifies a seed.
Template MakeTemplate(int seed) {
    Template t;
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<std::uint8_t>(i * 7 + seed * 31);
    }
    t[0] = 12;
    return t;
}

// The bytes depend on their position and the seed but not on the count. A shorter recording is
// therefore a prefix of a longer one with the same seed, which the tests of recordings cut to 100
// frames rely on. The i / 33 term adds the frame number, so the pattern shifts from frame to
// frame.
std::vector<std::uint8_t> MakeFrames(int count, int seed) {
    std::vector<std::uint8_t> f(static_cast<std::size_t>(count) * kRecordingFrameBytes);
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<std::uint8_t>(i * 13 + seed * 101 + i / 33);
    }
    return f;
}

// Gives each test a directory of its own and removes it afterwards with whatever the test left
// there, so no model file carries over between tests.
class ModelStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "model_store_XXXXXX").string();
        // mkdtemp replaces the X characters inside the string itself, so the pattern holds the
        // real path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns null when the store refuses to open; tests assert the pointer before using it. The
    // optional status receives the reason.
    std::unique_ptr<ModelStore> OpenStore(std::int32_t size = kDefaultModelSize, int mode = 1,
                                          std::int32_t* status = nullptr) {
        return ModelStore::Open(dir_, size, mode, status);
    }
    std::string ModelPath(int mode = 1) const { return ModelStore::FileName(dir_, mode); }

    // Stores a tag with a recognisable template and recording; returns the StoreTag status.
    static std::int32_t Store(ModelStore& store, int slot, int frames, int seed, TagId id) {
        // The seed is stored in the score as 1000 + seed, so a tag read back later tells which
        // template and frames it should hold.
        const std::vector<std::uint8_t> rec = MakeFrames(frames, seed);
        return store.StoreTag(slot, MakeTemplate(seed), rec, frames, 1000 + seed, id);
    }

    // Reads a tag through the separate calls and compares each part with what the seed generates,
    // so a template from one store call and a recording from another can't pass together. The
    // search by id must also lead to this very slot. The frame count is the stored one, at most
    // 100.
    static void ExpectTag(const ModelStore& store, int slot, int frames, int seed, TagId id) {
        EXPECT_EQ(store.FindSlotById(id), slot);
        Template t{};
        EXPECT_EQ(store.ReadTemplate(slot, t), 0);
        EXPECT_EQ(t, MakeTemplate(seed));
        EXPECT_EQ(store.ReadFrameCount(slot), frames);
        EXPECT_EQ(store.ReadScore(slot), 1000 + seed);
        std::vector<std::uint8_t> rec(static_cast<std::size_t>(frames) * kRecordingFrameBytes);
        EXPECT_EQ(store.ReadRecording(slot, rec), 0);
        EXPECT_EQ(rec, MakeFrames(frames, seed));
    }

    std::string dir_;
};

// A file size and the layout it must produce. The eight offsets are in file order: status, ids,
// templates, frame counts, scores, block lists, block map, block area. For 10000 bytes with 3
// slots: ids at 148 + 3 = 151, templates at 151 + 3 * 8 = 175, frame counts at 175 + 3 * 1001 =
// 3178. These end at 3181, and the scores start at the next multiple of four, 3184.
struct LayoutCase {
    std::int32_t size;
    int slots, blocks;
    std::uint32_t offsets[8];
    std::int32_t free_ms;
};

// GoogleTest finds this by argument-dependent lookup and prints the size instead of the raw bytes
// of the parameter.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.size << " bytes";
}

class ModelLayoutTest : public ModelStoreTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ModelLayoutTest, NewFileHasTheLayoutOfItsSize) {
    const LayoutCase& c = GetParam();
    const auto layout = ModelLayout::ForSize(c.size);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->slots, c.slots);
    EXPECT_EQ(layout->blocks, c.blocks);
    const std::uint32_t got[] = {layout->status, layout->ids,         layout->templates, layout->frame_counts,
                                 layout->scores, layout->block_lists, layout->block_map, layout->block_area};
    EXPECT_THAT(got, ::testing::ElementsAreArray(c.offsets));

    auto store = OpenStore(c.size);
    ASSERT_TRUE(store);
    // One block stands for 200 ms, so 20 blocks give the 4000 ms expected for the smallest size.
    EXPECT_EQ(store->FreeSpaceMs(), c.free_ms);
    EXPECT_EQ(store->slot_count(), c.slots);

    // The file is read while the store is still open, so the layout must already have reached the
    // file.
    const std::vector<std::uint8_t> file = ReadBytes(ModelPath());
    ASSERT_EQ(file.size(), static_cast<std::size_t>(c.size));
    EXPECT_EQ(file[0], 1);
    EXPECT_EQ(file[1], c.slots);
    EXPECT_EQ(I16At(file, 2), c.blocks);
    EXPECT_EQ(U32At(file, 4), 0xFFFFFFFFu);  // normalisation count -1
    for (std::size_t at = 8; at < 116; ++at) {
        EXPECT_EQ(file[at], 0) << at;
    }
    // The eight offsets fill bytes 116 to 147, the end of the 148-byte header, in the same order
    // as in the layout.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(U32At(file, 116 + 4 * i), c.offsets[i]);
    }
    // Ids and block lists start as 0xFF, everything else after the header as 0.
    for (std::size_t at = kModelHeaderBytes; at < file.size(); ++at) {
        // 0xFF marks an unused id and an unused block list entry. With zeros there, an empty slot
        // would appear to own block 0, a valid block number.
        const bool ff = (at >= layout->ids && at < layout->templates) ||
                        (at >= layout->block_lists && at < layout->block_map);
        ASSERT_EQ(file[at], ff ? 0xFF : 0) << at;
    }
    // Opening must not leave a file with the .new suffix next to the finished one.
    EXPECT_FALSE(fs::exists(ModelPath() + ".new"));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ModelLayoutTest,
    ::testing::Values(
        LayoutCase{409600, 152, 761, {148, 300, 1516, 153668, 153820, 154428, 157468, 158229}, 152200},
        LayoutCase{10000, 3, 20, {148, 151, 175, 3178, 3184, 3196, 3256, 3276}, 4000},
        LayoutCase{2097152, 250, 5553, {148, 398, 2398, 252648, 252900, 253900, 258900, 264453}, 1110600}),
    [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

TEST(ModelLayout, SizesOutsideTheSettingRangeHaveNoLayout) {
    // 9999 and 2097153 lie one outside the smallest and largest sizes that have a layout.
    EXPECT_FALSE(ModelLayout::ForSize(9999));
    EXPECT_FALSE(ModelLayout::ForSize(2097153));
    EXPECT_FALSE(ModelLayout::ForSize(-1));
}

// A slash or a backslash at the end is dropped, but only one: "/m//" keeps its first slash and
// gets another before the file name.
TEST(ModelStoreFileName, DropsOneTrailingSeparator) {
    EXPECT_EQ(ModelStore::FileName("/m", 1), "/m/CommandModel1.bin");
    EXPECT_EQ(ModelStore::FileName("/m/", 2), "/m/CommandModel2.bin");
    EXPECT_EQ(ModelStore::FileName("/m\\", 1), "/m/CommandModel1.bin");
    EXPECT_EQ(ModelStore::FileName("/m//", 1), "/m//CommandModel1.bin");
}

TEST_F(ModelStoreTest, StoresAndReadsBackATag) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    const TagId id{2, 0x12345678};
    ASSERT_EQ(Store(*store, 0, 95, 1, id), 0);
    ExpectTag(*store, 0, 95, 1, id);
    EXPECT_EQ(store->ReadStatus(0), kSlotEnabled);
    TagId got;
    EXPECT_EQ(store->ReadTagId(0, got), 0);
    EXPECT_EQ(got, id);
    // 95 frames need ten blocks of ten frames, so 2000 ms of space are gone although the last
    // block is half empty.
    EXPECT_EQ(store->FreeSpaceMs(), 152200 - 10 * kMsPerBlock);

    // 95 frames take blocks 0..9, the last one holding 5 frames; the map marks exactly those.
    const ModelLayout& l = store->layout();
    const std::vector<std::uint8_t> file = ReadBytes(ModelPath());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(I16At(file, l.block_lists + 2 * i), i);
    }
    for (int b = 0; b < l.blocks; ++b) {
        ASSERT_EQ(file[l.block_map + b], b < 10 ? 1 : 0) << b;
    }
    EXPECT_EQ(file[l.frame_counts], 95);
    EXPECT_EQ(U32At(file, l.ids), 2u);
    EXPECT_EQ(U32At(file, l.ids + 4), 0x12345678u);
    // Frames 90..94 sit at the start of block 9; the rest of that block stays 0.
    const std::vector<std::uint8_t> rec = MakeFrames(95, 1);
    EXPECT_TRUE(std::equal(rec.begin() + 90 * 33, rec.end(), file.begin() + l.block_area + 9 * 330));
    // Byte 5 * 33 = 165 of block 9 is the first one after its five frames.
    EXPECT_EQ(file[l.block_area + 9 * 330 + 5 * 33], 0);
}

TEST_F(ModelStoreTest, RecordingLengthsMapToBlocks) {
    struct Case {
        int given, stored, blocks;
    };
    // The block count is the frame count divided by ten, rounded up: 10 frames fit one block, 11
    // need two. Recordings longer than 100 frames are cut to the first 100, so 150 frames occupy
    // ten blocks as well.
    for (const Case c :
         {Case{1, 1, 1}, Case{10, 10, 1}, Case{11, 11, 2}, Case{100, 100, 10}, Case{150, 100, 10}}) {
        SCOPED_TRACE(c.given);
        // Starting each case from a new file keeps the blocks of the previous case out of the free
        // space checked below.
        fs::remove(ModelPath());
        auto store = OpenStore();
        ASSERT_TRUE(store);
        ASSERT_EQ(Store(*store, 4, c.given, 3, TagId{1, 7}), 0);
        EXPECT_EQ(store->ReadFrameCount(4), c.stored);
        EXPECT_EQ(store->FreeSpaceMs(), (761 - c.blocks) * kMsPerBlock);
        std::vector<std::uint8_t> rec(static_cast<std::size_t>(c.stored) * 33);
        ASSERT_EQ(store->ReadRecording(4, rec), 0);
        const std::vector<std::uint8_t> given = MakeFrames(c.given, 3);
        EXPECT_TRUE(std::equal(rec.begin(), rec.end(), given.begin()));
        // A buffer one byte short is refused.
        rec.pop_back();
        EXPECT_EQ(store->ReadRecording(4, rec), status::kModelFile);
    }
}

TEST_F(ModelStoreTest, StoreTagRefusesFramesItWasNotGiven) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    const std::vector<std::uint8_t> rec = MakeFrames(20, 1);
    // The data holds 20 frames, and claiming 21 would read past its end. The refusal comes before
    // the slot is taken, which is why slot 0 is still the first free one afterwards.
    EXPECT_EQ(store->StoreTag(0, MakeTemplate(1), rec, 21, 5, TagId{1, 1}), status::kBadArgument);
    EXPECT_EQ(store->StoreTag(0, MakeTemplate(1), rec, -1, 5, TagId{1, 1}), status::kBadArgument);
    EXPECT_EQ(store->FindFreeSlot(), 0);
}

TEST_F(ModelStoreTest, DisabledSlotIsFoundAndListedAsUsedButNotEnabled) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(Store(*store, s, 12, s, TagId{1, static_cast<std::uint32_t>(s)}), 0);
    }
    ASSERT_EQ(store->SetEnabled(1, false), 0);
    EXPECT_EQ(store->ReadStatus(1), kSlotDisabled);
    EXPECT_EQ(store->FindSlotById(TagId{1, 1}), 1);

    std::uint8_t slots[4] = {};
    EXPECT_EQ(store->ListSlots(ModelStore::SlotKind::kUsed, slots), 3);
    // Only as many entries are written as the call returns. After the second listing the buffer
    // reads 0, 2, 2, 0: the third value is left from the first listing and is not part of the
    // result.
    EXPECT_THAT(slots, ElementsAre(0, 1, 2, 0));
    EXPECT_EQ(store->ListSlots(ModelStore::SlotKind::kEnabled, slots), 2);
    EXPECT_THAT(slots, ElementsAre(0, 2, 2, 0));
    // Without a buffer the call just counts.
    EXPECT_EQ(store->ListSlots(ModelStore::SlotKind::kEnabled), 2);
    EXPECT_EQ(store->ListSlots(static_cast<ModelStore::SlotKind>(3)), status::kBadArgument);

    std::vector<std::uint8_t> templates(2 * kTemplateBytes);
    // Templates are packed in slot order without gaps for disabled slots, so the template of slot
    // 2 follows that of slot 0 directly. A buffer one byte too small for both is refused as a
    // whole.
    EXPECT_EQ(store->ReadEnabledTemplates(templates), 2);
    EXPECT_TRUE(std::equal(templates.begin(), templates.begin() + kTemplateBytes, MakeTemplate(0).begin()));
    EXPECT_TRUE(std::equal(templates.begin() + kTemplateBytes, templates.end(), MakeTemplate(2).begin()));
    templates.pop_back();
    EXPECT_EQ(store->ReadEnabledTemplates(templates), status::kBadArgument);

    ASSERT_EQ(store->SetEnabled(1, true), 0);
    EXPECT_EQ(store->ListSlots(ModelStore::SlotKind::kEnabled), 3);
}

TEST_F(ModelStoreTest, NoEnabledTemplatesReadsNothing) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    // An empty buffer is enough when nothing is enabled, because zero templates need zero bytes.
    EXPECT_EQ(store->ReadEnabledTemplates({}), 0);
    EXPECT_EQ(store->ListSlots(ModelStore::SlotKind::kUsed), 0);
}

TEST_F(ModelStoreTest, AllFfIdIsNeverFound) {
    auto store = OpenStore(kMinModelSize);
    ASSERT_TRUE(store);
    // A default id consists of 0xFF bytes, exactly what a free slot's id field holds. Without
    // special treatment the search would return a free slot, here slot 0.
    const TagId none;
    EXPECT_EQ(store->FindSlotById(none), status::kNotFound);
    ASSERT_EQ(Store(*store, 1, 5, 1, TagId{3, 3}), 0);
    EXPECT_EQ(store->FindSlotById(none), status::kNotFound);
    EXPECT_EQ(store->FindSlotById(TagId{3, 4}), status::kNotFound);
    EXPECT_EQ(store->FindSlotById(TagId{3, 3}), 1);
    EXPECT_EQ(store->FindFreeSlot(), 0);
}

TEST_F(ModelStoreTest, FullStoreHasNoFreeSlot) {
    auto store = OpenStore(kMinModelSize);
    ASSERT_TRUE(store);
    // The three slots run out while blocks remain: three recordings of 5 frames use only 3 of the
    // 20 blocks. A free slot and free space are thus separate conditions.
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(store->FindFreeSlot(), s);
        ASSERT_EQ(Store(*store, s, 5, s, TagId{0, static_cast<std::uint32_t>(s)}), 0);
    }
    EXPECT_EQ(store->FindFreeSlot(), status::kNotFound);
}

TEST_F(ModelStoreTest, RestoringASlotWithTenBlocksReusesThemWhenNothingElseIsFree) {
    auto store = OpenStore(kMinModelSize);  // 20 blocks
    ASSERT_TRUE(store);
    // Two recordings of 100 frames use up the 20 blocks. The store below can only succeed if the
    // blocks already owned by slot 0 count as available to it.
    ASSERT_EQ(Store(*store, 0, 100, 1, TagId{1, 1}), 0);
    ASSERT_EQ(Store(*store, 1, 100, 2, TagId{1, 2}), 0);
    ASSERT_EQ(store->FreeSpaceMs(), 0);

    ASSERT_EQ(Store(*store, 0, 100, 5, TagId{1, 9}), 0);
    ExpectTag(*store, 0, 100, 5, TagId{1, 9});
    ExpectTag(*store, 1, 100, 2, TagId{1, 2});
    EXPECT_EQ(store->FindSlotById(TagId{1, 1}), status::kNotFound);

    // A third tag does not fit: refused before anything is written.
    const std::vector<std::uint8_t> before = ReadBytes(ModelPath());
    EXPECT_EQ(Store(*store, 2, 1, 3, TagId{1, 3}), status::kModelFile);
    // The comparison covers the whole file, so a refused store may not even leave a changed status
    // byte or map entry behind.
    EXPECT_EQ(ReadBytes(ModelPath()), before);
    EXPECT_EQ(store->FindFreeSlot(), 2);
}

TEST_F(ModelStoreTest, RestoringThatDoesNotFitKeepsTheOldTag) {
    auto store = OpenStore(kMinModelSize);  // 20 blocks
    ASSERT_TRUE(store);
    ASSERT_EQ(Store(*store, 0, 50, 1, TagId{1, 1}), 0);
    ASSERT_EQ(Store(*store, 1, 100, 2, TagId{1, 2}), 0);
    ASSERT_EQ(Store(*store, 2, 50, 3, TagId{1, 3}), 0);
    // 5 + 10 + 5 blocks fill the file completely, so slot 0 can only draw on its own five.
    const std::vector<std::uint8_t> before = ReadBytes(ModelPath());
    // Slot 0 owns 5 blocks and none is free: 51 frames need 6.
    EXPECT_EQ(Store(*store, 0, 51, 4, TagId{1, 1}), status::kModelFile);
    EXPECT_EQ(ReadBytes(ModelPath()), before);
    ExpectTag(*store, 0, 50, 1, TagId{1, 1});
    // Its own 5 blocks are enough for 50 frames.
    ASSERT_EQ(Store(*store, 0, 50, 5, TagId{1, 1}), 0);
    ExpectTag(*store, 0, 50, 5, TagId{1, 1});
    ExpectTag(*store, 2, 50, 3, TagId{1, 3});
}

TEST_F(ModelStoreTest, FreeSlotReleasesBlocksAndId) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    ASSERT_EQ(Store(*store, 0, 30, 1, TagId{1, 1}), 0);
    ASSERT_EQ(Store(*store, 1, 30, 2, TagId{1, 2}), 0);
    ASSERT_EQ(store->FreeSlot(0), 0);
    // Freeing a free slot succeeds and changes nothing, so a caller need not look at the status
    // first.
    EXPECT_EQ(store->FreeSlot(0), 0);  // already free
    EXPECT_EQ(store->ReadStatus(0), kSlotFree);
    EXPECT_EQ(store->FindSlotById(TagId{1, 1}), status::kNotFound);
    TagId id;
    // A free slot has no id to read or change and can't be enabled; storing a tag is what brings
    // it back into use.
    EXPECT_EQ(store->ReadTagId(0, id), status::kBadSlot);
    EXPECT_EQ(store->WriteTagId(0, TagId{5, 5}), status::kBadSlot);
    EXPECT_EQ(store->SetEnabled(0, true), status::kBadSlot);
    EXPECT_EQ(store->FreeSpaceMs(), (761 - 3) * kMsPerBlock);
    const ModelLayout& l = store->layout();
    const std::vector<std::uint8_t> file = ReadBytes(ModelPath());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(file[l.ids + i], 0xFF);
    }
    // All ten list entries are reset, not just the three that were in use, because an entry left
    // over would still claim a block.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(I16At(file, l.block_lists + 2 * i), -1);
    }
    EXPECT_THAT(std::vector<std::uint8_t>(file.begin() + l.block_map, file.begin() + l.block_map + 7),
                ElementsAre(0, 0, 0, 1, 1, 1, 0));
    // The freed blocks are reused from the lowest one up.
    ASSERT_EQ(Store(*store, 0, 40, 3, TagId{1, 3}), 0);
    const std::vector<std::uint8_t> again = ReadBytes(ModelPath());
    EXPECT_THAT(std::vector<std::int16_t>({I16At(again, l.block_lists), I16At(again, l.block_lists + 2),
                                           I16At(again, l.block_lists + 4), I16At(again, l.block_lists + 6)}),
                ElementsAre(0, 1, 2, 6));
    ExpectTag(*store, 1, 30, 2, TagId{1, 2});
}

TEST_F(ModelStoreTest, ChangedIdFindsTheSameSlot) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    ASSERT_EQ(Store(*store, 2, 10, 1, TagId{1, 1}), 0);
    ASSERT_EQ(store->WriteTagId(2, TagId{4, 44}), 0);
    EXPECT_EQ(store->FindSlotById(TagId{1, 1}), status::kNotFound);
    EXPECT_EQ(store->FindSlotById(TagId{4, 44}), 2);

    // The list mixes a used, a free and an out-of-range slot. The call still succeeds and gives a
    // zero id for the last two, so a caller can't tell those two cases apart here. An output
    // shorter than the slot list is refused.
    const std::uint8_t slots[] = {2, 0, 200};
    TagId ids[3];
    EXPECT_EQ(store->ReadTagIds(slots, ids), 0);
    EXPECT_EQ(ids[0], (TagId{4, 44}));
    EXPECT_EQ(ids[1], (TagId{0, 0}));  // free
    EXPECT_EQ(ids[2], (TagId{0, 0}));  // out of range
    EXPECT_EQ(store->ReadTagIds(slots, std::span<TagId>(ids, 2)), status::kBadArgument);
}

TEST_F(ModelStoreTest, SlotsOutOfRangeAreRefused) {
    auto store = OpenStore(kMinModelSize);
    ASSERT_TRUE(store);
    Template t{};
    std::vector<std::uint8_t> rec(33);
    TagId id;
    // The smallest file has slots 0 to 2, so 3 is the first number past the end.
    for (int slot : {-1, 3, 255}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(store->ReadStatus(slot), status::kBadSlot);
        EXPECT_EQ(store->ReadTagId(slot, id), status::kBadSlot);
        EXPECT_EQ(store->WriteTagId(slot, id), status::kBadSlot);
        EXPECT_EQ(store->SetEnabled(slot, true), status::kBadSlot);
        EXPECT_EQ(store->StoreTag(slot, t, rec, 1, 0, TagId{1, 1}), status::kBadSlot);
        EXPECT_EQ(store->FreeSlot(slot), status::kBadSlot);
        EXPECT_EQ(store->ReadTemplate(slot, t), status::kBadSlot);
        EXPECT_EQ(store->ReadFrameCount(slot), status::kBadSlot);
        EXPECT_EQ(store->ReadRecording(slot, rec), status::kBadSlot);
        // The score call has no status to return, so it reports failure through a score value of
        // its own.
        EXPECT_EQ(store->ReadScore(slot), kScoreOnFailure);
    }
}

TEST_F(ModelStoreTest, NormStateRoundTripsThroughTheHeader) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    CepstralNormState state;
    // The count is preset to 7 to show that the read really replaces it with the stored -1. The
    // return value is the number of values held per mean, 0 in a new file.
    state.count = 7;
    EXPECT_EQ(store->ReadNormState(state), 0);  // a new file holds no values
    EXPECT_EQ(state.count, -1);

    CepstralNormState written;
    written.count = 1;
    for (int i = 0; i < kNormValues; ++i) {
        // The two means get different signs and sizes, so a swap of the two, a shift by one index
        // or a cut to 16 bits would show.
        written.long_term_mean[i] = -1000 * i - 1;
        written.utterance_mean[i] = 70000 * i + 3;
    }
    ASSERT_EQ(store->WriteNormState(written), 0);
    CepstralNormState read;
    ASSERT_EQ(store->ReadNormState(read), kNormValues);
    EXPECT_EQ(read.count, 1);
    for (int i = 0; i < kCepstra; ++i) {
        EXPECT_EQ(read.long_term_mean[i], written.long_term_mean[i]);
        EXPECT_EQ(read.utterance_mean[i], written.utterance_mean[i]);
    }
    EXPECT_EQ(read.long_term_mean[12], 0);  // reserved word
    EXPECT_EQ(read.utterance_mean[12], 0);

    // Writing fewer values also clears the rest: index 4 reads 0 although the previous write had
    // filled it.
    ASSERT_EQ(store->WriteNormState(written, 4), 0);
    ASSERT_EQ(store->ReadNormState(read), 4);
    EXPECT_EQ(read.long_term_mean[3], written.long_term_mean[3]);
    EXPECT_EQ(read.long_term_mean[4], 0);
    // A count above the space in the header or below zero is refused.
    EXPECT_EQ(store->WriteNormState(written, 14), status::kBadArgument);
    EXPECT_EQ(store->WriteNormState(written, -1), status::kBadArgument);
    // The rest of the header is rewritten as it was.
    EXPECT_TRUE(ModelStore::Open(dir_, kDefaultModelSize, 1));
}

TEST_F(ModelStoreTest, ReopeningKeepsTheTags) {
    {
        // The inner scope destroys the first store before the second opens the path, so the tag
        // must come from the file.
        auto store = OpenStore(kDefaultModelSize, 2);
        ASSERT_TRUE(store);
        ASSERT_EQ(Store(*store, 0, 33, 8, TagId{11, 2}), 0);
    }
    auto store = OpenStore(kDefaultModelSize, 2);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->path(), dir_ + "/CommandModel2.bin");
    ExpectTag(*store, 0, 33, 8, TagId{11, 2});
}

TEST_F(ModelStoreTest, OpenRefusesBadArguments) {
    std::int32_t status = 0;
    EXPECT_FALSE(OpenStore(kMinModelSize - 1, 1, &status));
    EXPECT_EQ(status, status::kBadArgument);
    EXPECT_FALSE(OpenStore(kDefaultModelSize, 3, &status));
    EXPECT_EQ(status, status::kBadArgument);
    // A missing directory is a file error, not a bad argument, and it is not created: the test's
    // directory is still empty at the end.
    EXPECT_FALSE(ModelStore::Open(dir_ + "/missing", kDefaultModelSize, 1, &status));
    EXPECT_EQ(status, status::kModelFile);
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ModelStoreTest, ExistingFileThatCannotBeOpenedIsNotReplaced) {
    // A directory in the file's place exists but can't be opened as a model file. Treating every
    // failed open as "no file yet" would make the store try to replace it.
    fs::create_directory(ModelPath());
    std::int32_t status = 0;
    EXPECT_FALSE(OpenStore(kDefaultModelSize, 1, &status));
    EXPECT_EQ(status, status::kModelFile);
    EXPECT_TRUE(fs::is_directory(ModelPath()));
}

TEST_F(ModelStoreTest, EmptyFileIsCreatedAtFullSize) {
    // A file of length 0 holds nothing to lose, so it is filled in like a missing one. Files with
    // other unexpected lengths are refused.
    WriteBytes(ModelPath(), {});
    auto store = OpenStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(fs::file_size(ModelPath()), 409600u);
    EXPECT_EQ(store->FreeSpaceMs(), 152200);
}

// An existing file of another length is refused and left as it is; so is one whose header does not
// describe the configured size and mode.
struct RefusedCase {
    const char* what;
    std::int32_t createdSize;  // the file is created with this size (0: no file)
    long resizeTo;             // then truncated or extended to this length (-1: unchanged)
    std::size_t patchAt;
    std::vector<std::uint8_t> patch;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.what;
}

class RefusedFileTest : public ModelStoreTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFileTest, OpenRefusesAndLeavesTheFileUntouched) {
    const RefusedCase& c = GetParam();
    {
        // A real tag is stored first, so an open that silently recreated the file would destroy
        // data and show in the byte comparison. The scope closes this store before the file is
        // changed.
        auto store = OpenStore(c.createdSize);
        ASSERT_TRUE(store);
        ASSERT_EQ(Store(*store, 0, 20, 1, TagId{1, 1}), 0);
    }
    // The length is changed before the patch, since the patch has to fall inside the file as it
    // then is.
    if (c.resizeTo >= 0) {
        fs::resize_file(ModelPath(), static_cast<std::uintmax_t>(c.resizeTo));
    }
    if (!c.patch.empty()) {
        Patch(ModelPath(), c.patchAt, c.patch);
    }
    const std::vector<std::uint8_t> before = ReadBytes(ModelPath());
    std::int32_t status = 0;
    EXPECT_FALSE(OpenStore(kDefaultModelSize, 1, &status));
    EXPECT_EQ(status, status::kModelFile);
    EXPECT_EQ(ReadBytes(ModelPath()), before);
    EXPECT_FALSE(fs::exists(ModelPath() + ".new"));
}

INSTANTIATE_TEST_SUITE_P(
    Corruptions, RefusedFileTest,
    ::testing::Values(
        RefusedCase{"smaller setting", 10000, -1, 0, {}}, RefusedCase{"larger setting", 2097152, -1, 0, {}},
        RefusedCase{"one byte short", 409600, 409599, 0, {}},
        RefusedCase{"one byte long", 409600, 409601, 0, {}}, RefusedCase{"header only", 409600, 148, 0, {}},
        RefusedCase{"shorter than header", 409600, 3, 0, {}}, RefusedCase{"mode byte 2", 409600, -1, 0, {2}},
        RefusedCase{"mode byte 0", 409600, -1, 0, {0}}, RefusedCase{"slot count", 409600, -1, 1, {250}},
        RefusedCase{"block count", 409600, -1, 2, {0xFF, 0x7F}},
        RefusedCase{"negative block count", 409600, -1, 2, {0xFF, 0xFF}},
        RefusedCase{"status offset", 409600, -1, 116, {0, 0, 0, 0}},
        RefusedCase{"id offset", 409600, -1, 120, {0xFF, 0xFF, 0xFF, 0xFF}},
        RefusedCase{"template offset", 409600, -1, 124, {0xDD}},
        RefusedCase{"frame count offset", 409600, -1, 128, {0x45}},
        RefusedCase{"score offset", 409600, -1, 132, {0xDD}},
        RefusedCase{"block list offset", 409600, -1, 136, {0x3D}},
        RefusedCase{"block map offset", 409600, -1, 143, {0x80}},
        RefusedCase{"block area offset", 409600, -1, 144, {0x96, 0x6A, 0x06, 0x00}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            // Test names may hold only letters, digits and underscores, so "mode byte 2" becomes
            // "mode_byte_2". The cast is needed because isalnum is undefined for negative
            // characters.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST_F(ModelStoreTest, ModeTwoFileWithModeOneHeaderIsRefused) {
    { ASSERT_TRUE(OpenStore(kDefaultModelSize, 1)); }
    // The mode is kept both in the file name and in the first header byte; renaming changes only
    // the name, and the header then gives the mismatch away.
    fs::rename(ModelPath(1), ModelPath(2));
    EXPECT_FALSE(OpenStore(kDefaultModelSize, 2));
}

// A file damaged or replaced behind an open store: every operation reports -31 and nothing is read past the
// file's end or written.
TEST_F(ModelStoreTest, FileDamagedWhileOpenFailsEveryOperation) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    ASSERT_EQ(Store(*store, 0, 20, 1, TagId{1, 1}), 0);
    // This copy is written back before each kind of damage, which also recreates the removed file
    // and undoes the changed lengths. The store stays open throughout, so it can't rely on the
    // checks made when it was opened.
    const std::vector<std::uint8_t> good = ReadBytes(ModelPath());
    struct Damage {
        const char* what;
        std::function<void()> apply;
    };
    const std::string path = ModelPath();
    const Damage damages[] = {
        {"truncated", [&] { fs::resize_file(path, 200000); }},
        {"extended", [&] { fs::resize_file(path, 409700); }},
        {"emptied", [&] { fs::resize_file(path, 0); }},
        {"removed", [&] { fs::remove(path); }},
        {"mode byte", [&] { Patch(path, 0, {2}); }},
        {"map offset",
         [&] {
             // Stored little-endian, these bytes make the block map offset 0x40000000, far beyond
             // the 409600 bytes of the file.
             Patch(path, 140, {0, 0, 0, 0x40});
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        WriteBytes(path, good);
        d.apply();
        const bool exists = fs::exists(path);
        // The state after the damage is the reference: the calls below may neither repair the file
        // nor change it.
        const std::vector<std::uint8_t> damaged = exists ? ReadBytes(path) : std::vector<std::uint8_t>{};
        Template t{};
        std::vector<std::uint8_t> rec(20 * 33);
        TagId id;
        CepstralNormState norm;
        const std::uint8_t slots[] = {0};
        TagId ids[1];
        EXPECT_EQ(store->ListSlots(ModelStore::SlotKind::kUsed), status::kModelFile);
        EXPECT_EQ(store->ReadTagId(0, id), status::kModelFile);
        EXPECT_EQ(store->WriteTagId(0, id), status::kModelFile);
        EXPECT_EQ(store->ReadTagIds(slots, ids), status::kModelFile);
        EXPECT_EQ(store->FindSlotById(TagId{1, 1}), status::kModelFile);
        EXPECT_EQ(store->FindFreeSlot(), status::kModelFile);
        EXPECT_EQ(store->ReadStatus(0), status::kModelFile);
        EXPECT_EQ(store->SetEnabled(0, false), status::kModelFile);
        EXPECT_EQ(store->StoreTag(1, t, rec, 20, 0, TagId{2, 2}), status::kModelFile);
        EXPECT_EQ(store->FreeSlot(0), status::kModelFile);
        EXPECT_EQ(store->ReadTemplate(0, t), status::kModelFile);
        EXPECT_EQ(store->ReadEnabledTemplates({}), status::kModelFile);
        EXPECT_EQ(store->ReadFrameCount(0), status::kModelFile);
        EXPECT_EQ(store->ReadRecording(0, rec), status::kModelFile);
        EXPECT_EQ(store->ReadScore(0), kScoreOnFailure);
        EXPECT_EQ(store->FreeSpaceMs(), status::kModelFile);
        EXPECT_EQ(store->ReadNormState(norm), status::kModelFile);
        EXPECT_EQ(store->WriteNormState(norm), status::kModelFile);
        // A removed file must not come back through one of the writing calls.
        EXPECT_EQ(fs::exists(path), exists);
        if (exists) {
            EXPECT_EQ(ReadBytes(path), damaged);
        }
    }
}

// Damage inside the tables: the affected slot reads fail cleanly, the rest of the store keeps working.
TEST_F(ModelStoreTest, DamagedSlotTablesFailOnlyTheirReads) {
    // One damaged entry of slot 0. The member pointer picks the table's offset in the layout, and
    // `at` counts bytes from there, which stays within slot 0's own entry because slot 0 comes
    // first in each table. The flag says whether the frame count can still be read, since a bad
    // block list does not affect it.
    struct Case {
        const char* what;
        std::uint32_t ModelLayout::*table;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        bool frame_count_ok;
    };
    const Case cases[] = {
        {"frame count 0", &ModelLayout::frame_counts, 0, {0}, false},
        {"frame count 101", &ModelLayout::frame_counts, 0, {101}, false},
        {"frame count 255", &ModelLayout::frame_counts, 0, {255}, false},
        {"block beyond the area", &ModelLayout::block_lists, 2, {0xF9, 0x02}, true},  // 761
        {"block number 30000", &ModelLayout::block_lists, 0, {0x30, 0x75}, true},
        {"list ends early", &ModelLayout::block_lists, 2, {0xFF, 0xFF}, true},
        {"negative block", &ModelLayout::block_lists, 0, {0xFB, 0xFF}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(ModelPath());
        auto store = OpenStore();
        ASSERT_TRUE(store);
        ASSERT_EQ(Store(*store, 0, 20, 1, TagId{1, 1}), 0);
        // The bytes F9 02 give 761, one past the last block, 760.
        Patch(ModelPath(), store->layout().*c.table + c.at, c.bytes);
        // The buffer has room for the longest recording, 100 frames, so a refusal comes from the
        // damaged tables and not from a short buffer.
        std::vector<std::uint8_t> rec(100 * 33);
        EXPECT_EQ(store->ReadRecording(0, rec), status::kModelFile);
        EXPECT_EQ(store->ReadFrameCount(0) == 20, c.frame_count_ok);
        // The damaged slot can still be found by its id, so a caller can replace the tag or free
        // it.
        EXPECT_EQ(store->FindSlotById(TagId{1, 1}), 0);
        // Other slots store and read as usual, and the damaged slot can be re-stored.
        ASSERT_EQ(Store(*store, 1, 30, 2, TagId{1, 2}), 0);
        ExpectTag(*store, 1, 30, 2, TagId{1, 2});
        ASSERT_EQ(Store(*store, 0, 20, 3, TagId{1, 1}), 0);
        ExpectTag(*store, 0, 20, 3, TagId{1, 1});
        // 20 and 30 frames take 2 + 3 blocks. A block still held through the damaged list would
        // make the free space smaller.
        EXPECT_EQ(store->FreeSpaceMs(), (761 - 5) * kMsPerBlock);
    }
}

TEST_F(ModelStoreTest, DamagedNormValueCountFailsOnlyTheNormStateRead) {
    for (const std::vector<std::uint8_t>& count :
         {std::vector<std::uint8_t>{14, 0, 0, 0}, std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF},
          std::vector<std::uint8_t>{0, 0, 0, 0x40}}) {
        fs::remove(ModelPath());
        { ASSERT_TRUE(OpenStore()); }
        // Bytes 8 to 11 hold the number of values per mean. The three cases are 14, -1 and
        // 0x40000000; trusting them as a length would read past the header's arrays. Opening still
        // succeeds, so a bad count costs the normalisation state and not the tags.
        Patch(ModelPath(), 8, count);
        auto store = OpenStore();
        ASSERT_TRUE(store);
        CepstralNormState norm;
        EXPECT_EQ(store->ReadNormState(norm), status::kModelFile);
        EXPECT_EQ(store->FreeSpaceMs(), 152200);
        ASSERT_EQ(store->WriteNormState(norm), 0);  // rewriting the header mends it
        EXPECT_EQ(store->ReadNormState(norm), kNormValues);
    }
}

// Simulated kills: the write sequence of an operation is cut after every possible number of writes. The
// file must then hold either the old tag, no tag in that slot, or the complete new one, and stay fully
// usable.
class InterruptedWriteTest : public ModelStoreTest {
  protected:
    // Runs `op` with writes cut after k = 0, 1, ... until it succeeds; `check` inspects each cut file.
    void ForEveryCut(const std::function<void(ModelStore&)>& setup,
                     const std::function<std::int32_t(ModelStore&)>& op,
                     const std::function<void(ModelStore&, int)>& check) {
        // Each round starts from a new file and allows one write more than the round before, so
        // each cut point is visited once. The loop ends with the first round in which the
        // operation succeeds, and that round is checked too.
        for (int k = 0;; ++k) {
            SCOPED_TRACE(k);
            fs::remove(ModelPath());
            auto store = OpenStore(kMinModelSize);
            ASSERT_TRUE(store);
            setup(*store);
            // Set after the setup, so that only the writes of the operation under test are
            // counted.
            store->FailWritesAfter(k);
            const std::int32_t result = op(*store);
            // The interrupted store still exists but is not used again; a second one opens the
            // file as a program would after a restart.
            auto reopened = OpenStore(kMinModelSize);
            ASSERT_TRUE(reopened);
            check(*reopened, result);
            if (result == 0) {
                // Success with two writes or fewer would mean that the limit has no effect or that
                // the operation no longer writes in steps.
                ASSERT_GT(k, 2);
                return;
            }
            ASSERT_EQ(result, status::kModelFile);
            // Bounds the loop in case the operation keeps failing however many writes it is
            // allowed.
            ASSERT_LT(k, 100);
        }
    }
};

TEST_F(InterruptedWriteTest, StoreIntoAFreeSlotIsAllOrNothing) {
    const TagId old_id{1, 1}, new_id{2, 2};
    // 55 frames take 6 of the 20 blocks and the new 95 frames take 10, leaving 4 after a success.
    ForEveryCut([&](ModelStore& s) { ASSERT_EQ(Store(s, 0, 55, 1, old_id), 0); },
                [&](ModelStore& s) { return Store(s, 1, 95, 2, new_id); },
                [&](ModelStore& s, std::int32_t result) {
                    ExpectTag(s, 0, 55, 1, old_id);
                    if (result == 0) {
                        ExpectTag(s, 1, 95, 2, new_id);
                        EXPECT_EQ(s.FreeSpaceMs(), (20 - 6 - 10) * kMsPerBlock);
                        return;
                    }
                    // Until the operation reports success the slot must look free, whichever of
                    // its parts are already in the file.
                    EXPECT_EQ(s.ReadStatus(1), kSlotFree);
                    EXPECT_EQ(s.FindSlotById(new_id), status::kNotFound);
                    EXPECT_EQ(s.ListSlots(ModelStore::SlotKind::kEnabled), 1);
                    // Whatever the cut left behind is reclaimed: the store can take the tag again.
                    EXPECT_EQ(s.FreeSpaceMs(), (20 - 6) * kMsPerBlock);
                    ASSERT_EQ(s.FindFreeSlot(), 1);
                    // The refill is tight on purpose: 10 blocks here, 4 for the next tag and 6 for
                    // the old one make exactly 20. A single block lost to the interrupted store
                    // would make one of these calls fail.
                    ASSERT_EQ(Store(s, 2, 95, 3, new_id), 0);
                    ASSERT_EQ(Store(s, 1, 40, 4, TagId{3, 3}), 0);
                    ExpectTag(s, 2, 95, 3, new_id);
                    ExpectTag(s, 1, 40, 4, TagId{3, 3});
                    ExpectTag(s, 0, 55, 1, old_id);
                });
}

// The old recording's blocks have to be overwritten, so the old tag can't survive until the end.
// Three outcomes are allowed: the old tag whole, the slot free, or the new tag whole. An old
// template with some new frames is what must not appear.
TEST_F(InterruptedWriteTest, RestoreOfALiveSlotNeverMixesOldAndNew) {
    const TagId a{1, 1}, b{1, 2};
    ForEveryCut(
        [&](ModelStore& s) {
            ASSERT_EQ(Store(s, 0, 100, 1, a), 0);
            ASSERT_EQ(Store(s, 1, 100, 2, b), 0);  // no block is free besides slot 0's own
        },
        [&](ModelStore& s) { return Store(s, 0, 100, 3, a); },
        [&](ModelStore& s, std::int32_t result) {
            ExpectTag(s, 1, 100, 2, b);
            const std::int32_t slot = s.FindSlotById(a);
            if (result == 0) {
                ExpectTag(s, 0, 100, 3, a);
            } else if (slot >= 0) {
                ExpectTag(s, 0, 100, 1, a);  // nothing written yet
            } else {
                EXPECT_EQ(s.ReadStatus(0), kSlotFree);
                EXPECT_EQ(s.ListSlots(ModelStore::SlotKind::kEnabled), 1);
                // Slot 0's ten blocks count as free again, so the same recording fits once more.
                EXPECT_EQ(s.FreeSpaceMs(), 10 * kMsPerBlock);
                ASSERT_EQ(Store(s, 0, 100, 4, a), 0);
                ExpectTag(s, 0, 100, 4, a);
                ExpectTag(s, 1, 100, 2, b);
            }
        });
}

TEST_F(InterruptedWriteTest, RetrainIntoAnotherSlotLeavesExactlyOneTagForTheId) {
    const TagId a{1, 1}, b{1, 2};
    for (const int old_slot : {0, 2}) {  // the new slot (1) after and before the old one
        SCOPED_TRACE(old_slot);
        // Maps 0 to 2 and 2 to 0, so the second tag sits in the slot that is neither old nor new.
        const int other = 2 - old_slot;
        ForEveryCut(
            [&](ModelStore& s) {
                ASSERT_EQ(Store(s, old_slot, 30, 1, a), 0);
                ASSERT_EQ(Store(s, other, 20, 2, b), 0);
            },
            [&](ModelStore& s) {
                const std::vector<std::uint8_t> rec = MakeFrames(40, 3);
                // The last argument names the slot that the new tag replaces, so a single call
                // stores the tag in slot 1 and gives up the old slot.
                return s.StoreTag(1, MakeTemplate(3), rec, 40, 1003, a, old_slot);
            },
            [&](ModelStore& s, std::int32_t result) {
                ExpectTag(s, other, 20, 2, b);
                EXPECT_EQ(s.ListSlots(ModelStore::SlotKind::kUsed), 2);  // never both, never neither
                // The new tag may already be in place although the call reported a failure, so the
                // file decides here and not the result. Once slot 1 holds the id, the old slot
                // must be free: 2 + 4 blocks are in use and 14 remain.
                if (s.FindSlotById(a) == 1) {
                    ExpectTag(s, 1, 40, 3, a);
                    EXPECT_EQ(s.ReadStatus(old_slot), kSlotFree);
                    EXPECT_EQ(s.FreeSpaceMs(), (20 - 2 - 4) * kMsPerBlock);
                } else {
                    EXPECT_NE(result, 0);
                    ExpectTag(s, old_slot, 30, 1, a);
                    EXPECT_EQ(s.ReadStatus(1), kSlotFree);
                }
                // Deleting the id leaves no trace of it.
                ASSERT_EQ(s.FreeSlot(s.FindSlotById(a)), 0);
                EXPECT_EQ(s.FindSlotById(a), status::kNotFound);
            });
    }
}

TEST_F(InterruptedWriteTest, FreeSlotLeavesTheTagWholeOrGone) {
    const TagId a{1, 1}, b{1, 2};
    ForEveryCut(
        [&](ModelStore& s) {
            ASSERT_EQ(Store(s, 0, 30, 1, a), 0);
            ASSERT_EQ(Store(s, 1, 30, 2, b), 0);
        },
        [&](ModelStore& s) { return s.FreeSlot(0); },
        [&](ModelStore& s, std::int32_t) {
            // The result is ignored because a cut may fall after the tag is already gone. What
            // counts is whether the id is still found: then the tag must be complete, otherwise
            // its three blocks must be free.
            ExpectTag(s, 1, 30, 2, b);
            if (s.FindSlotById(a) == 0) {
                ExpectTag(s, 0, 30, 1, a);
                return;
            }
            EXPECT_EQ(s.ReadStatus(0), kSlotFree);
            EXPECT_EQ(s.FreeSpaceMs(), (20 - 3) * kMsPerBlock);
            ASSERT_EQ(Store(s, 0, 170, 5, a), 0);  // capped at 100 frames: 10 blocks
            ExpectTag(s, 0, 100, 5, a);
            ExpectTag(s, 1, 30, 2, b);
        });
}

// A real writer process killed at arbitrary moments: whatever survives is a set of whole tags whose
// recordings belong to their templates, and the store keeps working.
TEST_F(ModelStoreTest, KilledWriterProcessLeavesOnlyWholeTags) {
    constexpr int kSlots = 3;
    // The delay grows from 2 ms to 20.7 ms over the twelve rounds, so the kill falls at different
    // points of the writer's work. The outcome varies between runs, and the checks therefore take
    // the surviving state from the file.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        fs::remove(ModelPath());
        { ASSERT_TRUE(OpenStore()); }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto store = OpenStore();
            // The child writes until it is killed. It leaves the loop only if its store did not
            // open, and the exit code then makes the parent's check for a signal fail. _exit keeps
            // the child from running the parent's remaining tests and clean-up.
            for (int i = 0; store; ++i) {
                const int slot = i % kSlots;
                // Every fifth step frees a slot instead of storing. As 5 and 3 share no factor,
                // the frees move through the slots: step 4 frees slot 1, step 9 slot 0, step 14
                // slot 2.
                if (i % 5 == 4) {
                    store->FreeSlot(slot);
                } else {
                    Store(*store, slot, 40 + i % 61, i, TagId{1, static_cast<std::uint32_t>(slot)});
                }
            }
            _exit(1);
        }
        usleep(static_cast<useconds_t>(2000 + 1700 * round));
        kill(child, SIGKILL);
        int wstatus = 0;
        ASSERT_EQ(waitpid(child, &wstatus, 0), child);
        ASSERT_TRUE(WIFSIGNALED(wstatus));

        auto store = OpenStore();
        ASSERT_TRUE(store);
        int blocks = 0;
        for (int slot = 0; slot < kSlots; ++slot) {
            if (store->ReadStatus(slot) == kSlotFree) {
                EXPECT_EQ(store->FindSlotById(TagId{1, static_cast<std::uint32_t>(slot)}), status::kNotFound);
                continue;
            }
            // The template and score name the iteration that stored the tag; everything else must match it.
            const int seed = store->ReadScore(slot) - 1000;
            ExpectTag(*store, slot, 40 + seed % 61, seed, TagId{1, static_cast<std::uint32_t>(slot)});
            blocks += (40 + seed % 61 + 9) / 10;
        }
        // Blocks claimed by a store that was cut short must not stay in use, so the free space has
        // to match the surviving tags exactly.
        EXPECT_EQ(store->FreeSpaceMs(), (761 - blocks) * kMsPerBlock);
        ASSERT_EQ(Store(*store, 3, 100, 7, TagId{2, 2}), 0);
        ExpectTag(*store, 3, 100, 7, TagId{2, 2});
    }
}

TEST_F(ModelStoreTest, FailedWriteOfTheIdOrStatusReportsAFileError) {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    ASSERT_EQ(Store(*store, 0, 10, 1, TagId{1, 1}), 0);
    // From here on no write succeeds. Each of the three small updates must report this instead of
    // claiming success, and the old id and status must still be readable afterwards.
    store->FailWritesAfter(0);
    EXPECT_EQ(store->WriteTagId(0, TagId{2, 2}), status::kModelFile);
    EXPECT_EQ(store->SetEnabled(0, false), status::kModelFile);
    CepstralNormState norm;
    EXPECT_EQ(store->WriteNormState(norm), status::kModelFile);
    // A negative limit switches the simulated failure off again.
    store->FailWritesAfter(-1);
    EXPECT_EQ(store->FindSlotById(TagId{1, 1}), 0);
    EXPECT_EQ(store->ReadStatus(0), kSlotEnabled);
}

}  // namespace
}  // namespace vsd
