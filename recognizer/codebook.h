#pragma once
// The feature codebook: 256 single-Gaussian states trained from real speech, with a statistics table (mean
// and second moment per entry and dimension, in the scaled feature domain) that template training uses to
// smooth training frames. The data is compiled in from recognizer/data/codebook.bin; its format
// (little-endian, 37376 bytes):
//   256 entries x 50 bytes: count byte 1, gconst (uint8), 24 x (mean int8, precision uint8);
//   256 entries x 24 dimensions x (mean int16, second moment uint16).
// Until that file exists the build uses a deterministic placeholder derived from the background components
// (CodebookIsPlaceholder() tells which).

#include <cstddef>
#include <cstdint>

#include "recognizer/types.h"

namespace vsd {

inline constexpr int kCodebookEntries = 256;
inline constexpr int kCodebookStateBytes = kCodebookEntries * kSingleStateBytes;                      // 12800
inline constexpr int kCodebookFileBytes = kCodebookStateBytes + kCodebookEntries * kFeatureDims * 4;  // 37376

struct CodebookMoment {
    std::int16_t mean;
    std::uint16_t second_moment;
};

// State bytes of entry k (0..255), 50 bytes each, usable with StateScore.
const std::uint8_t* CodebookState(int k);
// Statistics of entry k in dimension dim.
CodebookMoment CodebookStatistic(int k, int dim);
bool CodebookIsPlaceholder();

// Replaces the codebook of this process with the bytes of a codebook file (kCodebookFileBytes of them, the
// format above); false, and nothing changes, when size or count bytes do not fit. Meant for measuring other
// codebooks (vtag evaluate): call it only while no training runs, never in the engine.
bool UseCodebookFile(const std::uint8_t* bytes, std::size_t size);
// Returns to the compiled-in codebook.
void UseBuiltInCodebook();

}  // namespace vsd
