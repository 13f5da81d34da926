#include <iostream>

#include "tools/vtag/commands.h"

namespace vsd::vtag {

int g_exit_status = 0;

void ReportError(const std::string& what, const std::string& reason) {
    std::cerr << "vtag: " << what << ": " << reason << '\n';
}

}  // namespace vsd::vtag
