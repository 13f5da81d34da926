// Subcommands of the recognizer tool `vtag`; each lives in its own <name>_command.cpp and registers itself
// from main.cpp. `vtag live` is the program vtag-live (live_main.cpp) beside vtag, which runs it: the file
// commands then load no audio stack, registry or speech controller.
#pragma once

#include <CLI/CLI.hpp>

namespace vsd::vtag {

// Exit status of the run; a subcommand's callback sets it (0 success, 2 bad input file).
extern int g_exit_status;
inline constexpr int kExitBadInput = 2;

// Prints "vtag: <what>: <reason>" on standard error.
void ReportError(const std::string& what, const std::string& reason);

// Parses the command line and runs the chosen command: its exit status, 0 for --help, and kExitBadInput for
// any argument error (an unknown command is named).
int ParseAndRun(CLI::App& app, int argc, char** argv);

void AddFeaturesCommand(CLI::App& app);
void AddTagCommands(CLI::App& app);  // train, recognize, list, delete, enable, play
void AddPadCommand(CLI::App& app);
void AddEvaluateCommand(CLI::App& app);
void AddLiveCommand(CLI::App& app);  // train, recognize, play on the device's audio (vtag-live)
inline constexpr const char* kLiveDescription =
    "Train, recognize and play voice tags through the speech controller on the audio of the device named by "
    "VSD_DEVICE, with the engine's settings from its registry. The device's audio is its virtual microphone "
    "and speaker (queue utterances with --say FILE, any audio file) or the host's sound card.";

}  // namespace vsd::vtag
