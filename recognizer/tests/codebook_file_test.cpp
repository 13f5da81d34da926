// The committed feature codebook: its layout, the consistency of its statistics with its states, and that
// the recognizer embeds exactly this file.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "recognizer/codebook.h"
#include "recognizer/feature_dims.h"
#include "recognizer/training_tables.h"

namespace vsd {
namespace {

// When the file can't be opened the stream yields no characters, so the result is an empty vector.
// Each test therefore asserts the size before it indexes into the bytes.
std::vector<std::uint8_t> CodebookFile() {
    std::ifstream in(VSD_SOURCE_DIR "/recognizer/data/codebook.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A view of one state inside the loaded file; it owns nothing, so the byte vector must outlive it.
// Byte 0 is the component count and byte 1 the gconst, then each dimension has a pair: dimension 0
// uses bytes 2 and 3, dimension 5 uses bytes 12 and 13. The mean byte is signed, the precision
// byte unsigned.
struct FileEntry {
    const std::uint8_t* state;
    std::int32_t Mean(int j) const { return static_cast<std::int8_t>(state[2 + 2 * j]); }
    std::int32_t Precision(int j) const { return state[3 + 2 * j]; }
};

// The moments follow the block of states, four little-endian bytes per dimension, with the
// dimensions of one entry side by side. Entry 1, dimension 2 starts 4 * (kFeatureDims + 2) bytes
// into that block. The mean is cast to a signed 16-bit value so that 0xFFFF reads as -1, while the
// second moment stays unsigned.
CodebookMoment FileMoment(const std::vector<std::uint8_t>& file, int k, int j) {
    const std::uint8_t* e = file.data() + kCodebookStateBytes + 4 * (k * kFeatureDims + j);
    return {static_cast<std::int16_t>(e[0] | (e[1] << 8)), static_cast<std::uint16_t>(e[2] | (e[3] << 8))};
}

TEST(CodebookFile, HasTheFixedSizeAndOneComponentPerEntry) {
    const std::vector<std::uint8_t> file = CodebookFile();
    ASSERT_EQ(file.size(), 37376u);
    for (int k = 0; k < kCodebookEntries; ++k) {
        EXPECT_EQ(file[k * kSingleStateBytes], 1) << "entry " << k;
    }
}

// Statistics mean = state mean; precision = numerator / (second moment - mean^2), clamped to 1..255;
// gconst = min(255, (G0 - sum of LN[precision]) >> 13). Exactly, for every entry and dimension.
TEST(CodebookFile, StatisticsAreThoseBehindEveryState) {
    const std::vector<std::uint8_t> file = CodebookFile();
    ASSERT_EQ(file.size(), 37376u);
    const TrainingTables& tables = GetTrainingTables();
    for (int k = 0; k < kCodebookEntries; ++k) {
        const FileEntry entry{file.data() + k * kSingleStateBytes};
        std::int64_t log_sum = 0;
        for (int j = 0; j < kFeatureDims; ++j) {
            const CodebookMoment m = FileMoment(file, k, j);
            ASSERT_EQ(m.mean, entry.Mean(j)) << "entry " << k << " dim " << j;
            // The variance is worked out in 64 bits. Where it comes to 0 or less, the divisor
            // below becomes 1, which avoids a division by zero; the quotient is then clamped to
            // 1..255.
            const std::int64_t variance = std::int64_t{m.second_moment} - std::int64_t{m.mean} * m.mean;
            const std::int64_t precision = std::clamp<std::int64_t>(
                kPrecisionNumerator[j] / std::max<std::int64_t>(variance, 1), 1, 255);
            ASSERT_EQ(entry.Precision(j), precision) << "entry " << k << " dim " << j;
            log_sum += tables.ln[entry.Precision(j)];
        }
        // The shift divides by 8192, rounding down: a difference of 2457600 gives 300, which is
        // stored as 255.
        EXPECT_EQ(file[k * kSingleStateBytes + 1],
                  std::min<std::int64_t>(255, (kGconstOffsetQ13 - log_sum) >> 13))
            << "entry " << k;
    }
}

// A trained codebook spreads over the feature space: no two entries are the same state.
TEST(CodebookFile, EntriesAreDistinct) {
    const std::vector<std::uint8_t> file = CodebookFile();
    ASSERT_EQ(file.size(), 37376u);
    std::vector<std::vector<std::uint8_t>> states;
    for (int k = 0; k < kCodebookEntries; ++k) {
        states.emplace_back(file.begin() + k * kSingleStateBytes, file.begin() + (k + 1) * kSingleStateBytes);
    }
    // Sorting brings equal states next to each other, so one pass over neighbours finds a
    // duplicate anywhere in the codebook.
    std::sort(states.begin(), states.end());
    EXPECT_EQ(std::adjacent_find(states.begin(), states.end()), states.end());
}

TEST(CodebookFile, IsTheCodebookTheRecognizerUses) {
    const std::vector<std::uint8_t> file = CodebookFile();
    ASSERT_EQ(file.size(), 37376u);
    ASSERT_FALSE(CodebookIsPlaceholder());
    for (int k = 0; k < kCodebookEntries; ++k) {
        ASSERT_TRUE(std::equal(file.begin() + k * kSingleStateBytes,
                               file.begin() + (k + 1) * kSingleStateBytes, CodebookState(k)))
            << "entry " << k;
        for (int j = 0; j < kFeatureDims; ++j) {
            const CodebookMoment want = FileMoment(file, k, j);
            const CodebookMoment got = CodebookStatistic(k, j);
            ASSERT_EQ(got.mean, want.mean) << "entry " << k << " dim " << j;
            ASSERT_EQ(got.second_moment, want.second_moment) << "entry " << k << " dim " << j;
        }
    }
}

}  // namespace
}  // namespace vsd
