// The save and open dialogs driven as a user would, by keys into the name field, with the questions they ask
// answered from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/controls/controls.h"
#include "platform/core/handles.h"
#include "platform/dialogs/file_dialogs.h"
#include "platform/dialogs/tests/screen_picture.h"
#include "platform/fs/files.h"
#include "platform/window/tests/test_device.h"

namespace {

// A top-level "Dialog" with the title, owned by `owner` (null: any), waited for up to 30 seconds (a loaded
// machine may take seconds to put one up).
HWND WaitForDialog(LPCWSTR title, HWND owner) {
    struct Search {
        LPCWSTR title;
        HWND owner;
        HWND found;
    };
    for (int i = 0; i < 3000; ++i) {
        Search search{title, owner, nullptr};
        EnumWindows(
            [](HWND hwnd, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                WCHAR text[64], class_name[32];
                GetWindowTextW(hwnd, text, 64);
                GetClassNameW(hwnd, class_name, 32);
                if (vsd::WString(class_name) == u"Dialog" && vsd::WString(text) == s->title &&
                    (!s->owner || GetParent(hwnd) == s->owner)) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

// What the scripted user does when a dialog it waits for does not come: it answers every dialog that is up
// (No to a question, Cancel to a file dialog), so that the dialog call returns and the test fails instead of
// waiting for ever.
void GiveUp(const char* what) {
    ADD_FAILURE() << "no dialog: " << what;
    EnumWindows(
        [](HWND hwnd, LPARAM) -> BOOL {
            WCHAR class_name[32];
            GetClassNameW(hwnd, class_name, 32);
            if (vsd::WString(class_name) == u"Dialog") {
                PostMessageW(hwnd, WM_COMMAND, IDNO, 0);
                PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
            }
            return TRUE;
        },
        0);
}

// The scripted user on a thread of its own. Once its script has run it waits for the dialog call to
// return; if the call has not returned 30 seconds later (a dialog the script did not expect is up), it
// answers whatever is up, once a second, so that the test fails instead of waiting for ever.
class ScriptedUser {
  public:
    template <class Script>
    explicit ScriptedUser(Script script)
        : thread_([this, script] {
              script();
              std::unique_lock lock(mutex_);
              if (returned_changed_.wait_for(lock, std::chrono::seconds(30), [&] { return returned_; }))
                  return;
              while (!returned_changed_.wait_for(lock, std::chrono::seconds(1), [&] { return returned_; }))
                  GiveUp("the dialog call to return after the script");
          }) {}
    ~ScriptedUser() { Returned(); }
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    // The dialog call has returned: waits for the script's end.
    void Returned() {
        {
            const std::lock_guard lock(mutex_);
            returned_ = true;
        }
        returned_changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable returned_changed_;
    bool returned_ = false;
    std::thread thread_;
};

void Type(HWND dialog, const char16_t* text) {
    const HWND name = GetDlgItem(dialog, IDC_FILE_NAME);
    PostMessageW(name, EM_SETSEL, 0, -1);
    for (const char16_t* c = text; *c; ++c)
        PostMessageW(name, WM_CHAR, *c, 0);
    PostMessageW(name, WM_KEYDOWN, VK_RETURN, 0);
}

class FileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CreateDirectoryW(u"\\My Documents", nullptr);
        const HANDLE file =
            CreateFileW(u"\\My Documents\\old.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        ofn_.lStructSize = sizeof ofn_;
        ofn_.lpstrFilter = u"Voice tags (*.bin)\0*.bin\0";
        ofn_.lpstrFile = path_;
        ofn_.nMaxFile = MAX_PATH;
        ofn_.lpstrDefExt = u"bin";
        ofn_.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    }
    OPENFILENAMEW ofn_{};
    WCHAR path_[MAX_PATH] = {};
};

TEST_F(FileDialogTest, SavingAddsTheExtensionAndAsksBeforeReplacing) {
    ScriptedUser user([] {
        const HWND dialog = WaitForDialog(u"Save As", nullptr);
        if (dialog == nullptr)
            return GiveUp("the file dialog");
        WCHAR folder[64];
        GetDlgItemTextW(dialog, IDC_FILE_FOLDER, folder, 64);
        EXPECT_EQ(vsd::WString(folder), u"\\My Documents");
        vsd::dialogs::testing::ExpectScreenPicture(dialog, "save_dialog");
        Type(dialog, u"old");
        const HWND first = WaitForDialog(u"Save As", dialog);  // "old.bin already exists"
        if (first == nullptr)
            return GiveUp("the question whether to replace");
        PostMessageW(first, WM_COMMAND, IDNO, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Type(dialog, u"new");
    });
    const BOOL saved = GetSaveFileNameW(&ofn_);
    user.Returned();
    ASSERT_TRUE(saved);
    EXPECT_EQ(vsd::WString(path_), u"\\My Documents\\new.bin");
    EXPECT_EQ(ofn_.nFileOffset, 14);
    EXPECT_EQ(ofn_.nFileExtension, 18);

    ScriptedUser replace([] {
        const HWND dialog = WaitForDialog(u"Save As", nullptr);
        if (dialog == nullptr)
            return GiveUp("the file dialog");
        Type(dialog, u"old");
        const HWND question = WaitForDialog(u"Save As", dialog);
        if (question == nullptr)
            return GiveUp("the question whether to replace");
        PostMessageW(question, WM_COMMAND, IDYES, 0);
    });
    const BOOL replaced = GetSaveFileNameW(&ofn_);
    replace.Returned();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(vsd::WString(path_), u"\\My Documents\\old.bin");
}

TEST_F(FileDialogTest, OpeningRefusesMissingFilesAndCancelAnswersFalse) {
    OPENFILENAMEEX ex{};
    ex.ofn = ofn_;
    ex.ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
    ex.ExFlags = OFN_EXFLAG_DETAILSVIEW;
    ScriptedUser user([] {
        const HWND dialog = WaitForDialog(u"Open", nullptr);
        if (dialog == nullptr)
            return GiveUp("the file dialog");
        Type(dialog, u"missing");
        const HWND refusal = WaitForDialog(u"Open", dialog);
        if (refusal == nullptr)
            return GiveUp("the refusal of a missing file");
        PostMessageW(refusal, WM_COMMAND, IDOK, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessageW(GetDlgItem(dialog, IDC_FILE_NAME), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_FALSE(GetOpenFileNameEx(&ex));
    user.Returned();
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    // A buffer too small for the path is an error of its own.
    ofn_.nMaxFile = 8;
    ofn_.Flags = OFN_EXPLORER;
    ScriptedUser small([] {
        const HWND dialog = WaitForDialog(u"Open", nullptr);
        if (dialog == nullptr)
            return GiveUp("the file dialog");
        Type(dialog, u"old");
    });
    EXPECT_FALSE(GetOpenFileNameW(&ofn_));
    small.Returned();
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
}

}  // namespace
