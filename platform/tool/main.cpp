#include <CLI/CLI.hpp>

#include "platform/tool/commands.h"

namespace vsd::tool {
int g_exit_status = 0;
}

int main(int argc, char** argv) {
    CLI::App app{"vsd-device: create a device, install the suite and drive it as a person drives a phone.\n"
                 "The device is the directory named by VSD_DEVICE."};
    app.require_subcommand(1);
    CLI11_PARSE(app, argc, argv);
    return vsd::tool::g_exit_status;
}
