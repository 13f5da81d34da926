#include "recognizer/codebook.h"

#include <algorithm>
#include <array>

#include "recognizer/background_models.h"
#include "recognizer/feature_dims.h"

namespace vsd {
namespace codebook_data {
extern const bool kPresent;
extern const std::uint8_t kBytes[];
}  // namespace codebook_data

namespace {

struct Codebook {
    std::array<std::uint8_t, kCodebookStateBytes> states{};
    std::array<CodebookMoment, kCodebookEntries * kFeatureDims> moments{};
};

Codebook FromFileBytes(const std::uint8_t* bytes) {
    Codebook book;
    std::copy(bytes, bytes + kCodebookStateBytes, book.states.begin());
    const std::uint8_t* table = bytes + kCodebookStateBytes;
    for (std::size_t i = 0; i < book.moments.size(); ++i) {
        const std::uint8_t* e = table + 4 * i;
        book.moments[i].mean = static_cast<std::int16_t>(static_cast<std::uint16_t>(e[0] | (e[1] << 8)));
        book.moments[i].secondMoment = static_cast<std::uint16_t>(e[2] | (e[3] << 8));
    }
    return book;
}

// Stand-in until the trained codebook is committed: entry k copies background component k mod 11 with its
// means moved by a small per-entry offset; the statistics follow from mean and precision.
Codebook Placeholder() {
    Codebook book;
    for (int k = 0; k < kCodebookEntries; ++k) {
        const auto component = BackgroundComponent(k % kBackgroundComponents);
        const int offset = (k / kBackgroundComponents) % 5 * 4 - 8;
        std::uint8_t* state = book.states.data() + k * kSingleStateBytes;
        state[0] = 1;
        state[1] = component[0];
        for (int j = 0; j < kFeatureDims; ++j) {
            const int mean = std::clamp(static_cast<std::int8_t>(component[1 + 2 * j]) + offset, -128, 127);
            const int precision = component[2 + 2 * j];
            state[2 + 2 * j] = static_cast<std::uint8_t>(mean & 0xFF);
            state[3 + 2 * j] = static_cast<std::uint8_t>(precision);
            const int variance = kPrecisionNumerator[j] / precision;
            book.moments[k * kFeatureDims + j] = {
                static_cast<std::int16_t>(mean),
                static_cast<std::uint16_t>(std::min(mean * mean + variance, 65535))};
        }
    }
    return book;
}

const Codebook& Book() {
    static const Codebook book =
        codebook_data::kPresent ? FromFileBytes(codebook_data::kBytes) : Placeholder();
    return book;
}

}  // namespace

const std::uint8_t* CodebookState(int k) {
    return Book().states.data() + k * kSingleStateBytes;
}
CodebookMoment CodebookStatistic(int k, int dim) {
    return Book().moments[k * kFeatureDims + dim];
}
bool CodebookIsPlaceholder() {
    return !codebook_data::kPresent;
}

}  // namespace vsd
