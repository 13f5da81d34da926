// The sync service end to end: a device booted by the device tool, the service in the service host's
// process, changes made by the device tool and by this process, results read from the files it writes.
#include <gtest/gtest.h>

#include <signal.h>

#include "common/com_ptr.h"
#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "contracts/tag_database.h"
#include "platform/com/com.h"
#include "platform/contacts/pim.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"
#include "platform/fs/stream_device.h"
#include "platform/services/services.h"
#include "platform/shell/shell.h"
#include "platform/testing/child_process.h"
#include "service/tests/service_device.h"

namespace vsd::testing {
namespace {

// Runs the sync service against temporary devices and judges it by the files, tags and messages it
// leaves behind. A test usually prepares registry values, contacts, card entries or tags first,
// then calls Boot(), makes changes through the device tool or this process, and polls with WaitFor
// until the list files show them. The lookup helpers work on lists parsed afresh from disk, so a
// poll sees the current file. Sleeps are host time: at the default clock rate of 20, 50 ms cover
// one device second. The constants are the tag categories paired with a record id in StoreTags and
// HasTag.
constexpr uint32_t kHome = 1, kWork = 3, kSim = 11, kProgram = 0;

// A missing or malformed list gives no names, so the answer is false then too. A negated check
// therefore cannot tell an absent record from an absent file.
bool HasName(const std::optional<std::vector<ListRecord>>& list, const std::string& name) {
    const auto names = Names(list);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Returns a copy of the first record with this id, so it stays valid after the parsed list is
// gone. No list and no such id both give an empty result.
std::optional<ListRecord> Record(const std::optional<std::vector<ListRecord>>& list, int32_t id) {
    if (list) {
        for (const auto& record : *list) {
            if (record.id == id)
                return record;
        }
    }
    return std::nullopt;
}

// Reads the leading hexadecimal number of the tool's output and ignores what follows it. Output
// that does not start with a number makes stoul throw, which fails the test.
uint32_t ContactId(const std::string& tool_output) {
    return static_cast<uint32_t>(std::stoul(tool_output, nullptr, 16));
}

TEST(SyncServiceBoot, BringsTheServiceUpWithItsFilesShortcutsAndHelp) {
    ServiceDevice device("service-boot", 20, /*ruim=*/true);
    ASSERT_TRUE(device.ok()) << device.error();
    ASSERT_TRUE(device.Boot()) << device.output();
    EXPECT_NE(device.output().find("BrindleService"), std::string::npos) << device.output();
    // List() has a value only when the file's lengths add up exactly, so this waits for three
    // whole lists, not merely for three files to exist.
    EXPECT_TRUE(WaitFor([&] {
        return device.List("VSDApp.bin") && device.List("VSDSIMInfor.bin") && device.List("VSDContact.bin");
    }));
    const std::string listed = device.Tool("services list");
    // The match includes the tool's column spacing, so a change to its table layout breaks this
    // check.
    EXPECT_NE(listed.find("BrindleService   SDM0: BrindleService.dll"), std::string::npos) << listed;
    EXPECT_NE(listed.find("running (pid"), std::string::npos) << listed;

    // The dialer's shortcut, the help page in the UI language and its link, the control panel's file.
    EXPECT_TRUE(fs::exists(device.Programs() / "Voice Speed Dial.lnk"));
    EXPECT_TRUE(fs::exists(device.Windows() / "Help" / "Voice Speed Dial.lnk"));
    // The page is opened by its host path under the device root, while Marlet.ini below is read by
    // its device path through the suite's own reader.
    std::ifstream page(device.Windows() / "VSD.htm");
    const std::string html{std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>()};
    EXPECT_NE(html.find("<title>Voice Speed Dial</title>"), std::string::npos);
    WCHAR value[MAX_PATH] = {};
    TextResourceFile marlet;
    marlet.SetPath(u"\\Windows\\Marlet.ini");
    marlet.GetValue(nullptr, u"KRMSetting", nullptr, value, MAX_PATH, FALSE, FALSE);
    EXPECT_EQ(WString(value), u"\\Windows\\KRMSetting.exe");
    marlet.GetValue(nullptr, u"CPL_DisplayName", nullptr, value, MAX_PATH, FALSE, FALSE);
    EXPECT_EQ(WString(value), u"Voice Speed Dial");

    // The programs name it by its prefix; the status word is the service's.
    {
        // The enclosing scope closes this handle before the service is stopped further down.
        const UniqueHandle service(ActivateService(kServicePrefix, 0));
        ASSERT_TRUE(service);
        // Preset to all ones, so that the zero expected below can only come from the service
        // writing it.
        DWORD status = 0xFFFFFFFF, returned = 0;
        EXPECT_TRUE(DeviceIoControl(service.get(), IOCTL_SERVICE_STATUS, nullptr, 0, &status, sizeof status,
                                    &returned, nullptr));
        EXPECT_EQ(status, 0u);
    }

    // WM_CLOSE leaves it running; MSG_START_NOW after the initialisation changes nothing.
    HWND window = FindWindowW(kServiceWindowClass, nullptr);
    // Taken before the two messages: a rescan started by MSG_START_NOW would rewrite the program
    // list and move this time.
    const auto app_time = fs::last_write_time(device.Windows() / "VSDApp.bin");
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
    EXPECT_NE(SendMessageTimeoutW(window, MSG_START_NOW, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
    // At rate 20 this is 6 device seconds, longer than the 2 s rescan delay and the 1 s save delay
    // together, so a scheduled write would have happened by the comparison below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The answer 1 shows that the window survived WM_CLOSE and that its thread still handles
    // messages.
    EXPECT_NE(SendMessageTimeoutW(window, MSG_SERVICE_PING, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(fs::last_write_time(device.Windows() / "VSDApp.bin"), app_time);

    // Stopped through the host (WM_COMMAND 1 from SDM_Deinit), it writes its lists and goes.
    EXPECT_NE(device.Tool("services stop BrindleService").find("stopped"), std::string::npos);
    // Checked without waiting: the stop command has to return only once the window is gone.
    EXPECT_FALSE(device.Running());
    EXPECT_NE(device.Tool("services list").find("stopped"), std::string::npos);
}

// The device's clock runs 25 times faster: 30 s take 1.2 s of host time, 60 s 2.4 s, 92 s 3.68 s. The time
// runs from the service's start (its xxx_Init) to its window.
struct DelayCase {
    // Also the suffix of the generated test name, so only letters, digits and underscores may be
    // used.
    const char* name;
    // Registry value in device milliseconds. It is unsigned, so a negative setting is stored as
    // its wrapped bit pattern.
    DWORD delay;
    // Both bounds are device seconds. The test loosens this lower one by a second but applies the
    // upper one as it stands.
    double at_least_s;
    double below_s;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const DelayCase& c, std::ostream* out) {
    *out << c.name;
}

class SyncServiceDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(SyncServiceDelay, WaitsTheConfiguredDelayWithinItsBounds) {
    constexpr double kRate = 25;
    ServiceDevice device("service-delay", static_cast<DWORD>(kRate));
    ASSERT_TRUE(device.ok()) << device.error();
    // Replaces the zero delay that the ServiceDevice constructor wrote; it has to happen before
    // the boot, because the service reads it as it starts.
    ServiceDevice::SetNumber(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", u"BrindleInitDelay",
                             GetParam().delay);
    // Booting on a second thread lets this one start its clock as soon as the service is running,
    // rather than when the tool returns.
    std::thread boot([&] { device.Tool("boot"); });
    ASSERT_TRUE(
        WaitFor([] { return ReadServiceState(u"BrindleService").kind == ServiceState::kRunning; }, 20));
    const auto started = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return device.Running(); }, 10));
    // Converts host time to device time: 2.4 s measured here times 25 gives 60 device seconds.
    const double took = std::chrono::duration<double>(Clock::now() - started).count() * kRate;
    boot.join();
    // The service's start is seen up to one polling step (0.5 device seconds) late.
    EXPECT_GE(took, GetParam().at_least_s - 1);
    EXPECT_LT(took, GetParam().below_s);
}

// A delay of 120000 ms must be cut to between 60 and 92 s, and -5, which arrives as 4294967291,
// must give 30 to 60 s instead of a wait of weeks. 10000 ms is used as given: with the loosened
// bound it passes from 9 up to 30 device seconds, or 0.36 to 1.2 s of host time.
INSTANTIATE_TEST_SUITE_P(Delays, SyncServiceDelay,
                         ::testing::Values(DelayCase{"AboveTheLongest", 120000, 60, 92},
                                           DelayCase{"Negative", static_cast<DWORD>(-5), 30, 60},
                                           DelayCase{"AsGiven", 10000, 10, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the library's exported function directly in this process, so no boot is needed and the
// exact buffer handling can be seen byte by byte.
TEST(SyncServiceEntryPoints, StatusControlClearsAtMostFourBytes) {
    ServiceDevice device("service-ioctl");
    ASSERT_TRUE(device.ok()) << device.error();
    const UniqueModule library(LoadLibraryW(u"\\Windows\\BrindleService.dll"));
    ASSERT_TRUE(library);
    using IoControl = BOOL (*)(DWORD, DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD*);
    // The cast is not checked by the compiler: the alias above has to match the exported
    // function's real signature.
    auto io_control = reinterpret_cast<IoControl>(GetProcAddress(library.get(), "SDM_IOControl"));
    ASSERT_NE(io_control, nullptr);
    struct Case {
        DWORD code;
        DWORD length;
        BOOL result;
        // How many leading bytes must become zero; the remaining ones of the eight must keep their
        // fill.
        int cleared;
    };
    // The status is a four-byte word cut to the buffer's length: length 2 clears bytes 0 and 1,
    // length 8 clears only bytes 0 to 3, and length 0 succeeds without touching anything. The last
    // row's code must be refused with the buffer unchanged.
    const Case cases[] = {{IOCTL_SERVICE_STATUS, 2, TRUE, 2},
                          {IOCTL_SERVICE_STATUS, 8, TRUE, 4},
                          {IOCTL_SERVICE_STATUS, 0, TRUE, 0},
                          {0x01040040, 8, FALSE, 0}};
    for (const auto& c : cases) {
        BYTE out[8];
        // A non-zero fill makes an untouched byte distinguishable from a cleared one.
        std::memset(out, 0xAB, sizeof out);
        EXPECT_EQ(io_control(1, c.code, nullptr, 0, out, c.length, nullptr), c.result);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], i < c.cleared ? 0 : 0xAB)
                << "code " << c.code << " length " << c.length << " byte " << i;
    }
    // A null buffer with a non-zero length must still succeed, without a write through the
    // pointer.
    EXPECT_TRUE(io_control(1, IOCTL_SERVICE_STATUS, nullptr, 0, nullptr, 4, nullptr));
}

// Adds a contact through the contact store's object model of this process.
DWORD AddContactHere(const WCHAR* first, const WCHAR* home) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD id = 0;
    // The pointer is declared in the if statement, so it is released at the end of that statement,
    // before CoUninitialize. If creation fails, the function returns 0.
    if (ComPtr<IPimApplication> application;
        SUCCEEDED(CoCreateInstance(CLSID_PimApplication, nullptr, CLSCTX_INPROC_SERVER, IID_IPimApplication,
                                   application.PutVoid()))) {
        application->Logon(nullptr);
        {
            // These three live in an inner block so that they are released before Logoff ends the
            // session they came from.
            ComPtr<IPimFolder> folder;
            ComPtr<IPimItems> items;
            ComPtr<IPimItem> item;
            if (SUCCEEDED(application->GetDefaultFolder(10, folder.Put())) &&
                SUCCEEDED(folder->GetItems(items.Put())) && SUCCEEDED(items->Add(item.Put()))) {
                CEPROPVAL values[3] = {};
                values[0].propid = 0x0082001F;
                // The value field takes a non-const pointer, hence the casts; the strings belong
                // to the caller and must outlive SetProps.
                values[0].val.lpwstr = const_cast<WCHAR*>(first);
                values[1].propid = 0x0080001F;  // file-as
                values[1].val.lpwstr = const_cast<WCHAR*>(first);
                values[2].propid = 0x0099001F;
                values[2].val.lpwstr = const_cast<WCHAR*>(home);
                item->SetProps(0, 3, values);
                item->Save();
                // Asked for after Save, when the item has been stored. The zero start value keeps
                // a failed call distinguishable from a real id.
                CEOID oid = 0;
                item->GetOid(&oid);
                id = oid;
            }
        }
        application->Logoff();
    }
    CoUninitialize();
    return id;
}

TEST(SyncServiceContacts, ContactChangesReachTheListAndTheirTagsGoWithThem) {
    ServiceDevice device("service-contacts", 20, /*ruim=*/true);
    ASSERT_TRUE(device.ok()) << device.error();
    // The service shows contacts by their file-as name.
    const uint32_t anna =
        ContactId(device.Tool("contacts add --first Anna --file-as Anna --home 111 --work 222"));
    const uint32_t bert = ContactId(device.Tool("contacts add --first Bert --file-as Bert --home 333"));
    // Has the top bit set like the ids the tool prints, but no such contact exists, so its tag is
    // an orphan.
    const uint32_t gone = 0x80000077;  // a contact deleted while the service was stopped
    // Stored before the boot, so the service's first purge meets three tags with a matching
    // contact number and one without.
    ASSERT_TRUE(device.StoreTags({{kHome, anna}, {kWork, anna}, {kHome, bert}, {kWork, gone}}));
    ASSERT_TRUE(device.Boot()) << device.output();
    EXPECT_TRUE(WaitFor([&] { return HasName(device.List("VSDContact.bin"), "Anna"); }));
    // Waiting for the orphan to go proves that the purge has run; only then does the surviving tag
    // checked next mean anything.
    EXPECT_TRUE(WaitFor([&] { return !device.HasTag(kWork, gone); }));
    EXPECT_TRUE(device.HasTag(kHome, bert));

    // Added by the tool, renamed, its work number removed, deleted.
    const uint32_t carl = ContactId(device.Tool("contacts add --first Carl --file-as Carl --home 444"));
    EXPECT_TRUE(WaitFor([&] { return HasName(device.List("VSDContact.bin"), "Carl"); }, 5));
    // The tool takes the id in decimal without its top bit: 0x80000077, for example, would be
    // passed as 119.
    device.Tool("contacts change " + std::to_string(carl & 0x7FFFFFFF) + " --file-as Carla");
    EXPECT_TRUE(WaitFor([&] { return HasName(device.List("VSDContact.bin"), "Carla"); }, 5));
    // The rename must replace the record under the same id, not add a second one.
    EXPECT_FALSE(HasName(device.List("VSDContact.bin"), "Carl"));
    // The escaped quotes give the shell an empty argument, which removes the work number. Only the
    // work tag may go with it; the home tag is checked next.
    device.Tool("contacts change " + std::to_string(anna & 0x7FFFFFFF) + " --work \"\"");
    EXPECT_TRUE(WaitFor([&] { return !device.HasTag(kWork, anna); }, 5));
    EXPECT_TRUE(device.HasTag(kHome, anna));
    device.Tool("contacts delete " + std::to_string(anna & 0x7FFFFFFF));
    EXPECT_TRUE(WaitFor([&] { return !HasName(device.List("VSDContact.bin"), "Anna"); }, 5));
    // Checked without a wait, so the contact's tags must be gone no later than the rewritten list
    // appears.
    EXPECT_FALSE(device.HasTag(kHome, anna));
    EXPECT_TRUE(device.HasTag(kHome, bert));

    // From a second process, through the contact store.
    const DWORD dora = AddContactHere(u"Dora", u"555");
    EXPECT_NE(dora, 0u);
    EXPECT_TRUE(WaitFor([&] { return HasName(device.List("VSDContact.bin"), "Dora"); }, 5));
}

TEST(SyncServiceContacts, BurstOfChangesIsWrittenOnce) {
    // At rate 1 the 1000 ms save delay is a real second. At the usual 20 it would be 50 ms, and a
    // short pause in the import could split the burst into several writes.
    ServiceDevice device("service-burst", 1, /*ruim=*/true);
    ASSERT_TRUE(device.ok()) << device.error();
    ASSERT_TRUE(device.Boot()) << device.output();
    ASSERT_TRUE(WaitFor([&] { return device.List("VSDContact.bin").has_value(); }));
    // Gives writes from the start time to finish, so they are not counted as part of the burst.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const fs::path cards = device.root() / "burst.vcf";
    {
        // The block closes the stream, which flushes the cards to disk before the tool reads them.
        std::ofstream out(cards);
        for (int i = 0; i < 500; ++i)
            out << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Person" << i << ";Burst\r\nFN:Burst Person" << i
                << "\r\nTEL;HOME:" << 1000 + i << "\r\nEND:VCARD\r\n";
    }
    // Must be created before the import, because inotify reports only events that follow the
    // watch.
    WriteCounter writes(device.Windows(), "VSDContact.bin");
    EXPECT_EQ(device.Tool("contacts import '" + cards.string() + "'"), "imported 500 contacts\n");
    EXPECT_TRUE(WaitFor(
        [&] { return device.List("VSDContact.bin") && device.List("VSDContact.bin")->size() == 500; }));
    // Longer than the save delay, so a second scheduled write would still be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(writes.Count(), 1);
}

TEST(SyncServiceSim, CardEntriesFollowTheCard) {
    ServiceDevice device("service-sim");
    ASSERT_TRUE(device.ok()) << device.error();
    device.Tool("sim add --name Office --number 0301");
    device.Tool("sim add --name Home --number 0302");
    device.Tool("sim add --name Taxi --number 0303");
    // A card entry's record id is its negated position on the card, here 2 and 3. As an unsigned
    // tag target, -2 becomes 4294967294.
    ASSERT_TRUE(device.StoreTags({{kSim, static_cast<uint32_t>(-2)}, {kSim, static_cast<uint32_t>(-3)}}));
    ASSERT_TRUE(device.Boot()) << device.output();
    ASSERT_TRUE(WaitFor(
        [&] { return device.List("VSDSIMInfor.bin") && device.List("VSDSIMInfor.bin")->size() == 3; }));
    const auto home = Record(device.List("VSDSIMInfor.bin"), -2);
    ASSERT_TRUE(home);
    EXPECT_EQ(ToUtf8(home->name), "Home");
    EXPECT_EQ(home->data.size(), 10u);        // "0302" with its terminator
    // The mask drops the low ten bits, which hold the data length: with 10 data bytes the whole
    // word is 0x240A.
    EXPECT_EQ(home->flags & 0xFC00, 0x2400);  // seen, SIM source

    // Added and deleted on the card: the record follows, the deleted entry's tag goes.
    device.Tool("sim add --name Pizza --number 0304 --index 9");
    EXPECT_TRUE(WaitFor([&] { return Record(device.List("VSDSIMInfor.bin"), -9).has_value(); }, 5));
    device.Tool("sim delete 2");
    EXPECT_TRUE(WaitFor([&] { return !Record(device.List("VSDSIMInfor.bin"), -2).has_value(); }, 5));
    EXPECT_FALSE(device.HasTag(kSim, static_cast<uint32_t>(-2)));
    EXPECT_TRUE(device.HasTag(kSim, static_cast<uint32_t>(-3)));

    // Removed: the records stay. Changed while out and inserted again: read afresh.
    device.Tool("sim remove");
    // Ten device seconds, well past the save delay, so a list emptied by the removal would have
    // reached the file by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Office, Taxi and Pizza: three at first, one added, one deleted.
    EXPECT_EQ(device.List("VSDSIMInfor.bin")->size(), 3u);
    // Deleted while the card is out, so only a fresh read after the insertion can reveal it.
    device.Tool("sim delete 3");
    device.Tool("sim insert");
    EXPECT_TRUE(WaitFor([&] { return !Record(device.List("VSDSIMInfor.bin"), -3).has_value(); }, 10));
    EXPECT_TRUE(WaitFor([&] { return !device.HasTag(kSim, static_cast<uint32_t>(-3)); }, 5));
    // The wait above only proves that Taxi is gone; this one also demands the other two, in this
    // order.
    EXPECT_TRUE(WaitFor(
        [&] {
            return Names(device.List("VSDSIMInfor.bin")) == std::vector<std::string>{"Office", "Pizza"};
        },
        5))
        << ::testing::PrintToString(Names(device.List("VSDSIMInfor.bin")));
}

// The handset's SIM software dies holding the phonebook's mutex: the service takes it over for its next card
// read and gives it back, so the phone's own phonebook is not locked out from then on.
TEST(SyncServiceSim, APhonebookMutexLeftByADeadHolderIsGivenBackAfterTheNextRead) {
    ServiceDevice device("service-sim-abandoned");
    ASSERT_TRUE(device.ok()) << device.error();
    device.Tool("sim add --name Office --number 0301");
    ASSERT_TRUE(device.Boot()) << device.output();
    ASSERT_TRUE(WaitFor([&] { return HasName(device.List("VSDSIMInfor.bin"), "Office"); }));
    const std::string helper = VSD_BINARY_DIR "/tests/sync_test_helper";
    const std::string name = "\"Quendar SIM Phonebook\"";
    {
        ChildProcess handset(helper, device.root());
        // ERROR_ALREADY_EXISTS proves that the service has already created the mutex, so both
        // processes share one object.
        ASSERT_EQ(handset.Call("create-mutex " + name + " 0"), std::to_string(ERROR_ALREADY_EXISTS));
        ASSERT_EQ(handset.Call("wait " + name + " 0"), std::to_string(WAIT_OBJECT_0));
        // Killed while owning the mutex, without a release, which leaves it abandoned.
        handset.Kill();
    }
    // The new entry makes the service read the card, and so take the abandoned mutex.
    device.Tool("sim add --name Pizza --number 0304 --index 9");
    EXPECT_TRUE(WaitFor([&] { return HasName(device.List("VSDSIMInfor.bin"), "Pizza"); }));
    ChildProcess phone(helper, device.root());
    ASSERT_EQ(phone.Call("open-mutex " + name), std::to_string(ERROR_SUCCESS));
    // A fresh process must get plain ownership: WAIT_TIMEOUT would mean the service still holds
    // the mutex, WAIT_ABANDONED that it was never properly released.
    EXPECT_EQ(phone.Call("wait " + name + " 5000"), std::to_string(WAIT_OBJECT_0));
}

TEST(SyncServiceSim, LockedCardIsReadOnceUnlocked) {
    ServiceDevice device("service-sim-locked");
    ASSERT_TRUE(device.ok()) << device.error();
    device.Tool("sim add --name Office --number 0301");
    device.Tool("sim config --delay 200");  // device milliseconds per read, as slow cards are
    device.Tool("sim lock");
    ASSERT_TRUE(device.Boot()) << device.output();
    // This is 30 device seconds, so the missing file below is not just a list that has yet to be
    // written.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(device.List("VSDSIMInfor.bin"));  // not ready: removed at start and not written
    device.Tool("sim unlock");
    EXPECT_TRUE(WaitFor([&] { return HasName(device.List("VSDSIMInfor.bin"), "Office"); }, 20));
}

TEST(SyncServiceSim, RuimDeviceReadsThroughTheCardDriver) {
    ServiceDevice device("service-ruim", 20, /*ruim=*/true);
    ASSERT_TRUE(device.ok()) << device.error();
    // The card's numbering starts at 5 here, so that positions and record ids differ.
    device.Tool("sim config --first 5 --last 20");
    device.Tool("sim add --name First --number 1 --index 5");
    device.Tool("sim add --name Last --number 2 --index 20");
    ASSERT_TRUE(device.Boot()) << device.output();
    EXPECT_TRUE(WaitFor(
        [&] { return device.List("VSDSIMInfor.bin") && device.List("VSDSIMInfor.bin")->size() == 2; }));
    EXPECT_TRUE(Record(device.List("VSDSIMInfor.bin"), -1));
    // Ids count from the card's first index: 20 - 5 + 1 = 16, hence -16, and index 5 becomes -1.
    // The delete below still names the card's own index, 20.
    EXPECT_TRUE(Record(device.List("VSDSIMInfor.bin"), -16));
    device.Tool("sim delete 20");
    EXPECT_TRUE(WaitFor([&] { return !Record(device.List("VSDSIMInfor.bin"), -16); }, 5));
}

TEST(SyncServicePrograms, StartMenuShortcutsBecomeProgramsAndTakeTheirTagsAlong) {
    ServiceDevice device("service-programs");
    ASSERT_TRUE(device.ok()) << device.error();
    // Only the test's programs: the device's own media player would take the first program id.
    fs::remove(device.Programs() / "Windows Media.lnk");
    ASSERT_TRUE(
        SHCreateShortcut(u"\\Windows\\Start Menu\\Programs\\Calendar.lnk", u"\\Windows\\calendar.exe"));
    ASSERT_TRUE(device.Boot()) << device.output();
    EXPECT_TRUE(WaitFor([&] { return HasName(device.List("VSDApp.bin"), "Calendar"); }));
    EXPECT_TRUE(Record(device.List("VSDApp.bin"), -4095));  // program ids count down from -4095
    // The installed programs (Settings, ...) are on the Start menu too: Calendar's id is the list's.
    uint32_t first_id = 0;
    // value_or returns the vector by value, so the loop owns what it walks, and a missing list
    // simply leaves first_id at 0 for the assertion below.
    for (const ListRecord& record : device.List("VSDApp.bin").value_or(std::vector<ListRecord>{}))
        if (record.name == u"Calendar")
            first_id = static_cast<uint32_t>(record.id);
    ASSERT_NE(first_id, 0u);
    // Trained only now because the id is not known until the service has listed the program.
    ASSERT_TRUE(device.StoreTags({{kProgram, first_id}}));
    EXPECT_FALSE(HasName(device.List("VSDApp.bin"), "Voice Speed Dial"));  // the dialer itself is no program

    // A shortcut added by another process and a text file put there by the tool.
    ASSERT_TRUE(
        SHCreateShortcut(u"\\Windows\\Start Menu\\Programs\\Games\\Solitaire.lnk", u"\\Windows\\sol.exe") ||
        (CreateDirectoryW(u"\\Windows\\Start Menu\\Programs\\Games", nullptr) &&
         SHCreateShortcut(u"\\Windows\\Start Menu\\Programs\\Games\\Solitaire.lnk", u"\\Windows\\sol.exe")));
    // Written through the host's file system; the temporary stream closes at the end of the
    // statement. Its record is expected without the extension, as with the shortcuts.
    std::ofstream(device.Programs() / "Readme.txt") << "notes";
    EXPECT_TRUE(WaitFor(
        [&] {
            return HasName(device.List("VSDApp.bin"), "Solitaire") &&
                   HasName(device.List("VSDApp.bin"), "Readme");
        },
        5));

    // Removed: the record and its tag go.
    ASSERT_TRUE(DeleteFileW(u"\\Windows\\Start Menu\\Programs\\Calendar.lnk"));
    EXPECT_TRUE(WaitFor([&] { return !HasName(device.List("VSDApp.bin"), "Calendar"); }, 5));
    EXPECT_FALSE(device.HasTag(kProgram, first_id));

    // The dialer's shortcut comes back at the next start.
    fs::remove(device.Programs() / "Voice Speed Dial.lnk");
    // A running service has to be stopped first, so that the start goes through the initialisation
    // again and restores the shortcut.
    device.Tool("services stop BrindleService");
    device.Tool("services start BrindleService");
    EXPECT_TRUE(WaitFor([&] { return fs::exists(device.Programs() / "Voice Speed Dial.lnk"); }));
}

TEST(SyncServiceHost, KilledHostLeavesWholeListsAndTheNextBootRepairsThem) {
    ServiceDevice device("service-kill", 20, /*ruim=*/true);
    ASSERT_TRUE(device.ok()) << device.error();
    ASSERT_TRUE(device.Boot()) << device.output();
    ASSERT_TRUE(WaitFor([&] { return device.List("VSDContact.bin").has_value(); }));
    const fs::path cards = device.root() / "many.vcf";
    {
        std::ofstream out(cards);
        for (int i = 0; i < 300; ++i)
            out << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Person" << i << ";Kill\r\nFN:Kill Person" << i
                << "\r\nEND:VCARD\r\n";
    }
    device.Tool("contacts import '" + cards.string() + "'");
    // Kill it as the list is due to be written (1 s after the last change).
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // The 40 ms before this are 800 device milliseconds, just short of the save delay. HostPid()
    // gives 0 when it cannot read the file, and the assertion matters because kill with pid 0
    // would signal the test's own process group.
    const long host = device.HostPid();
    ASSERT_GT(host, 0);
    // SIGKILL cannot be caught, so the service gets no chance to write its lists on the way out.
    ASSERT_EQ(kill(static_cast<pid_t>(host), SIGKILL), 0);
    EXPECT_TRUE(WaitFor([&] { return !device.Running(); }, 10));
    // List() rejects a file whose lengths do not match, so a half-written one fails here. Whether
    // the content is from before or after the import does not matter.
    for (const char* file : {"VSDContact.bin", "VSDApp.bin"})
        EXPECT_TRUE(device.List(file)) << file << " is damaged";
    ASSERT_TRUE(device.Boot()) << device.output();
    // The contacts themselves were imported before the kill, so the new service must bring the
    // list to all 300 whatever state it was left in.
    EXPECT_TRUE(WaitFor(
        [&] { return device.List("VSDContact.bin") && device.List("VSDContact.bin")->size() == 300; }));
}

TEST(SyncServiceHost, ServiceThatCrashesInInitLeavesTheHostUp) {
    ServiceDevice device("service-crash");
    ASSERT_TRUE(device.ok()) << device.error();
    const fs::path crasher = fs::path(VSD_BINARY_DIR) / "tests" / "CrashingService.dll";
    fs::copy_file(crasher, device.Windows() / "CrashingService.dll");
    // Registered before the boot, so the host tries to start it along with the sync service.
    // Prefix and index form the CRS0 in the listing below.
    ASSERT_TRUE(RegisterService({u"Crasher", u"CrashingService.dll", u"CRS", 0, 1, 1, 0}));
    ASSERT_TRUE(device.Boot()) << device.output();
    // A crash, or under the sanitizers the exit their handler makes of it.
    EXPECT_NE(
        device.Tool("services list").find("Crasher          CRS0: CrashingService.dll    order 1   failed: "),
        std::string::npos)
        << device.Tool("services list");
    EXPECT_EQ(ActivateService(u"Crasher", 0), nullptr);
    // Read straight after the failed activation, before another call can replace the error. A
    // failed start must be reported differently from the unknown name tried at the end.
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    EXPECT_TRUE(ServiceHostRunning());
    // The sync service shares the host process with the crashed one, so its window shows that the
    // host carried on.
    EXPECT_TRUE(device.Running());
    EXPECT_EQ(ActivateService(u"Nobody", 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

}  // namespace
}  // namespace vsd::testing
