// The storage card as the device tool puts it in and programs use it: a host folder seen as \Storage Card,
// the storage manager's profile naming it, a capacity that makes the card full, and the card pulled out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/storage_card.h"
#include "platform/fs/tests/fs_fixture.h"

namespace vsd::testing {
namespace {

namespace fs = std::filesystem;

class StorageCardTest : public FsTest {
  protected:
    void SetUp() override {
        FsTest::SetUp();
        card_ = device_.root() / "card-on-host";
        fs::create_directories(card_);
    }
    void Insert(std::uint64_t capacity) {
        std::string error;
        ASSERT_TRUE(InsertStorageCard({card_, capacity}, &error)) << error;
    }
    fs::path card_;
};

TEST_F(StorageCardTest, HostFolderSeenAsStorageCard) {
    std::ofstream(card_ / "On Card.txt") << "from the host";
    EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"), INVALID_FILE_ATTRIBUTES) << "no card yet";
    Insert(0);
    EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"), DWORD{FILE_ATTRIBUTE_DIRECTORY});
    EXPECT_EQ(ReadDeviceFile(u"\\storage card\\on card.txt"), "from the host");
    WriteDeviceFile(u"\\Storage Card\\VoiceTag.bin", "tags");
    EXPECT_TRUE(fs::exists(card_ / "VoiceTag.bin"));
    EXPECT_TRUE(MoveFileW(u"\\Storage Card\\VoiceTag.bin", u"\\Storage Card\\Moved.bin"));
    EXPECT_EQ(ReadDeviceFile(u"\\Storage Card\\Moved.bin"), "tags");
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(u"\\Stor*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WString(data.cFileName), u"Storage Card");
    FindClose(search);

    std::string error;
    ASSERT_TRUE(RemoveStorageCard(&error)) << error;
    SetLastError(kPoison);
    EXPECT_EQ(CreateFileW(u"\\Storage Card\\Again.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_PATH_NOT_FOUND});
    EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(fs::exists(card_ / "Moved.bin")) << "the card keeps its files";
    EXPECT_FALSE(RemoveStorageCard(&error)) << "no card to remove";
}

// A write that does not fit writes what fits and fails with ERROR_DISK_FULL; rewriting bytes in place needs
// no room.
TEST_F(StorageCardTest, FullCard) {
    std::ofstream(card_ / "photo.jpg") << std::string(60, 'p');
    Insert(100);
    const HANDLE file =
        CreateFileW(u"\\Storage Card\\tags.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string bytes(30, 't');
    DWORD written = kPoison;
    EXPECT_TRUE(WriteFile(file, bytes.data(), 30, &written, nullptr));
    EXPECT_EQ(written, 30u);
    SetLastError(kPoison);
    EXPECT_FALSE(WriteFile(file, bytes.data(), 30, &written, nullptr));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_DISK_FULL});
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_TRUE(WriteFile(file, bytes.data(), 30, &written, nullptr));
    CloseHandle(file);
    EXPECT_EQ(fs::file_size(card_ / "tags.bin"), 40u);
    // The device's own folders know no such limit.
    WriteDeviceFile(u"\\Temp\\big.bin", std::string(1000, 'b'));
}

TEST_F(StorageCardTest, RefusedCards) {
    std::string error;
    EXPECT_FALSE(InsertStorageCard({device_.root() / "missing", 0}, &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    fs::create_directories(HostPath("Storage Card"));
    std::ofstream(HostPath("Storage Card/mine.txt")) << "the device's own";
    EXPECT_FALSE(InsertStorageCard({card_, 0}, &error)) << "a folder of that name with files stays";
    EXPECT_NE(error.find("of its own"), std::string::npos) << error;
}

}  // namespace
}  // namespace vsd::testing
