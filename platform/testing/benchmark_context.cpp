// Linked into every benchmark: the header of each run names the processor it ran on (read from
// /proc/cpuinfo when the run starts), beside the caches Google Benchmark lists itself, so that figures are
// never compared across machines by mistake.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

std::string ProcessorName() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            if (const auto colon = line.find(':'); colon != std::string::npos)
                return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "unknown";
}

const bool kNamed = [] {
    benchmark::AddCustomContext("cpu", ProcessorName());
    return true;
}();

}  // namespace
