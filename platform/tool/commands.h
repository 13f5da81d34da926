// Command groups of the device tool; each area of the device contributes one.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "platform/core/types.h"

namespace vsd::tool {

// Each Add* function registers its subcommands; a subcommand's callback sets the exit status.
extern int g_exit_status;

// A last-error code as a person reads it: "file not found (error 2)".
std::string DescribeError(DWORD error);
// For a registry result that means its file is damaged or unusable: which file, what is wrong and what to do;
// else empty.
std::string RegistryFileProblem(LONG error);

// create, info, ls, cat, put, get, rm, mkdir.
void AddDeviceCommands(CLI::App& app);

// mic say/clear/status, speaker list/last, audio config/devices.
void AddAudioCommands(CLI::App& app);

// reg query/set/list/delete.
void AddRegistryCommands(CLI::App& app);

// windows [--all], run PROGRAM [ARGS], stop-server.
void AddWindowCommands(CLI::App& app);

// screen shot/live, key, tap, hold, type.
void AddScreenCommands(CLI::App& app);

// install [--from DIR].
void AddInstallCommands(CLI::App& app);
// Installs the suite's libraries from `from` (empty: ../lib beside the tool) into the device; false with a
// message on failure.
bool InstallSuite(const std::string& from);

// contacts list/add/change/delete/sim/import.
void AddContactsCommands(CLI::App& app);

// sim add/change/delete/list/lock/unlock/remove/insert/config, ...
void AddSimCommands(CLI::App& app);

// boot, services list/start/stop.
void AddServiceCommands(CLI::App& app);

// phone log/state/call/hangup.
void AddPhoneCommands(CLI::App& app);
// power off/on/state.
void AddPowerCommands(CLI::App& app);
// A key pressed while the device is not on wakes it (and says so); true when it did.
bool WakeOnKey();

// card insert/remove/status.
void AddCardCommands(CLI::App& app);

}  // namespace vsd::tool
