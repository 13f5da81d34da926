// Menu handles as the programs drive them: building a context menu, finding an anchor item by walking the
// positions, inserting after it, graying and checking, submenus found by command, and bad handles.
#include <gtest/gtest.h>

#include "platform/core/handles.h"
#include "platform/menus/menu_store.h"
#include "platform/testing/conformance.h"
#include "platform/testing/resource_bytes.h"

namespace {

using vsd::testing::kPoison;

// The buffer holds 63 characters and the terminator; the longest text read through it here, "Add
// Voice Tag...", has 16.
vsd::WString Text(HMENU menu, UINT item, UINT flags) {
    WCHAR buffer[64];
    GetMenuStringW(menu, item, buffer, 64, flags);
    return buffer;
}

// Follows one menu through its changes, so each step relies on the positions and states the
// earlier ones left. It starts as Play 0, Anchor 1, separator 2, Delete 3.
TEST(Menus, AContextMenuIsBuiltWalkedAndChanged) {
    const HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(IsMenu(menu));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1002, u"Play"));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 16408, u"Anchor"));
    ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1005, u"Delete"));
    ASSERT_EQ(GetMenuItemCount(menu), 4);

    // Walk by position to the anchor and insert right after it.
    int anchor = -1;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (GetMenuItemID(menu, i) == 16408)
            anchor = i;
    }
    ASSERT_EQ(anchor, 1);
    // Inserting by position puts the new item before the one now at that place. With the anchor at
    // 1, the item goes to 2 and pushes the separator to 3.
    ASSERT_TRUE(InsertMenuW(menu, static_cast<UINT>(anchor + 1), MF_BYPOSITION | MF_STRING, 5000,
                            u"Add Voice Tag..."));
    EXPECT_EQ(GetMenuItemID(menu, 2), 5000u);
    EXPECT_EQ(Text(menu, 2, MF_BYPOSITION), u"Add Voice Tag...");
    EXPECT_EQ(GetMenuState(menu, 3, MF_BYPOSITION), MF_SEPARATOR);

    struct Case {
        const char* name;
        UINT item, flags;
        DWORD previous;
        UINT state_after;
    };
    // The order of the cases matters: each expects as previous state what the case before it left
    // on the item. Item 5000 goes from enabled to grayed, stays grayed, and is enabled again
    // through its position 2. MF_BYCOMMAND is zero, so the cases that name neither way of
    // addressing go by command.
    const Case enables[] = {
        {"gray by command", 5000, MF_BYCOMMAND | MF_GRAYED, MF_ENABLED, MF_GRAYED},
        {"gray again answers gray", 5000, MF_GRAYED, MF_GRAYED, MF_GRAYED},
        {"enable by position", 2, MF_BYPOSITION | MF_ENABLED, MF_GRAYED, MF_ENABLED},
        {"disable", 1005, MF_DISABLED, MF_ENABLED, MF_DISABLED},
    };
    for (const auto& c : enables) {
        EXPECT_EQ(static_cast<DWORD>(EnableMenuItem(menu, c.item, c.flags)), c.previous) << c.name;
        // Only the addressing bit of the flags is passed on, so the state is read from the same
        // item that was just changed. The mask leaves the two bits under test.
        EXPECT_EQ(GetMenuState(menu, c.item, c.flags & MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED),
                  c.state_after)
            << c.name;
    }
    // The answer is the state before the call, so checking gives unchecked and the following
    // uncheck gives checked.
    EXPECT_EQ(CheckMenuItem(menu, 1002, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 1002, MF_UNCHECKED), MF_CHECKED);
    // Sets a marker value first, so that the error read below must have been set by the call
    // itself.
    SetLastError(kPoison);
    EXPECT_EQ(CheckMenuItem(menu, 4242, MF_CHECKED), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);

    // Deleting "Play" moves every later item up by one: the anchor goes from position 1 to 0. Four
    // items remain, so position 9 is past the end.
    ASSERT_TRUE(DeleteMenu(menu, 0, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemID(menu, 0), 16408u);
    EXPECT_EQ(GetMenuItemID(menu, 9), 0xFFFFFFFFu);
    ASSERT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
}

TEST(Menus, SubmenusAreOwnedAndSearchedByCommand) {
    const HMENU bar = CreateMenu();
    const HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 40002, u"Settings");
    AppendMenuW(bar, MF_STRING, 40001, u"Cancel");
    // With MF_POPUP the id argument carries the submenu's handle, and from here on the bar owns
    // that popup.
    ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u"Menu"));
    EXPECT_EQ(GetMenuItemID(bar, 1), 0xFFFFFFFFu);  // a popup has no command
    EXPECT_EQ(GetSubMenu(bar, 1), popup);
    EXPECT_EQ(GetMenuState(bar, 1, MF_BYPOSITION) & MF_POPUP, MF_POPUP);
    // By command, the item inside the popup is found from the bar.
    EXPECT_EQ(EnableMenuItem(bar, 40002, MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
    // Reading the state from the popup itself shows that the item was changed there, not in a copy
    // held by the bar.
    EXPECT_EQ(GetMenuState(popup, 0, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(Text(bar, 40002, MF_BYCOMMAND), u"Settings");
    // Removing keeps the submenu alive; destroying the bar takes its popups with it.
    const HMENU other = CreatePopupMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(other), u"Other");
    // "Other" is at position 2, after "Cancel" and "Menu". Once removed it belongs to no menu, so
    // the test has to destroy it itself at the end.
    ASSERT_TRUE(RemoveMenu(bar, 2, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(other));
    ASSERT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(popup));
    EXPECT_TRUE(DestroyMenu(other));
}

TEST(Menus, BadHandlesAndItemsFailWithTheirErrors) {
    // A handle value made from a number, not one that a create call returned.
    const auto bogus = reinterpret_cast<HMENU>(std::uintptr_t{0x77});
    const HMENU menu = CreatePopupMenu();
    // Runs one call with the last error set to a marker and reads the error right after it, before
    // another call can change it. The function passed in returns true when the call failed as it
    // should.
    auto call = [](auto f) {
        SetLastError(kPoison);
        const bool failed = f();
        return std::pair{failed, GetLastError()};
    };
    // The calls run while this array is filled, from top to bottom. The menu has no items, so
    // position 3 and command 12 are both missing.
    const std::pair<const char*, std::pair<bool, DWORD>> results[] = {
        {"append to no menu", call([&] { return !AppendMenuW(bogus, MF_STRING, 1, u"x"); })},
        {"popup of no menu", call([&] { return !AppendMenuW(menu, MF_POPUP, 0x99, u"x"); })},
        {"a menu as its own popup",
         call([&] { return !AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"x"); })},
        {"count of no menu", call([&] { return GetMenuItemCount(bogus) == -1; })},
        {"delete a missing item", call([&] { return !DeleteMenu(menu, 3, MF_BYPOSITION); })},
        {"destroy no menu", call([&] { return !DestroyMenu(bogus); })},
        {"text of a missing command",
         call([&] { return GetMenuStringW(menu, 12, nullptr, 0, MF_BYCOMMAND) == 0; })},
    };
    // One error for each result above, matched by index: a new case needs its entry at the same
    // place in both arrays.
    const DWORD expected[] = {ERROR_INVALID_MENU_HANDLE, ERROR_INVALID_MENU_HANDLE, ERROR_INVALID_MENU_HANDLE,
                              ERROR_INVALID_MENU_HANDLE, ERROR_MENU_ITEM_NOT_FOUND, ERROR_INVALID_MENU_HANDLE,
                              ERROR_MENU_ITEM_NOT_FOUND};
    for (std::size_t i = 0; i < std::size(results); ++i) {
        EXPECT_TRUE(results[i].second.first) << results[i].first;
        EXPECT_EQ(results[i].second.second, expected[i]) << results[i].first;
    }
    // Texts are cut to the buffer and terminated.
    AppendMenuW(menu, MF_STRING, 7, u"Record");
    // Filled with letters so that a terminator can only come from the call. Four places hold "Rec"
    // and the terminator, and the answer 3 leaves the terminator out.
    WCHAR small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetMenuStringW(menu, 7, small, 4, MF_BYCOMMAND), 3);
    EXPECT_EQ(vsd::WString(small), u"Rec");
    // Without a buffer the answer is the full length of "Record", 6, which a caller can use to
    // size one.
    EXPECT_EQ(GetMenuStringW(menu, 7, nullptr, 0, MF_BYCOMMAND), 6);
    DestroyMenu(menu);
}

TEST(Menus, ResourceBytesBecomeAMenuAndDamagedOnesNone) {
    vsd::testing::ResourceBytes b;
    // A classic resource: the header, "Cancel", then "Menu" as the last popup of the bar with the
    // grayed "Settings" as its only item.
    b.Word(0).Word(0);
    b.Word(0).Word(40001).Text(u"Cancel");
    b.Word(0x10 | 0x80).Text(u"Menu");
    b.Word(0x01 | 0x80).Word(40002).Text(u"Settings");
    const HMENU menu = vsd::menus::MenuFromTemplate(b.bytes());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(Text(menu, 40001, MF_BYCOMMAND), u"Cancel");
    const HMENU popup = GetSubMenu(menu, 1);
    ASSERT_TRUE(IsMenu(popup));
    EXPECT_EQ(GetMenuState(popup, 40002, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    DestroyMenu(menu);

    auto cut = b.bytes();
    // Takes off the terminator of "Settings" and one byte of its last letter, so the final text
    // can't be read to its end.
    cut.resize(cut.size() - 3);
    SetLastError(kPoison);
    // A damaged resource gives no menu at all, not one with the items read before the damage.
    EXPECT_EQ(vsd::menus::MenuFromTemplate(cut), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

}  // namespace
