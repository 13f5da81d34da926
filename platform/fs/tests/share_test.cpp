// Share modes between handles of one process and between processes of one device.
#include <cstdio>

#include "platform/fs/tests/fs_fixture.h"

namespace vsd::testing {
namespace {

constexpr LPCWSTR kShared = u"\\Temp\\shared.dat";
constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;

struct ShareCase {
    DWORD first_access, first_share;
    DWORD second_access, second_share;
    bool second_opens;
};

// Each row: a first handle is held, a second open is tried.
constexpr ShareCase kShareCases[] = {
    {R, SR, R, SR, true},
    {R, SR, W, SR | SW, false},  // the first denies writing
    {R, SR | SW, R | W, SR | SW, true},
    {W, 0, R, SR | SW, false},  // the first denies everything
    {R, SR | SW, R, 0, false},  // the second would deny the first's reading
    {R, SR | SW, R, SW, false},
    {W, SR, R, SW, true},  // each allows what the other does
    {R | W, SR | SW, W, SR | SW, true},
    {R | W, SR | SW, R, SR, false},  // the second would deny the first's writing
    {0, 0, R, SR | SW, true},        // a handle without access (attributes only) takes no part in sharing
    {R, SR | SW, 0, 0, true},
    {R | W, 0, 0, 0, true},
    {0, 0, R | W, 0, true},
    {0, SR | SW, 0, 0, true},  // neither reads nor writes
};

std::string Describe(const ShareCase& c) {
    char text[96];
    std::snprintf(text, sizeof text, "first %08X/%u, second %08X/%u", c.first_access, c.first_share,
                  c.second_access, c.second_share);
    return text;
}

bool TryOpen(DWORD access, DWORD share) {
    SetLastError(kPoison);
    const HANDLE file = CreateFileW(kShared, access, share, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        return false;
    }
    CloseHandle(file);
    return true;
}

std::string HelperOpen(ChildProcess& helper, DWORD access, DWORD share) {
    char command[96];
    std::snprintf(command, sizeof command, "open \\Temp\\shared.dat %X %X", access, share);
    return helper.Call(command);
}

using ShareTest = FsTest;

TEST_F(ShareTest, BetweenHandlesOfOneProcess) {
    WriteDeviceFile(kShared, "shared");
    for (const auto& c : kShareCases) {
        SCOPED_TRACE(Describe(c));
        const HANDLE first =
            CreateFileW(kShared, c.first_access, c.first_share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        EXPECT_EQ(TryOpen(c.second_access, c.second_share), c.second_opens);
        CloseHandle(first);
        EXPECT_TRUE(TryOpen(c.second_access, c.second_share))
            << "closing the first handle lifts what it denied";
    }
}

TEST_F(ShareTest, BetweenProcessesOfOneDevice) {
    WriteDeviceFile(kShared, "shared");
    const auto helper = StartHelper();
    for (const auto& c : kShareCases) {
        SCOPED_TRACE(Describe(c));
        ASSERT_EQ(HelperOpen(*helper, c.first_access, c.first_share), "ok");
        EXPECT_EQ(TryOpen(c.second_access, c.second_share), c.second_opens);
        ASSERT_EQ(helper->Call("close"), "ok");
        EXPECT_TRUE(TryOpen(c.second_access, c.second_share));
    }
}

TEST_F(ShareTest, AnOpenHandleInAnotherProcessBlocksDeleteAndMoveUntilThatProcessDies) {
    WriteDeviceFile(kShared, "shared");
    const auto helper = StartHelper();
    ASSERT_EQ(HelperOpen(*helper, R, SR | SW), "ok");
    const HANDLE here = CreateFileW(kShared, R, SR | SW, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(here, INVALID_HANDLE_VALUE) << "both share everything";
    CloseHandle(here);

    SetLastError(kPoison);
    EXPECT_FALSE(DeleteFileW(kShared));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    SetLastError(kPoison);
    EXPECT_FALSE(MoveFileW(kShared, u"\\Temp\\moved.dat"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(TryOpen(R | W, 0)) << "the helper reads";
    helper->Kill();
    EXPECT_TRUE(TryOpen(R | W, 0)) << "a dead process holds nothing";
    EXPECT_TRUE(DeleteFileW(kShared));
}

TEST_F(ShareTest, OtherDevicesAreNotAffected) {
    WriteDeviceFile(kShared, "shared");
    const HANDLE exclusive = CreateFileW(kShared, R | W, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    // A copy of this device is another device: its files are other files.
    TempDevice other;
    std::filesystem::copy(device_.root(), other.root(), std::filesystem::copy_options::recursive);
    const auto helper =
        std::make_unique<ChildProcess>(std::string(VSD_BINARY_DIR) + "/tests/fs_test_helper", other.root());
    EXPECT_EQ(HelperOpen(*helper, R | W, 0), "ok");
    CloseHandle(exclusive);
}

}  // namespace
}  // namespace vsd::testing
