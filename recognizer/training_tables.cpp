#include "recognizer/training_tables.h"

#include <cmath>

namespace vsd {
namespace {

// Floor of a positive real computed in long double; none of the formulas lands within rounding error of
// an integer except where the value is exactly representable (ln 1, exp 0, a weight ratio of 1).
std::int32_t FloorToInt(long double v) {
    return static_cast<std::int32_t>(std::floor(v));
}

TrainingTables Generate() {
    TrainingTables t{};
    t.ln[0] = 8192;
    for (int v = 1; v < 256; ++v) {
        t.ln[v] = FloorToInt(8192.0L * std::log(static_cast<long double>(v)));
    }
    for (int q = 0; q < static_cast<int>(t.weight.size()); ++q) {
        t.weight[q] = FloorToInt(16384.0L * std::exp(-static_cast<long double>(q) / 128.0L));
    }
    t.mean_adapt[0] = 0;
    for (int n = 1; n < static_cast<int>(t.mean_adapt.size()); ++n) {
        t.mean_adapt[n] = FloorToInt(1024.0L * std::pow(static_cast<long double>(n) / 150.0L, 0.25L));
    }
    t.variance_adapt[0] = 0;
    for (int n = 1; n < static_cast<int>(t.variance_adapt.size()); ++n) {
        t.variance_adapt[n] = FloorToInt(1024.0L * std::pow(static_cast<long double>(n) / 250.0L, 0.25L));
    }
    return t;
}

}  // namespace

const TrainingTables& GetTrainingTables() {
    static const TrainingTables tables = Generate();
    return tables;
}

}  // namespace vsd
