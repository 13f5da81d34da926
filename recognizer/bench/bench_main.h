#pragma once
// main() of the recognizer's benchmarks: the processor they ran on, read from /proc/cpuinfo, goes into the
// report's context beside the library's own (cores, caches, load average).

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <utility>

namespace vsd::bench {

// "model name" of the first processor in /proc/cpuinfo, or "unknown".
inline std::string CpuName() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "unknown";
}

// The vector extensions of that processor the recognizer's kernels use.
inline std::string CpuVectorFeatures() {
    const std::pair<const char*, bool> features[] = {
        {"avx2", __builtin_cpu_supports("avx2")},
        {"avx512f", __builtin_cpu_supports("avx512f")},
        {"avx512bw", __builtin_cpu_supports("avx512bw")},
        {"avx512vl", __builtin_cpu_supports("avx512vl")},
        {"avx512vnni", __builtin_cpu_supports("avx512vnni")},
    };
    std::string names;
    for (const auto& [name, present] : features) {
        if (present)
            names += names.empty() ? name : std::string(" ") + name;
    }
    return names.empty() ? "none" : names;
}

inline int Main(int argc, char** argv) {
    benchmark::AddCustomContext("cpu_model", CpuName());
    benchmark::AddCustomContext("cpu_vector_features", CpuVectorFeatures());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vsd::bench

#define VSD_BENCHMARK_MAIN()                 \
    int main(int argc, char** argv) {        \
        return vsd::bench::Main(argc, argv); \
    }
