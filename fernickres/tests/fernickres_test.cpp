// The resource module as programs load it from the device: every icon in the sizes a screen of 96 and 192 dpi
// asks for, and the number dialog's template.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/text.h"
#include "platform/dialogs/dialog_template.h"
#include "platform/fs/device_path.h"
#include "platform/fs/modules.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/tests/scene.h"
#include "platform/resources/resources.h"
#include "platform/testing/reference_picture.h"
#include "platform/testing/temp_device.h"
#include "platform/window/window.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;

class FernickRes : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testing::MakeTempDevice("fernickres");
        ASSERT_FALSE(root_.empty());
        const auto target = ResolveDevicePath(u"\\Windows\\FernickRes.dll");
        ASSERT_TRUE(target);
        fs::copy_file(fs::path(VSD_BINARY_DIR) / "lib" / "FernickRes.dll", target->host_path);
        module_ = LoadLibraryW(u"FernickRes.dll");
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr)
            FreeLibrary(module_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    HICON Icon(int id, int size) const {
        return static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
    }

    fs::path root_;
    HMODULE module_ = nullptr;
};

// Every icon is there at 16, 24 and 32 pixels, drawn at that size (not scaled from another).
TEST_F(FernickRes, EveryIconInEverySize) {
    for (int id = 103; id <= 121; ++id) {
        for (const int size : {16, 24, 32}) {
            HICON icon = Icon(id, size);
            ASSERT_NE(icon, nullptr) << id << " at " << size;
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(icon, &info));
            BITMAP bm{};
            GetObjectW(info.hbmColor, sizeof bm, &bm);
            EXPECT_EQ(bm.bmWidth, size) << id;
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
    }
    EXPECT_EQ(Icon(122, 16), nullptr);
}

// The number dialog: a popup in "System" 10 of 135 x 154 units with its eight controls.
TEST_F(FernickRes, NumberDialogTemplate) {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(100), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, found)));
    const auto parsed = dialogs::ParseDialogTemplate({bytes, SizeofResource(module_, found)});
    ASSERT_TRUE(parsed.dialog);
    const dialogs::DialogTemplate& dialog = *parsed.dialog;
    EXPECT_EQ(dialog.style & (WS_POPUP | WS_VISIBLE), DWORD{WS_POPUP | WS_VISIBLE});
    EXPECT_EQ(dialog.cx, 135);
    EXPECT_EQ(dialog.cy, 154);
    EXPECT_EQ(dialog.face, u"System");
    EXPECT_EQ(dialog.point_size, 10);
    struct Expected {
        DWORD id;
        DWORD low_style;  // the class's own style bits
    };
    const Expected expected[] = {{1000, 0x0}, {1007, 0x1}, {1001, 0xD44D}, {1003, 0xB},
                                 {1004, 0xB}, {1002, 0xB}, {1005, 0xB},    {1006, 0x0}};
    ASSERT_EQ(dialog.items.size(), std::size(expected));
    for (std::size_t i = 0; i < dialog.items.size(); ++i) {
        EXPECT_EQ(dialog.items[i].id, expected[i].id);
        EXPECT_EQ(dialog.items[i].style & 0xFFFF, expected[i].low_style) << expected[i].id;
    }
}

// All icons, normal and at 192 dpi, as a person sees them on a button face and on a selected row.
TEST_F(FernickRes, IconsAtTwoDpi) {
    constexpr int kColumns = 19;
    gdi::testing::Scene scene(kColumns * 36 + 4, 2 * (18 + 34) + 4, GetSysColor(COLOR_BTNFACE));
    const RECT selected{0, 52, kColumns * 36 + 4, 2 * (18 + 34) + 4};
    FillRect(scene.dc(), &selected, GetSysColorBrush(COLOR_HIGHLIGHT));
    int y = 2;
    for (const int size : {16, 32}) {
        for (int band = 0; band < 2; ++band) {
            for (int id = 103; id <= 121; ++id) {
                HICON icon = Icon(id, size);
                ASSERT_NE(icon, nullptr);
                const int x = 2 + (id - 103) * (size == 16 ? 18 : 36);
                DrawIconEx(scene.dc(), x, y + band * 52, icon, size, size, 0, nullptr, DI_NORMAL);
                DestroyIcon(icon);
            }
        }
        y += 18;
    }
    testing::ExpectMatchesReference("fernickres/tests/reference", "icons", scene.Picture());
}

}  // namespace
}  // namespace vsd
