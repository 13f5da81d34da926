#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/vtag/commands.h"

namespace vsd::vtag {
namespace {

// Replaces this process with the vtag-live program that sits beside it, with the same arguments; returns
// only when that fails.
int RunLive(char** argv) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        ReportError("live", std::string("cannot find this program: ") + std::strerror(errno));
        return kExitBadInput;
    }
    std::string path(self, static_cast<std::size_t>(length));
    path.replace(path.rfind('/') + 1, std::string::npos, "vtag-live");
    char name[] = "vtag-live";
    argv[0] = name;
    ::execv(path.c_str(), argv);
    ReportError("live", "cannot run " + path + ": " + std::strerror(errno));
    return kExitBadInput;
}

}  // namespace
}  // namespace vsd::vtag

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "live")
        return vsd::vtag::RunLive(argv);
    CLI::App app{"vtag: the voice tag recognizer on PCM files (8000 Hz, 16-bit, mono WAV)."};
    app.require_subcommand(1);
    vsd::vtag::AddFeaturesCommand(app);
    vsd::vtag::AddTagCommands(app);
    vsd::vtag::AddPadCommand(app);
    vsd::vtag::AddEvaluateCommand(app);
    app.add_subcommand("live", vsd::vtag::kLiveDescription);  // listed for --help; run by RunLive
    return vsd::vtag::ParseAndRun(app, argc, argv);
}
