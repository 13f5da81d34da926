#include <CLI/CLI.hpp>

#include <iostream>

#include "tools/vtag/commands.h"

namespace vsd::vtag {
int g_exit_status = 0;

void ReportError(const std::string& what, const std::string& reason) {
    std::cerr << "vtag: " << what << ": " << reason << '\n';
}
}  // namespace vsd::vtag

int main(int argc, char** argv) {
    CLI::App app{"vtag: the voice tag recognizer on PCM files (8000 Hz, 16-bit, mono WAV)."};
    app.require_subcommand(1);
    vsd::vtag::AddFeaturesCommand(app);
    vsd::vtag::AddTagCommands(app);
    vsd::vtag::AddPadCommand(app);
    vsd::vtag::AddEvaluateCommand(app);
    vsd::vtag::AddLiveCommand(app);
    CLI11_PARSE(app, argc, argv);
    return vsd::vtag::g_exit_status;
}
