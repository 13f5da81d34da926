// A phone for the tests of the tag list pages: a device of its own (SettingsDevice) whose tags are trained
// from two utterances each into \Windows\Voice, with real-time audio in which each queued utterance is kept
// for its own recording; booted with its sync service, so that the SIM list and the program list are there.
// What the tests read back from it (the tag database, the model file, the speakers) and do on its screen
// (the sheet's tabs, a recording) is here too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "contracts/tag_database.h"
#include "platform/controls/controls.h"
#include "platform/core/text.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/sync/sync.h"
#include "recognizer/model_store.h"
#include "settings/settings_resources.h"
#include "settings/tests/settings_device.h"

namespace vsd::settings::testing {

inline constexpr std::uint32_t kSimType = 11, kProgramType = 0, kMobileType = 2;

// Where the tabs of the sheet's strip are, out of 240 pixels, while the strip shows its first tab.
inline constexpr int kVoiceTagTab = 30, kSimTab = 137, kProgramsTab = 182;
// The strip's arrow that shows the tabs before the first one shown.
inline constexpr int kTabsBackArrow = 221;

// One record of the device's tag database as programs read it.
struct ListedRecord {
    std::int32_t id;
    std::string name;
    std::uint16_t flags;
};

class TagPhone {
  public:
    TagPhone() {
        device_.Tool("mkdir '\\Windows\\Voice'");
        device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' ModelFilePath --sz '\\Windows\\Voice'");
        device_.Tool("reg set 'HKLM\\Software\\Microsoft\\Speech' TrainCount --dword 2");
        device_.Tool("reg set 'HKLM\\System\\Device' ScreenClock --sz 09:41");  // still, for the pictures
        // A recording ends long before the gap after its utterance is over: the next utterance waits for
        // the next recording.
        device_.Tool("audio config --pacing realtime --set mic.gap_ms=30000");
    }

    SettingsDevice& device() { return device_; }
    const SettingsDevice& device() const { return device_; }
    std::string Tool(const std::string& arguments) const { return device_.Tool(arguments); }

    // Boots the device and waits until its sync service has written the SIM list with `sim_entries` entries
    // and the program list.
    bool BootAndWaitForLists(std::size_t sim_entries) {
        device_.Boot();
        return SettingsDevice::WaitFor([&] {
            return DatabaseList(VSDDB_KIND_SIM).size() == sim_entries &&
                   !DatabaseList(VSDDB_KIND_APP).empty();
        });
    }

    // The records of one list of the device's tag database (\Windows); none while the list is not ready.
    static std::vector<ListedRecord> DatabaseList(int kind) {
        std::vector<ListedRecord> records;
        const VSDDBHandle database = VSDDB_Init(u"\\Windows");
        std::int32_t count = 0;
        VSDDBObject* objects = nullptr;
        if (database != nullptr && VSDDB_IsDBReady(database, kind) == 0 &&
            VSDDB_GetAllObject(database, kind, &count, &objects, TRUE, FALSE) == VSDDB_OK) {
            for (std::int32_t i = 0; i < count; ++i)
                records.push_back(
                    {objects[i].id, objects[i].name ? ToUtf8(objects[i].name) : "", objects[i].flags});
            VSDDB_FreeAllObject(database, kind);
        }
        VSDDB_Release(database);
        return records;
    }
    // The id of the record of that name; 0 when there is none.
    static std::int32_t RecordId(int kind, const std::string& name) {
        for (const ListedRecord& record : DatabaseList(kind)) {
            if (record.name == name)
                return record.id;
        }
        return 0;
    }

    std::string ModelFolder() const { return (device_.root() / "fs/Windows/Voice").string(); }
    // The tags of the model file.
    std::vector<TagId> ModelTags() const {
        std::vector<TagId> tags;
        auto store = ModelStore::Open(ModelFolder(), kDefaultModelSize, 2);
        if (!store)
            return tags;
        std::vector<std::uint8_t> slots(static_cast<std::size_t>(store->slot_count()));
        const int used = store->ListSlots(ModelStore::SlotKind::kUsed, slots);
        for (int i = 0; i < used; ++i) {
            TagId id;
            if (store->ReadTagId(slots[static_cast<std::size_t>(i)], id) == 0)
                tags.push_back(id);
        }
        return tags;
    }
    bool HasTag(std::uint32_t type, std::uint32_t id) const {
        for (const TagId& tag : ModelTags()) {
            if (tag == TagId{type, id})
                return true;
        }
        return false;
    }

    // How many files the speakers played in a format: the tags' recordings are "PCM 8000 Hz", the beeps
    // "PCM 11025 Hz".
    int Played(const std::string& format) const {
        const std::string played = device_.Tool("speaker list");
        int count = 0;
        for (auto at = played.find(format); at != std::string::npos; at = played.find(format, at + 1))
            ++count;
        return count;
    }
    int TagPlaybacks() const { return Played("PCM 8000 Hz"); }

    // Starts the program; its sheet once it is up and active (the event "KRMSetting" set), or null.
    HWND Start() {
        const UniqueHandle active(CreateEventW(nullptr, TRUE, FALSE, kEventSettingsActive));
        sheet_ = device_.Start();
        if (sheet_ == nullptr || WaitForSingleObject(active.get(), SettingsDevice::kWaitMs) != WAIT_OBJECT_0)
            sheet_ = nullptr;
        return sheet_;
    }
    HWND sheet() const { return sheet_; }
    // A control of the page on show.
    HWND Control(int id) const { return SettingsDevice::FindControl(Page(), id); }
    bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }

    // Taps the sheet's tab strip `x` pixels (out of 240) from its left.
    void TapTab(int x) const {
        HWND tabs = nullptr;
        SettingsDevice::WaitFor([&] {
            for (HWND child = GetWindow(sheet_, GW_CHILD); child != nullptr && tabs == nullptr;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                WCHAR name[64] = {};
                GetClassNameW(child, name, 64);
                if (CompareNoCase(name, WC_TABCONTROLW) == 0)
                    tabs = child;
            }
            return tabs != nullptr;
        });
        RECT rect{};
        GetWindowRect(tabs != nullptr ? tabs : sheet_, &rect);
        device_.Tap(rect.left + x * (rect.right - rect.left) / 240, (rect.top + rect.bottom) / 2);
    }
    // The list of a page, once that page is shown; null when it does not come.
    HWND WaitForList(int list_id) const {
        HWND list = nullptr;
        SettingsDevice::WaitFor([&] {
            list = Control(list_id);
            return list != nullptr && IsWindowVisible(list) != FALSE;
        });
        return list;
    }

    // Speech of the spoken-digit set, quoted for the device tool.
    static std::string Speech(const std::string& name) {
        return "'" + (std::filesystem::path(VSD_SPEECH_DIR) / name).string() + "'";
    }
    // Queues two utterances and taps Record in `window` (a page or a number dialog); true when its Play
    // button comes on, the tag trained.
    bool Record(HWND window, const std::string& first, const std::string& second) const {
        device_.Tool("mic say " + Speech(first) + " " + Speech(second));
        device_.TapOn(SettingsDevice::FindControl(window, IDC_RECORD));
        return SettingsDevice::WaitFor(
            [&] { return IsWindowEnabled(SettingsDevice::FindControl(window, IDC_PLAY)) != FALSE; });
    }
    HWND Page() const { return reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0)); }

    // A screenshot: into docs/pictures/settings when the pictures are being renewed
    // (VSD_UPDATE_REFERENCES=1), else beside the device, so that a test run leaves the tree alone.
    void Shot(const std::string& name) const {
        const char* update = std::getenv("VSD_UPDATE_REFERENCES");
        const std::filesystem::path folder =
            update != nullptr && std::string(update) == "1"
                ? std::filesystem::path(VSD_SOURCE_DIR) / "docs/pictures/settings"
                : device_.root();
        const std::string shot = device_.Tool("screen shot '" + (folder / (name + ".png")).string() + "'");
        EXPECT_TRUE(std::filesystem::exists(folder / (name + ".png"))) << shot;
    }

  private:
    SettingsDevice device_;
    HWND sheet_ = nullptr;
};

}  // namespace vsd::settings::testing
