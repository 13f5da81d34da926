// What a device file call costs: resolving a path, opening and closing a file (with the device lock and the
// share-mode markers), reading it, and listing a folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/device/device_setup.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"
#include "platform/testing/child_process.h"

namespace {

// One device for the whole run, with a folder of 100 files.
class BenchDevice {
  public:
    // Builds the folder the benchmarks work on. The root is set for the process before the first
    // file call, because the device paths below are resolved against it.
    BenchDevice() {
        std::string error;
        vsd::CreateDevice(device_.root(), false, &error);
        vsd::SetDeviceRootForProcess(device_.root());
        CreateDirectoryW(u"\\Windows\\Start Menu\\Programs\\Tools", nullptr);
        for (int i = 0; i < 100; ++i) {
            // Names run from "Program 0.lnk" to "Program 99.lnk", so the files the benchmarks ask
            // for, 7 and 99, are among them.
            const vsd::WString name = u"\\Windows\\Start Menu\\Programs\\Tools\\Program " +
                                      vsd::FromUtf8(std::to_string(i)) + u".lnk";
            const HANDLE file =
                CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            // The 26 bytes are the whole text without its terminator.
            WriteFile(file, "#21#\"\\Windows\\Quillon.exe\"", 26, &written, nullptr);
            CloseHandle(file);
        }
    }
    // A destructor body runs before the members are destroyed, so the process stops using this
    // root while device_ still exists.
    ~BenchDevice() { vsd::SetDeviceRootForProcess({}); }

  private:
    vsd::testing::TempDevice device_;
};

// Built on the first call and kept until the program exits. Each benchmark calls it ahead of its
// timing loop, so setting up the 100 files is not counted.
BenchDevice& Device() {
    static BenchDevice device;
    return device;
}

// Five components, each present under its exact spelling, so each is settled by one status call
// and no folder is listed.
void BM_ResolveExactCase(benchmark::State& state) {
    Device();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            vsd::ResolveDevicePath(u"\\Windows\\Start Menu\\Programs\\Tools\\Program 99.lnk"));
    }
}
BENCHMARK(BM_ResolveExactCase);

// Every component in other letters: each one scans its folder.
void BM_ResolveOtherCase(benchmark::State& state) {
    Device();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            vsd::ResolveDevicePath(u"\\WINDOWS\\start menu\\PROGRAMS\\tools\\program 99.LNK"));
    }
}
BENCHMARK(BM_ResolveOtherCase);

// The buffer is larger than the 26 bytes of a file, so one read takes all of it.
void BM_OpenReadClose(benchmark::State& state) {
    Device();
    char buffer[64];
    for (auto _ : state) {
        const HANDLE file = CreateFileW(u"\\Windows\\Start Menu\\Programs\\Tools\\Program 7.lnk",
                                        GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD got = 0;
        ReadFile(file, buffer, sizeof buffer, &got, nullptr);
        CloseHandle(file);
    }
}
BENCHMARK(BM_OpenReadClose);

void BM_ListFolderOf100(benchmark::State& state) {
    Device();
    for (auto _ : state) {
        WIN32_FIND_DATAW data;
        const HANDLE search = FindFirstFileW(u"\\Windows\\Start Menu\\Programs\\Tools\\*.lnk", &data);
        // FindFirstFileW has already delivered the first match, so counting starts at 1 and ends
        // at 100.
        int found = 1;
        while (FindNextFileW(search, &data))
            ++found;
        FindClose(search);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ListFolderOf100);

void BM_FileAttributes(benchmark::State& state) {
    Device();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            GetFileAttributesW(u"\\Windows\\Start Menu\\Programs\\Tools\\Program 7.lnk"));
    }
}
BENCHMARK(BM_FileAttributes);

}  // namespace

BENCHMARK_MAIN();
