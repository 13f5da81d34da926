// Export from one model file and import into another, with owners from tables: who gets each tag, what is
// left out, and a full model file.
#include "settings/voice_tag_transfer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "settings/import_matcher.h"
#include "settings/tests/table_owners.h"

namespace vsd {
namespace {

using testing::TableOwners;

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vsd-transfer-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/a");
        std::filesystem::create_directories(dir_ + "/b");
        a_ = ModelStore::Open(dir_ + "/a", kDefaultModelSize, 1);
        b_ = ModelStore::Open(dir_ + "/b", kDefaultModelSize, 1);
        ASSERT_TRUE(a_ && b_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A tag whose template and recording say which it is.
    static void Train(ModelStore& store, TagId id, std::uint8_t mark, int frames = 12) {
        Template tmpl{};
        tmpl.fill(mark);
        tmpl[0] = 14;
        const std::vector<std::uint8_t> recording(static_cast<std::size_t>(frames) * kRecordingFrameBytes,
                                                  mark);
        const int slot = store.FindFreeSlot();
        ASSERT_GE(slot, 0);
        ASSERT_EQ(store.StoreTag(slot, tmpl, recording, frames, 1000 + mark, id), 0);
    }
    // The mark of the tag stored under `id`, or -1.
    static int MarkOf(const ModelStore& store, TagId id) {
        const std::int32_t slot = store.FindSlotById(id);
        if (slot < 0)
            return -1;
        Template tmpl{};
        store.ReadTemplate(slot, tmpl);
        return tmpl[5];
    }
    static int Count(const ModelStore& store) { return store.ListSlots(ModelStore::SlotKind::kUsed); }

    std::vector<std::uint8_t> Export(TableOwners& owners, ExportCount* count = nullptr) {
        VoiceTagFileWriter writer;
        const ExportCount c = ExportModelFile(*a_, owners, writer);
        if (count != nullptr)
            *count = c;
        return writer.bytes();
    }

    std::string dir_;
    std::unique_ptr<ModelStore> a_, b_;
};

// This phone: Anna (Mobile and Work), Ben (Mobile, number since deleted), a SIM entry and a program.
TableOwners ThisPhone() {
    TableOwners owners;
    owners.contacts = {{7, u"Anna", {{2, u"111"}, {3, u"222"}}}, {8, u"Ben", {{1, u"333"}}}};
    owners.objects = {{0, 40, u"Mailbox", Utf16Terminated(u"+4917")},
                      {1, 50, u"Calendar", Utf16Terminated(u"\\Windows\\calendar.exe")},
                      {2, 7, u"Anna", {}}};
    return owners;
}

TEST_F(TransferTest, TagsMoveToTheSameOwnersOnAnotherPhone) {
    Train(*a_, {2, 7}, 1);
    Train(*a_, {3, 7}, 2);
    Train(*a_, {2, 8}, 3, 13);  // Ben has no Mobile number any more: left out
    Train(*a_, {11, 40}, 4);
    Train(*a_, {0, 50}, 5);
    TableOwners here = ThisPhone();
    ExportCount exported;
    const std::vector<std::uint8_t> file = Export(here, &exported);
    EXPECT_EQ(exported.listed, 5);
    EXPECT_EQ(exported.written, 4);
    const VoiceTagFileContents contents = ReadVoiceTagFile(file);
    ASSERT_EQ(contents.error, VoiceTagFileError::kNone);
    ASSERT_EQ(contents.records.size(), 4u) << "the header counts the records written";

    // The other phone knows the same people and things under other ids.
    TableOwners there;
    there.contacts = {{900, u"Carl", {{2, u"111"}}}, {901, u"Anna", {{2, u"111"}, {3, u"999"}}}};
    there.objects = {{0, 3, u"Mailbox", Utf16Terminated(u"+4917")},
                     {1, 4, u"Calendar", Utf16Terminated(u"\\Windows\\calendar.exe")}};
    const ImportCount imported = ImportIntoModelFile(contents, *b_, there);
    EXPECT_EQ(imported.stored, 4);
    EXPECT_EQ(MarkOf(*b_, {2, 901}), 1);
    EXPECT_EQ(MarkOf(*b_, {3, 901}), 2) << "the name decides when no number of that type is the same";
    EXPECT_EQ(MarkOf(*b_, {11, 3}), 4);
    EXPECT_EQ(MarkOf(*b_, {0, 4}), 5);
    EXPECT_EQ(b_->ReadScore(b_->FindSlotById({11, 3})), 1004);
    EXPECT_EQ(b_->ReadFrameCount(b_->FindSlotById({11, 3})), 12);
}

TEST_F(TransferTest, ImportOnTheSamePhoneReplacesInPlace) {
    Train(*a_, {2, 7}, 1);
    Train(*a_, {11, 40}, 4);
    TableOwners here = ThisPhone();
    const std::vector<std::uint8_t> file = Export(here);
    const VoiceTagFileContents contents = ReadVoiceTagFile(file);
    const ImportCount imported = ImportIntoModelFile(contents, *a_, here);
    EXPECT_EQ(imported.stored, 2);
    EXPECT_EQ(Count(*a_), 2) << "the same tags, not two of each";
    EXPECT_EQ(MarkOf(*a_, {2, 7}), 1);
}

TEST_F(TransferTest, PhoneWithoutTagsExportsAnEmptyFile) {
    TableOwners here = ThisPhone();
    ExportCount exported;
    EXPECT_EQ(Export(here, &exported).size(), 12u);
    EXPECT_EQ(exported.listed, 0);
}

// Without an owner, or without room, a record is skipped; the tags already there stay.
TEST_F(TransferTest, RecordsWithoutOwnerOrRoomAreSkipped) {
    Train(*a_, {2, 7}, 1);
    Train(*a_, {11, 40}, 4);
    TableOwners here = ThisPhone();
    const std::vector<std::uint8_t> file = Export(here);
    const VoiceTagFileContents contents = ReadVoiceTagFile(file);
    TableOwners strangers;
    strangers.contacts = {{5, u"anna", {{2, u"111"}}}};  // names compare exactly
    ImportCount imported = ImportIntoModelFile(contents, *b_, strangers);
    EXPECT_EQ(imported.stored, 0);
    EXPECT_EQ(imported.without_owner, 2);

    for (int i = 0; i < b_->slot_count(); ++i)
        Train(*b_, {1, static_cast<std::uint32_t>(1000 + i)}, 9, 1);
    TableOwners there = ThisPhone();
    imported = ImportIntoModelFile(contents, *b_, there);
    EXPECT_EQ(imported.without_room, 2);
    EXPECT_EQ(Count(*b_), b_->slot_count());
    EXPECT_EQ(MarkOf(*b_, {1, 1000}), 9);
}

// Who a record belongs to, in the order the importer tries them.
TEST(ImportMatcher, Candidates) {
    TableOwners owners;
    owners.contacts = {{1, u"Anna", {{2, u"111"}}},
                       {2, u"Anna", {{2, u"222"}, {3, u"333"}}},
                       {3, u"Anna", {{3, u"444"}}},
                       {4, u"Anna", {}, false},  // cannot be read: never matches
                       {5, u"Ben", {{2, u"222"}}}};
    owners.objects = {{0, 10, u"Mailbox", Utf16Terminated(u"555")},
                      {0, 11, u"Mailbox", Utf16Terminated(u"666")},
                      {1, 12, u"Mailbox", {}},
                      {2, 13, u"Mailbox", {}}};
    struct Case {
        std::int32_t type;
        WStringView name;
        WStringView data;
        std::vector<TagId> expected;
    };
    const Case cases[] = {
        {2,
         u"Anna",
         u"222",
         {{2, 2}, {2, 1}}},  // the exact number first, then the others with a Mobile number
        {2, u"Anna", u"999", {{2, 1}, {2, 2}}},  // none exact: contact order
        {3, u"Anna", u"444", {{3, 3}, {3, 2}}},
        {4, u"Anna", u"111", {}},  // nobody has a Home2 number
        {2, u"Carl", u"111", {}},
        {11, u"Mailbox", u"666", {{11, 11}, {11, 10}}},  // SIM entries only, never a program or contact
        {0, u"Mailbox", u"", {{0, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16Terminated(c.name).size());
        ImportMatcher matcher(owners, true);
        const std::vector<std::uint8_t> data = Utf16Terminated(c.data);
        VoiceTagRecord record;
        record.type = c.type;
        record.name = WString(c.name);
        record.data = data;
        EXPECT_EQ(matcher.Candidates(record), c.expected) << c.type << " " << data.size();
    }
}

}  // namespace
}  // namespace vsd
