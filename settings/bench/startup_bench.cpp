// Start-up of the settings program with 2000 contacts (the goal is under 300 ms on a phone in use): from
// starting KRMSetting.exe until its sheet is up on the contacts page and the page's list, holding all 2000
// rows, answers (the program has passed its start-up, made the sheet and the page and set the rows; the rows
// are drawn by the message loop's next turn).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "contracts/suite_names.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialogs.h"
#include "settings/settings_resources.h"
#include "settings/tests/settings_device.h"

namespace {

using vsd::settings::testing::SettingsDevice;

constexpr int kContacts = 2000;

HWND FindList(HWND top) {
    for (HWND child = GetWindow(top, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == IDC_CONTACT_LIST)
            return child;
        if (const HWND deeper = FindList(child))
            return deeper;
    }
    return nullptr;
}

// The device has started as a phone starts, so the sync service's window is there as on a phone in use (when
// it is not, the program starts the service and waits for its window, up to 1.2 s). One device per process:
// the benchmark's own window connection stays with the device it first spoke to.
void BM_StartUpToContactsPageWith2000Contacts(benchmark::State& state) {
    SettingsDevice device;
    device.ImportContacts(kContacts);
    device.Tool("boot");
    if (SettingsDevice::WaitForWindow(vsd::kServiceWindowClass, nullptr, 30000) == nullptr) {
        state.SkipWithError("the sync service did not start");
        return;
    }
    const UINT settings_message = RegisterWindowMessageW(vsd::kSettingsMessage);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const HWND sheet = device.Start();
        HWND list = nullptr;
        const bool shown =
            sheet != nullptr && SettingsDevice::WaitFor([&] {
                list = FindList(sheet);
                return list != nullptr && SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == kContacts;
            });
        const auto end = std::chrono::steady_clock::now();
        if (!shown) {
            state.SkipWithError("the contacts page did not come");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Closed through its registered message, as the control panel closes it.
        PostMessageW(HWND_BROADCAST, settings_message, vsd::kSettingsClose, 0);
        SettingsDevice::WaitFor([] { return FindWindowW(u"KRMSSetting", nullptr) == nullptr; });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
BENCHMARK(BM_StartUpToContactsPageWith2000Contacts)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
