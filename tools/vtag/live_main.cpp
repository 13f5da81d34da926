// vtag-live: the `vtag live` command as a program of its own, so that the audio stack, the registry and the
// speech controller are loaded only for it. vtag runs it for `vtag live ...`.

#include <CLI/CLI.hpp>

#include "tools/vtag/commands.h"

int main(int argc, char** argv) {
    CLI::App app{"vtag live: voice tags on the device's audio.", "vtag"};
    app.require_subcommand(1);
    vsd::vtag::AddLiveCommand(app);
    return vsd::vtag::ParseAndRun(app, argc, argv);
}
