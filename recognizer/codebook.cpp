/*
 * Keeps the active codebook behind one atomic pointer and lets a caller swap it at run time. The
 * accessors go through Book(), which loads that pointer on each call and so reaches either the
 * static built-in book or the heap copy owned by Replacement(). Both switching functions publish
 * the new pointer before the old copy is freed, so later lookups cannot land in it. A pointer
 * obtained earlier from CodebookState does not follow a switch and dies with the replacement it
 * points into.
 */
#include "recognizer/codebook.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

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
        // Joining the bytes as an unsigned 16-bit value before the signed cast restores negative
        // means: 0xFE 0xFF gives 65534, then -2.
        book.moments[i].mean = static_cast<std::int16_t>(static_cast<std::uint16_t>(e[0] | (e[1] << 8)));
        book.moments[i].second_moment = static_cast<std::uint16_t>(e[2] | (e[3] << 8));
    }
    return book;
}

// Stand-in until the trained codebook is committed: entry k copies background component k mod 11 with its
// means moved by a small per-entry offset; the statistics follow from mean and precision.
Codebook Placeholder() {
    Codebook book;
    for (int k = 0; k < kCodebookEntries; ++k) {
        const auto component = BackgroundComponent(k % kBackgroundComponents);
        // The offset takes -8, -4, 0, 4, 8 in turn, one step per full round of components: with 11
        // components, entry 37 uses component 4 and offset 3 * 4 - 8 = 4.
        const int offset = (k / kBackgroundComponents) % 5 * 4 - 8;
        std::uint8_t* state = book.states.data() + k * kSingleStateBytes;
        state[0] = 1;
        state[1] = component[0];
        for (int j = 0; j < kFeatureDims; ++j) {
            const int mean = std::clamp(static_cast<std::int8_t>(component[1 + 2 * j]) + offset, -128, 127);
            const int precision = component[2 + 2 * j];
            state[2 + 2 * j] = static_cast<std::uint8_t>(mean & 0xFF);
            state[3 + 2 * j] = static_cast<std::uint8_t>(precision);
            // The precision byte must not be zero. In dimension 0 a precision of 64 gives variance
            // 1024, so a mean of -10 stores 100 + 1024 = 1124; larger sums stop at 65535 to fit
            // the field.
            const int variance = kPrecisionNumerator[j] / precision;
            book.moments[k * kFeatureDims + j] = {
                static_cast<std::int16_t>(mean),
                static_cast<std::uint16_t>(std::min(mean * mean + variance, 65535))};
        }
    }
    return book;
}

const Codebook& BuiltIn() {
    static const Codebook book =
        codebook_data::kPresent ? FromFileBytes(codebook_data::kBytes) : Placeholder();
    return book;
}

// A codebook given by UseCodebookFile, kept for the life of the process; none: the built-in one.
std::unique_ptr<Codebook>& Replacement() {
    static std::unique_ptr<Codebook> book;
    return book;
}
std::atomic<const Codebook*>& Current() {
    static std::atomic<const Codebook*> current{&BuiltIn()};
    return current;
}

const Codebook& Book() {
    return *Current().load(std::memory_order_acquire);
}

}  // namespace

const std::uint8_t* CodebookState(int k) {
    return Book().states.data() + k * kSingleStateBytes;
}
CodebookMoment CodebookStatistic(int k, int dim) {
    return Book().moments[k * kFeatureDims + dim];
}
// Depends on the compiled-in data alone, so the answer stays the same after UseCodebookFile.
bool CodebookIsPlaceholder() {
    return !codebook_data::kPresent;
}

bool UseCodebookFile(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size != static_cast<std::size_t>(kCodebookFileBytes)) {
        return false;
    }
    for (int k = 0; k < kCodebookEntries; ++k) {
        if (bytes[k * kSingleStateBytes] != 1) {
            return false;
        }
    }
    // The bytes are parsed into a separate copy, so the caller's buffer need not outlive the call.
    auto book = std::make_unique<Codebook>(FromFileBytes(bytes));
    Current().store(book.get(), std::memory_order_release);
    Replacement() = std::move(book);
    return true;
}

void UseBuiltInCodebook() {
    Current().store(&BuiltIn(), std::memory_order_release);
    Replacement().reset();
}

}  // namespace vsd
