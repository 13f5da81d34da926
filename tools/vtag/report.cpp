/*
 * Error output and exit status shared by the commands. Their callbacks run inside app.parse and
 * leave the outcome in g_exit_status, which ParseAndRun returns; a parse error bypasses it, giving
 * 0 for help and kExitBadInput otherwise.
 */
#include <iostream>

#include "tools/vtag/commands.h"

namespace vsd::vtag {

int g_exit_status = 0;

void ReportError(const std::string& what, const std::string& reason) {
    std::cerr << "vtag: " << what << ": " << reason << '\n';
}

int ParseAndRun(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (app.exit(e) == 0) {
            return 0;  // --help
        }
        const auto known =
            app.get_subcommands([&](const CLI::App* sub) { return sub->get_name() == argv[1]; });
        if (argc > 1 && argv[1][0] != '-' && known.empty()) {
            std::cerr << "vtag: " << argv[1] << " is not a command; see vtag --help\n";
        }
        return kExitBadInput;
    }
    return g_exit_status;
}

}  // namespace vsd::vtag
