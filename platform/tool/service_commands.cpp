// Device tool: booting the device and its services.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/handles.h"
#include "platform/core/text.h"
#include "platform/device/device_setup.h"
#include "platform/services/services.h"
#include "platform/shell/device_shell.h"
#include "platform/tool/commands.h"
#include "platform/window/window.h"

namespace vsd::tool {
namespace {

// These subcommands boot the device, shut it down, and list, start or stop its services. Callbacks
// check RequireDevice before touching anything, and set g_exit_status to 1 on failure. Boot brings
// up the window server, the shell and the service host in that order, stopping at the first that
// fails, and ends with the same listing that "services list" prints. The state text comes from
// Describe, given a state freshly read by ReadServiceState.
std::string Describe(const ServiceState& state) {
    char text[96];
    switch (state.kind) {
        case ServiceState::kRunning:
            // The status is padded to eight hex digits, so 5 prints as 0x00000005. This text has a
            // bounded length and fits the buffer.
            std::snprintf(text, sizeof text, "running (pid %ld, status 0x%08X)", state.pid,
                          static_cast<unsigned>(state.status));
            return text;
        case ServiceState::kFailed:
            // Joined as a string rather than through the buffer, so a detail of any length is kept
            // whole.
            return "failed: " + state.detail;
        case ServiceState::kStopped:
            break;
    }
    return "stopped";
}

// The closing line about the host is printed even when no services are registered.
void ListServices() {
    const auto services = ListRegisteredServices();
    if (services.empty())
        std::printf("no services are registered\n");
    for (const auto& service : services) {
        // Prefix and index are joined to form the device name: prefix COM and index 1 print as
        // COM1:. The state is read as its row is printed, so rows may reflect slightly different
        // moments.
        std::printf("%-16s %s%u: %-22s order %-3u %s\n", ToUtf8(service.name).c_str(),
                    ToUtf8(service.prefix).c_str(), static_cast<unsigned>(service.index),
                    ToUtf8(service.dll).c_str(), static_cast<unsigned>(service.order),
                    Describe(ReadServiceState(service.name)).c_str());
    }
    std::printf("service host: %s\n", ServiceHostRunning() ? "running" : "not running");
}

// Returns false after naming the step that failed. Steps that already succeeded are not undone, so
// what they started is left as it is.
bool Boot() {
    // The window server with its desktop comes up with the first window call.
    if (GetDesktopWindow() == nullptr) {
        std::cerr << "vsd-device: boot: the window server did not start\n";
        return false;
    }
    if (!EnsureShellRunning()) {
        std::cerr << "vsd-device: boot: the shell did not start: " << DescribeError(GetLastError())
                  << " (a device created before the shell existed: `create --force`)\n";
        return false;
    }
    if (!StartServiceHost()) {
        std::cerr << "vsd-device: boot: the service host did not start: " << DescribeError(GetLastError())
                  << '\n';
        return false;
    }
    ListServices();
    return true;
}

}  // namespace

void AddServiceCommands(CLI::App& app) {
    // The condition groups as (RequireDevice() && Boot()), so booting is not attempted without a
    // device, and either failure gives 1.
    app.add_subcommand("boot", "start the device as the phone starts: window server, desktop, service host")
        ->callback([] { g_exit_status = RequireDevice() && Boot() ? 0 : 1; });

    app.add_subcommand("shutdown",
                       "switch the device off: stop every service, the service host and the shell")
        ->callback([] {
            if (!RequireDevice()) {
                g_exit_status = 1;
                return;
            }
            // A failure here does not return: the shell is still told to end, and the exit status
            // stays 1 even if that succeeds.
            if (!ShutDownServiceHost()) {
                std::cerr << "vsd-device: shutdown: " << DescribeError(GetLastError()) << '\n';
                g_exit_status = 1;
            }
            if (!ShutDownShell()) {
                std::cerr << "vsd-device: shutdown: the shell did not end\n";
                g_exit_status = 1;
            }
        });

    auto* services = app.add_subcommand("services", "the services of the device's service host");
    services->require_subcommand(1);
    services->add_subcommand("list", "registered services and their state")->callback([] {
        if (!RequireDevice()) {
            g_exit_status = 1;
            return;
        }
        ListServices();
    });
    // Start and stop have separate strings, each kept alive by its callback's shared pointer until
    // parsing runs it.
    auto name = std::make_shared<std::string>();
    auto* start = services->add_subcommand("start", "start a service (ActivateService)");
    start->add_option("name", *name, "the service's registry name")->required();
    start->callback([name] {
        if (!RequireDevice()) {
            g_exit_status = 1;
            return;
        }
        // The converted name is a temporary that lasts until the end of this statement, long
        // enough for the call. Null means failure, with the reason in GetLastError.
        HANDLE service = ActivateService(FromUtf8(*name).c_str(), 0);
        if (service == nullptr) {
            std::cerr << "vsd-device: services start " << *name << ": " << DescribeError(GetLastError())
                      << '\n';
            g_exit_status = 1;
            return;
        }
        // The handle belongs to this process and is not needed for the report, which looks the
        // state up by name.
        CloseHandle(service);
        // Prints the state read back after activation rather than assuming the service runs, so
        // the line can also say stopped or failed.
        std::printf("%s %s\n", name->c_str(), Describe(ReadServiceState(FromUtf8(*name))).c_str());
    });
    auto* stop = services->add_subcommand("stop", "stop a service (its xxx_Deinit)");
    stop->add_option("name", *name, "the service's registry name")->required();
    stop->callback([name] {
        if (!RequireDevice()) {
            g_exit_status = 1;
            return;
        }
        // The error is reported and the callback returns, so "stopped" is printed only when
        // StopService reported success.
        if (!StopService(FromUtf8(*name))) {
            std::cerr << "vsd-device: services stop " << *name << ": " << DescribeError(GetLastError())
                      << '\n';
            g_exit_status = 1;
            return;
        }
        std::printf("%s stopped\n", name->c_str());
    });
}

}  // namespace vsd::tool
