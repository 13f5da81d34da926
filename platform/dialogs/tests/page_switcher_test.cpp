// Property sheet page changes: who hears what, in which order, and which answers keep a page.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/dialogs/page_switcher.h"

namespace {

using vsd::dialogs::PageEvent;
using vsd::dialogs::PageSwitcher;

// Records the host calls as short words: "create 1", "set 1", "kill 0", "apply 2", "reset 0", "show 1",
// "hide 0". Answers come from a table keyed by the same words.
class RecordingHost : public vsd::dialogs::PageHost {
  public:
    std::vector<std::string> log;
    // A word without an entry answers 0, which lets the page change go ahead, so a case lists only
    // its refusals.
    std::map<std::string, LRESULT> answers;
    std::set<int> failing_creates;

    // The call is logged before it is answered, so a creation that fails still shows in the log.
    bool CreatePage(int index) override {
        log.push_back("create " + std::to_string(index));
        return !failing_creates.count(index);
    }
    LRESULT Notify(int index, PageEvent event) override {
        // Indexed by the numeric value of PageEvent, so the order here must stay that of the
        // enumeration, or the log would name the wrong events.
        static const char* const kNames[] = {"set", "kill", "apply", "reset"};
        const std::string word = std::string(kNames[static_cast<int>(event)]) + " " + std::to_string(index);
        log.push_back(word);
        const auto it = answers.find(word);
        return it == answers.end() ? 0 : it->second;
    }
    void ShowPage(int index, bool show) override {
        log.push_back((show ? "show " : "hide ") + std::to_string(index));
    }
    // Leaves the log empty, so each expectation sees only the calls made since the last Take.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

TEST(PageSwitcher, SwitchesCreateOnFirstShowAndAskBothPages) {
    RecordingHost host;
    PageSwitcher sheet(host, 3);
    // No page is current yet, so nobody is asked to leave and nothing is hidden.
    EXPECT_TRUE(sheet.SwitchTo(1));
    EXPECT_EQ(host.Take(), (Log{"create 1", "set 1", "show 1"}));
    // The new page is created and told "set" before the old one is hidden, so a refusal at either
    // step leaves the screen as it was.
    EXPECT_TRUE(sheet.SwitchTo(0));
    EXPECT_EQ(host.Take(), (Log{"kill 1", "create 0", "set 0", "hide 1", "show 0"}));
    // Page 1 exists from the first switch, so there is no second "create 1".
    EXPECT_TRUE(sheet.SwitchTo(1));
    EXPECT_EQ(host.Take(), (Log{"kill 0", "set 1", "hide 0", "show 1"}));
    // Switching to the page already shown succeeds without a word to the host.
    EXPECT_TRUE(sheet.SwitchTo(1));
    EXPECT_EQ(host.Take(), Log{});
    // Valid indexes are 0 to 2 here; others are refused before the current page is asked to leave.
    EXPECT_FALSE(sheet.SwitchTo(3));
    EXPECT_FALSE(sheet.SwitchTo(-1));
    EXPECT_EQ(host.Take(), Log{});
    EXPECT_EQ(sheet.current(), 1);
}

TEST(PageSwitcher, RefusalsKeepTheCurrentPage) {
    struct Case {
        const char* name;
        std::map<std::string, LRESULT> answers;
        std::set<int> failing_creates;
        Log expected;
    };
    // Once page 0 has agreed to go, a failure of page 2 must be followed by "set 0", as page 0
    // would otherwise believe itself inactive. No "hide" or "show" appears because the visible
    // page never changed.
    const Case cases[] = {
        {"the current page refuses to go", {{"kill 0", 1}}, {}, {"kill 0"}},
        {"the new page refuses to come", {{"set 2", -1}}, {}, {"kill 0", "create 2", "set 2", "set 0"}},
        {"the new page cannot be created", {}, {2}, {"kill 0", "create 2", "set 0"}},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        PageSwitcher sheet(host, 3);
        ASSERT_TRUE(sheet.SwitchTo(0));
        host.Take();
        // Set only after the first switch, so that the scripted refusals cannot disturb the setup.
        host.answers = c.answers;
        host.failing_creates = c.failing_creates;
        EXPECT_FALSE(sheet.SwitchTo(2)) << c.name;
        EXPECT_EQ(host.Take(), c.expected) << c.name;
        EXPECT_EQ(sheet.current(), 0) << c.name;
    }
}

TEST(PageSwitcher, ApplyTellsEveryCreatedPageAndStopsAtAnInvalidOne) {
    struct Case {
        const char* name;
        std::map<std::string, LRESULT> answers;
        bool closes;
        Log expected;
        int current_after;
    };
    // The current page is asked to leave first, then the created pages are applied in index order.
    // When page 0 answers kPageInvalid, page 2 is not applied and an ordinary switch to page 0
    // follows, which is why "kill 2" appears twice. With kPageInvalidNoChangePage the log ends at
    // "apply 0" and page 2 stays.
    const Case cases[] = {
        {"all agree", {}, true, {"kill 2", "apply 0", "apply 2"}, 2},
        {"the current page keeps the focus", {{"kill 2", 1}}, false, {"kill 2"}, 2},
        {"an invalid page comes to the front",
         {{"apply 0", vsd::dialogs::kPageInvalid}},
         false,
         {"kill 2", "apply 0", "kill 2", "set 0", "hide 2", "show 0"},
         0},
        {"invalid without a page change",
         {{"apply 0", vsd::dialogs::kPageInvalidNoChangePage}},
         false,
         {"kill 2", "apply 0"},
         2},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        PageSwitcher sheet(host, 3);  // page 1 is never shown, so never created
        ASSERT_TRUE(sheet.SwitchTo(0));
        ASSERT_TRUE(sheet.SwitchTo(2));
        host.Take();
        host.answers = c.answers;
        EXPECT_EQ(sheet.Apply(), c.closes) << c.name;
        EXPECT_EQ(host.Take(), c.expected) << c.name;
        EXPECT_EQ(sheet.current(), c.current_after) << c.name;
    }
    // Only page 1 was created, so only it hears of the reset.
    RecordingHost host;
    PageSwitcher sheet(host, 3);
    sheet.SwitchTo(1);
    host.Take();
    sheet.Reset();
    EXPECT_EQ(host.Take(), Log{"reset 1"});
}

}  // namespace
