// The settings program's decisions: the start page, the help topics, the contacts page's layout, and what
// switching voice dialing on and off writes for the shell.
#include "settings/settings_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/text.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "settings/program_services.h"

namespace {

using vsd::settings::PageKind;

// The start page is the first kind that has something to show, and its index depends on whether
// the SIM page exists: programs sit at 3 with it and at 2 without it. The facts are filled by
// position: stored tags, contacts, SIM entries, programs, SIM page present. A count of -1 must
// lead to page 0 just as zero does, so a plain non-zero test on the counts would break the last
// row.
TEST(ChooseStartPage, TagsThenContactsThenSimThenPrograms) {
    struct Case {
        vsd::settings::StartFacts facts;
        int expected;
    };
    const Case cases[] = {
        {{3, 10, 5, 5, true}, 0},   // tags: the voice tag page
        {{0, 10, 5, 5, true}, 1},   // contacts
        {{0, 0, 5, 5, true}, 2},    // SIM entries on the SIM page
        {{0, 0, 0, 5, true}, 3},    // programs after the SIM page
        {{0, 0, 0, 5, false}, 2},   // without the SIM page the programs page is index 2
        {{0, 0, 5, 0, false}, 0},   // SIM entries but no SIM page
        {{0, 0, 0, 0, true}, 0},    // nothing at all
        {{-1, -1, 0, 0, true}, 0},  // nothing could be counted
    };
    for (const Case& c : cases)
        EXPECT_EQ(vsd::settings::ChooseStartPage(c.facts), c.expected)
            << c.facts.stored_tags << " " << c.facts.contacts << " " << c.facts.sim_objects << " "
            << c.facts.program_objects << " " << c.facts.sim_page;
}

// Only the SIM page takes its topic from the caller's second argument; the other topics are fixed.
// The enable page shares the voice tag page's topic.
TEST(HelpTopic, EachPageHasItsTopic) {
    struct Case {
        PageKind page;
        const char* topic;
    };
    const Case cases[] = {{PageKind::kVoiceTags, "Voice Tag"}, {PageKind::kContacts, "phone"},
                          {PageKind::kSim, "SIM-Karte"},       {PageKind::kPrograms, "program"},
                          {PageKind::kAbout, "Main_Contents"}, {PageKind::kEnable, "Voice Tag"}};
    for (const Case& c : cases)
        EXPECT_EQ(vsd::ToUtf8(vsd::settings::HelpTopic(c.page, u"SIM-Karte")), c.topic);
}

TEST(LayOutContactsPage, TheButtonRowGoesWhenThereIsNoRoom) {
    struct Case {
        int width, height, dpi;
        int list_height;
        bool add_shown;
        int add_x, add_y;
    };
    // With the button row the list gives up 40 pixels at 96 dpi (248 - 40 = 208) and 80 at 192 dpi
    // (496 - 80 = 416). Add keeps its distance from the right and bottom edges: 240 - 43 = 197 and
    // 248 - 27 = 221. At a height of 78 the row is dropped and the list gets 78 - 13 = 65.
    const Case cases[] = {{240, 248, 96, 208, true, 197, 221},
                          {320, 168, 96, 128, true, 277, 141},
                          {240, 78, 96, 65, false, 0, 0},
                          {480, 496, 192, 416, true, 394, 442}};
    for (const Case& c : cases) {
        const auto layout = vsd::settings::LayOutContactsPage(c.width, c.height, c.dpi);
        EXPECT_EQ(layout.list.height, c.list_height) << c.height;
        EXPECT_EQ(layout.add.shown, c.add_shown) << c.height;
        EXPECT_EQ(layout.label.shown, c.add_shown) << c.height;
        // A hidden button's position doesn't matter, so the zeros in the table are placeholders.
        if (c.add_shown) {
            EXPECT_EQ(layout.add.x, c.add_x) << c.height;
            EXPECT_EQ(layout.add.y, c.add_y) << c.height;
        }
    }
}

TEST(LayOutEnablePage, ButtonsSpanThePageAndGrowForTheirLabels) {
    struct Case {
        int width, button_height, off_text, on_text, dpi;
        int x, button_width, off_height, on_y, on_height;
    };
    // A button is as high as the larger of the template's height and its text plus 4 pixels at 96
    // dpi: 13 + 4 stays at 20, 26 + 4 gives 30. The second button follows 6 pixels below the
    // first, so its y moves with the first one's height: 52 + 20 + 6 = 78, 52 + 30 + 6 = 88. At
    // 192 dpi the distances double: 104 + 62 + 12 = 178.
    const Case cases[] = {
        {240, 20, 13, 13, 96, 8, 224, 20, 78, 20},     // one line each: the template's height
        {240, 20, 26, 26, 96, 8, 224, 30, 88, 30},     // two lines each
        {240, 20, 26, 13, 96, 8, 224, 30, 88, 20},     // only one label needs two lines
        {480, 40, 54, 54, 192, 16, 448, 62, 178, 62},  // 192 dpi
    };
    for (const Case& c : cases) {
        const auto layout =
            vsd::settings::LayOutEnablePage(c.width, c.button_height, c.off_text, c.on_text, c.dpi);
        EXPECT_EQ(layout.off.x, c.x) << c.width;
        EXPECT_EQ(layout.on.x, c.x) << c.width;
        EXPECT_EQ(layout.off.width, c.button_width) << c.width;
        EXPECT_EQ(layout.off.y, 52 * c.dpi / 96) << c.width;
        EXPECT_EQ(layout.off.height, c.off_height) << c.off_text;
        EXPECT_EQ(layout.on.y, c.on_y) << c.off_text;
        EXPECT_EQ(layout.on.height, c.on_height) << c.on_text;
    }
    // The label is narrower than its button by 17 pixels at 96 dpi and 34 at 192 dpi.
    EXPECT_EQ(vsd::settings::EnableLabelWidth(224, 96), 207);
    EXPECT_EQ(vsd::settings::EnableLabelWidth(448, 192), 414);
}

// The hardware key's entry and the switch, on a device of this test.
class VoiceDialSwitch : public ::testing::Test {
  protected:
    // A null name writes the key's default value. A failed ASSERT leaves only this helper; the
    // calling test runs on.
    static void SetText(LPCWSTR key_name, LPCWSTR name, const vsd::WString& text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // The registry counts bytes, and the size of a REG_SZ includes its terminator.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    // "text" for a string, the number for a DWORD, "-" when missing.
    static std::string Value(LPCWSTR key_name, LPCWSTR name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "-";
        BYTE data[600] = {};
        // Two bytes of the zeroed buffer are held back, so text stored without a terminator still
        // ends in a zero WCHAR.
        DWORD size = sizeof data - 2, type = 0;
        const LONG read = RegQueryValueExW(key, name, nullptr, &type, data, &size);
        // Closed before the result is looked at, so the early return below leaks no handle.
        RegCloseKey(key);
        if (read != ERROR_SUCCESS)
            return "-";
        // A DWORD 0 and the text "0" both come back as "0", so comparisons through this helper
        // don't tell the stored type.
        if (type == REG_DWORD)
            return std::to_string(*reinterpret_cast<const DWORD*>(data));
        return vsd::ToUtf8(reinterpret_cast<const WCHAR*>(data));
    }
    vsd::testing::ScopedTempDevice device_;
};

TEST_F(VoiceDialSwitch, OffClearsTheKeyAndOnGivesItBack) {
    constexpr LPCWSTR kKey = u"Software\\Microsoft\\Shell\\Keys\\40C1";
    SetText(u"Software\\Microsoft\\Speech", u"VSDHotKey", u"40C1");
    SetText(kKey, nullptr, u"\\Windows\\Quillon.exe");
    // The default value is cleared by switching off, and switching on must bring this same path
    // back.
    SetText(kKey, u"ResetCmd", u"\\Windows\\Quillon.exe");
    SetText(kKey, u"WndCls", u"Quillon");
    EXPECT_TRUE(vsd::settings::IsVoiceDialEnabled());  // missing counts as on

    vsd::settings::DisableVoiceDial();
    EXPECT_FALSE(vsd::settings::IsVoiceDialEnabled());
    EXPECT_EQ(Value(u"Software\\OEM\\VoiceCommand", u"LaunchAPEnable"), "0");
    // An empty string means the value exists but is empty; a deleted one would read "-".
    EXPECT_EQ(Value(kKey, nullptr), "");
    EXPECT_EQ(Value(kKey, u"Flags"), "9");
    EXPECT_EQ(Value(kKey, u"BtnWnd"), "0");
    EXPECT_EQ(Value(kKey, u"WndCls"), "");

    vsd::settings::EnableVoiceDial();
    EXPECT_TRUE(vsd::settings::IsVoiceDialEnabled());
    EXPECT_EQ(Value(u"Software\\OEM\\VoiceCommand", u"LaunchAPEnable"), "1");
    EXPECT_EQ(Value(kKey, nullptr), "\\Windows\\Quillon.exe");
    EXPECT_EQ(Value(kKey, u"Flags"), "0");
}

// No VSDHotKey is set here, so nothing follows the trailing backslash of the path and the flags
// land in the Keys key.
TEST_F(VoiceDialSwitch, WithoutAHotKeyNameTheKeysFolderItselfIsWritten) {
    EXPECT_EQ(vsd::ToUtf8(vsd::settings::HotKeyPath()), "Software\\Microsoft\\Shell\\Keys\\");
    vsd::settings::DisableVoiceDial();
    EXPECT_EQ(Value(u"Software\\Microsoft\\Shell\\Keys\\", u"Flags"), "9");
}

// The switch must be judged by the text's content, not by its presence or type: "0" is off
// although the string isn't empty.
TEST_F(VoiceDialSwitch, LaunchEnableStoredAsTextIsRead) {
    SetText(u"Software\\OEM\\VoiceCommand", u"LaunchAPEnable", u"0");
    EXPECT_FALSE(vsd::settings::IsVoiceDialEnabled());
    SetText(u"Software\\OEM\\VoiceCommand", u"LaunchAPEnable", u"1");
    EXPECT_TRUE(vsd::settings::IsVoiceDialEnabled());
}

}  // namespace
