/*
 * Builds the byte images of several Gaussian models at compile time from one table of components,
 * and hands out pointers to them. Index lists pick table rows, MakeModel packs the chosen rows
 * behind a count byte, and the accessors return the start of the finished arrays. The filler model
 * is packed a second time, as the single state of a template record. Everything is constant data,
 * so the accessors need no set-up call and share no mutable state.
 */
#include "recognizer/background_models.h"

#include <array>

namespace vsd {
namespace {

// clang-format off
// gconst, then (mean, precision) for dimensions 0..23; MakeModel narrows each value to its byte.
constexpr int kTable[kBackgroundComponents][1 + 2 * kFeatureDims] = {
    {107, -25, 111, -3, 51, 20, 97, 20, 55, 42, 73, 39, 87, 23, 81, 28, 107, 55, 128, 49, 125, 37, 85, 62, 91,
          0, 15, 0, 28, 0, 46, 0, 54, -1, 66, 0, 70, 1, 76, -2, 90, -1, 103, 0, 113, -2, 70, -7, 81},
    {103, 7, 74, 16, 48, 26, 83, 29, 75, 41, 93, 23, 112, 19, 118, 11, 145, 23, 160, 28, 159, 12, 107, 3, 124,
          -4, 10, 0, 23, -2, 47, -1, 67, 0, 83, 1, 93, 3, 105, 1, 115, 0, 132, 0, 147, 1, 90, -2, 103},
    {86, -7, 214, 2, 132, 20, 192, 20, 134, 32, 159, 23, 163, 19, 160, 16, 200, 35, 208, 39, 205, 28, 143, 26, 141,
          0, 141, 0, 139, 0, 158, 0, 164, -2, 182, -1, 182, -3, 195, -3, 209, -3, 230, -3, 241, -3, 137, -8, 149},
    {97, -17, 206, -7, 106, 12, 151, 14, 90, 23, 103, 22, 107, 14, 120, 12, 136, 19, 153, 14, 156, 25, 102, 34, 111,
          0, 51, 0, 66, -1, 83, 0, 88, -1, 100, -2, 101, -3, 110, -2, 122, -3, 133, -4, 142, -3, 87, -6, 98},
    {129, 4, 31, 0, 10, -4, 28, -4, 17, -11, 34, -8, 38, -4, 56, -6, 62, -8, 80, -10, 81, -13, 49, -19, 55,
          -1, 2, 0, 5, 0, 10, 0, 13, 0, 25, 0, 26, 0, 38, 0, 44, 0, 56, 0, 56, 0, 36, 0, 42},
    {99, 4, 113, 0, 103, 0, 167, -1, 92, 0, 103, -3, 114, -3, 119, -1, 132, -3, 145, -4, 148, -3, 96, -9, 116,
          0, 44, 0, 51, 0, 76, 0, 77, -1, 84, -1, 95, -3, 97, -3, 108, -3, 113, -3, 118, -3, 80, -7, 95},
    {117, 0, 180, 1, 26, 0, 77, 0, 30, -3, 56, -7, 60, -3, 68, 0, 75, -1, 87, -7, 101, -1, 65, -9, 75,
          0, 18, 0, 10, 0, 26, 0, 21, -1, 37, -1, 39, -3, 44, -3, 48, -3, 56, -3, 62, -3, 41, -7, 48},
    {130, -15, 30, 4, 12, 0, 30, 3, 20, -2, 30, 1, 36, -4, 56, 3, 63, 9, 84, 3, 74, 8, 45, 6, 53,
          34, 2, -6, 5, -24, 10, -27, 13, -34, 24, -31, 27, -37, 34, -43, 41, -21, 48, -33, 48, -25, 30, -34, 34},
    {127, 26, 46, -39, 20, -17, 27, 1, 17, -25, 34, -5, 37, -4, 44, -24, 62, -25, 71, -28, 83, -33, 53, -25, 53,
          4, 6, -1, 5, 0, 10, 0, 14, -3, 28, -3, 31, -1, 37, -4, 44, -6, 54, -2, 62, -5, 40, -8, 49},
    {125, 20, 79, 20, 17, -5, 32, -31, 23, -23, 37, -33, 44, -12, 63, -11, 70, -17, 80, -25, 88, -27, 51, -52, 53,
          -6, 4, 5, 5, 14, 11, 7, 14, 8, 28, 4, 27, 4, 45, 5, 53, 4, 62, 8, 63, 4, 39, 8, 41},
    {120, -35, 34, 13, 25, 8, 45, 25, 43, 21, 62, 22, 68, 9, 77, 15, 89, 14, 114, 27, 113, 18, 79, 23, 89,
          -29, 3, -4, 8, -5, 17, 8, 18, 18, 33, 18, 34, 24, 46, 28, 54, 16, 68, 19, 65, 18, 44, 19, 50},
};
// clang-format on

template <std::size_t N>
constexpr std::array<std::uint8_t, 1 + N * kComponentBytes> MakeModel(const int (&components)[N]) {
    std::array<std::uint8_t, 1 + N * kComponentBytes> bytes{};
    // The count has to fit one byte; the largest list here has 11 entries.
    bytes[0] = static_cast<std::uint8_t>(N);
    for (std::size_t i = 0; i < N; ++i) {
        // A mean of -25 is stored as 231, so readers must take means as signed bytes. Precisions
        // go up to 241 and must be read as unsigned.
        for (int b = 0; b < kComponentBytes; ++b) {
            // Two's-complement narrowing of the signed means.
            bytes[1 + i * kComponentBytes + b] = static_cast<std::uint8_t>(kTable[components[i]][b] & 0xFF);
        }
    }
    return bytes;
}

// Keep this list in table order: BackgroundComponent uses its index as a position in the packed
// set, which matches the table row only while entry i is i.
constexpr int kAll[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr int kSilence[] = {0, 1, 2, 3};
// Order matters here: 4 and 6 must stay last, because scoring treats the last two components
// differently.
constexpr int kNonSpeech[] = {0, 1, 2, 3, 4, 6};
constexpr int kSpeechFiller[] = {7, 8, 9, 10};

// 11 components give 1 + 11 * 49 = 540 bytes.
constexpr auto kBackgroundSet = MakeModel(kAll);
constexpr auto kSilenceModel = MakeModel(kSilence);
constexpr auto kNonSpeechModel = MakeModel(kNonSpeech);
constexpr auto kSpeechFillerModel = MakeModel(kSpeechFiller);

constexpr Template MakeSpeechFillerTemplate() {
    Template t{};
    // One state; its model, with its own count byte of 4, follows from byte 1.
    t[0] = 1;
    // Fills bytes 1 to 197. A record too small for the model would fail to compile, since this
    // runs in a constant expression.
    for (std::size_t b = 0; b < kSpeechFillerModel.size(); ++b)
        t[1 + b] = kSpeechFillerModel[b];
    return t;
}
constexpr Template kSpeechFillerTemplate = MakeSpeechFillerTemplate();

}  // namespace

// The pointer carries no length; a reader works it out from the count byte as 1 + count * 49.
const std::uint8_t* BackgroundSet() {
    return kBackgroundSet.data();
}
const std::uint8_t* SilenceModel() {
    return kSilenceModel.data();
}
const std::uint8_t* NonSpeechModel() {
    return kNonSpeechModel.data();
}
const std::uint8_t* SpeechFillerModel() {
    return kSpeechFillerModel.data();
}
const Template& SpeechFillerTemplate() {
    return kSpeechFillerTemplate;
}

// The 1 skips the count byte: index 2 starts at 1 + 2 * 49 = 99 and covers bytes 99 to 147. The
// index is not checked, so callers must keep it within 0 to 10.
std::span<const std::uint8_t, kComponentBytes> BackgroundComponent(int index) {
    return std::span<const std::uint8_t, kComponentBytes>(kBackgroundSet.data() + 1 + index * kComponentBytes,
                                                          kComponentBytes);
}

}  // namespace vsd
