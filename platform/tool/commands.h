// Command groups of the device tool; each area of the device contributes one.
#pragma once

#include <CLI/CLI.hpp>

namespace vsd::tool {

// Each Add* function registers its subcommands; a subcommand's callback sets the exit status.
extern int g_exit_status;

}  // namespace vsd::tool
