// The sync service on a booted device: the initial synchronisation of 2000 contacts, 250 SIM entries and 100
// programs (from the service's start with no delay to the three lists written), and one contact renamed by
// the device tool until the contact list file holds the new name (the service's 1000 ms save timer
// included). The device's clock runs at the host's pace.
#include <benchmark/benchmark.h>

#include <fstream>

#include "platform/services/services.h"
#include "platform/shell/shell.h"
#include "service/tests/service_device.h"

namespace vsd {
namespace {

using vsd::testing::Clock;
using vsd::testing::ServiceDevice;
using vsd::testing::WaitFor;

constexpr int kContacts = 2000, kSimEntries = 250, kPrograms = 100;

// A RUIM device (all three lists kept) with the contacts, the SIM entries and the programs.
void Fill(ServiceDevice& device) {
    const auto cards = device.root() / "contacts.vcf";
    {
        std::ofstream out(cards);
        for (int i = 0; i < kContacts; ++i)
            out << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Person" << i << ";Bench\r\nFN:Bench Person" << i
                << "\r\nTEL;HOME:" << 100000 + i << "\r\nEND:VCARD\r\n";
    }
    device.Tool("contacts import '" + cards.string() + "'");
    device.Tool("sim add --name Entry --number 0301 --count " + std::to_string(kSimEntries));
    for (int i = 0; i < kPrograms; ++i) {
        const auto name =
            u"\\Windows\\Start Menu\\Programs\\Program " + vsd::FromUtf8(std::to_string(i)) + u".lnk";
        SHCreateShortcut(name.c_str(), u"\\Windows\\program.exe");
    }
}

bool Complete(const ServiceDevice& device) {
    const auto contacts = device.List("VSDContact.bin"), sim = device.List("VSDSIMInfor.bin"),
               programs = device.List("VSDApp.bin");
    return contacts && contacts->size() == kContacts && sim && sim->size() == kSimEntries && programs &&
           programs->size() == kPrograms;
}

void BM_InitialSynchronisation(benchmark::State& state) {
    for (auto _ : state) {
        ServiceDevice device("service-bench", 1, /*ruim=*/true);
        Fill(device);
        std::thread boot([&] { device.Tool("boot"); });
        WaitFor([] { return vsd::ReadServiceState(u"BrindleService").kind == vsd::ServiceState::kRunning; },
                60);
        const auto start = Clock::now();
        if (!WaitFor([&] { return Complete(device); }, 60))
            state.SkipWithError("the lists were not written");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        boot.join();
    }
}
BENCHMARK(BM_InitialSynchronisation)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ContactChangeToFile(benchmark::State& state) {
    ServiceDevice device("service-bench-change", 1, /*ruim=*/true);
    Fill(device);
    device.Boot(60);
    WaitFor([&] { return Complete(device); }, 60);
    int round = 0;
    for (auto _ : state) {
        const std::string name = "Renamed " + std::to_string(++round);
        const auto start = Clock::now();
        device.Tool("contacts change 1 --file-as '" + name + "'");
        bool found = false;
        while (!found && Clock::now() - start < std::chrono::seconds(10)) {
            for (const auto& entry : vsd::testing::Names(device.List("VSDContact.bin")))
                found = found || entry == name;
        }
        if (!found)
            state.SkipWithError("the change did not reach the file");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_ContactChangeToFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsd

BENCHMARK_MAIN();
