#include "recognizer/template_search.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "recognizer/background_models.h"
#include "recognizer/feature_dims.h"
#include "recognizer/fixed_point.h"
#include "recognizer/state_score.h"

namespace vsd {
namespace {

using search_detail::kLanes;
using search_detail::LaneBlock;

constexpr int kInitialCapacity = 20;
constexpr int kCapacityStep = 10;
constexpr std::int32_t kForceDecisionFloor = -3000000;
constexpr std::int32_t kEmptySearchScore = kEmptyStateScore >> 10;

// ---- Vector kernels. Each is compiled for AVX2 and for the baseline, chosen at load time. ----

using U32xLanes = std::uint32_t __attribute__((vector_size(4 * kLanes)));
using I32xLanes = std::int32_t __attribute__((vector_size(4 * kLanes)));
using U32x8 = std::uint32_t __attribute__((vector_size(32)));
using I32x8 = std::int32_t __attribute__((vector_size(32)));

// Vectors are passed by reference only (no vector-argument ABI); the helpers are inlined into the clones.
template <typename V>
[[gnu::always_inline]] inline void Load(V& v, const std::int32_t* p) {
    std::memcpy(&v, p, sizeof v);
}

// Lane kernels: StateScore >> 10 = P >> 11 per single component, equal to StateScore's 32-bit arithmetic. A
// left-shift weight is the same modulo 2^32 whether applied to the product or to one factor; for
// right-shifted dimensions precision * d * d is exact and below 2^31 (|d| <= 2175, precision <= 255), and the
// shift divides its frame-dependent part exactly (see LaneBlock).
constexpr int LeftShift(int j) {
    return kWeightLog2[j] > 0 ? kWeightLog2[j] : 0;
}
constexpr int RightShift(int j) {
    return kWeightLog2[j] < 0 ? -kWeightLog2[j] : 0;
}

}  // namespace

namespace search_detail {
namespace {

// Both word products of every dimension are multiples of 2^(s+1), so a negative weight 2^w divides them
// exactly, and the weighted factors stay within 16 bits.
constexpr bool WeightsDivideExactly() {
    for (int j = 0; j < kFeatureDims; ++j) {
        if (kWeightLog2[j] < 0 && kScaleShift[j] + 1 < -kWeightLog2[j])
            return false;
        if (255 * (1 << (2 * kScaleShift[j])) >> RightShift(j) << LeftShift(j) > 32767)
            return false;
    }
    return true;
}
static_assert(WeightsDivideExactly());

constexpr std::uint32_t Words(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFFu) | (static_cast<std::uint32_t>(high) << 16);
}

// The 16-bit multiply-add of two word pairs, as the instruction computes it (sum modulo 2^32).
std::int32_t MultiplyAdd(std::uint32_t a, std::uint32_t b) {
    const auto lo = [](std::uint32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); };
    const auto hi = [](std::uint32_t v) { return static_cast<std::int16_t>(v >> 16); };
    return fx::WrapAdd32(lo(a) * lo(b), hi(a) * hi(b));
}

}  // namespace

FrameWords MakeFrameWords(const FeatureVector& x) {
    FrameWords f;
    for (int j = 0; j < kFeatureDims; ++j) {
        const std::int32_t x0 = x[j];
        // -2^(s+1) x0, weighted (exact for w < 0: s + 1 >= -w).
        const std::int32_t linear =
            fx::WrapShl32(fx::WrapNeg32(x0), kScaleShift[j] + 1 + LeftShift(j)) >> RightShift(j);
        f.words[j] = Words(x0 * x0, linear);
    }
    return f;
}

void FillLane(LaneBlock& block, int lane, const std::uint8_t* component) {
    std::uint32_t constant = static_cast<std::uint32_t>(component[0]) << 16;
    for (int j = 0; j < kFeatureDims; ++j) {
        const std::int32_t mean = static_cast<std::int8_t>(component[1 + 2 * j]);
        const std::int32_t precision = component[2 + 2 * j];
        const std::int32_t quadratic = ((precision << (2 * kScaleShift[j])) >> RightShift(j)) << LeftShift(j);
        block.words[j][lane] = Words(quadratic, precision * mean);
        const std::uint32_t meanTerm = static_cast<std::uint32_t>(precision * mean * mean);  // below 2^23
        constant += (meanTerm << LeftShift(j)) >> RightShift(j);
    }
    block.constant[lane] = static_cast<std::int32_t>(constant);
}

// Portable form, one lane at a time, with the same arithmetic as the AVX2 form.
void ScoreLanesPortable(const LaneBlock* blocks, std::size_t blockCount, const FrameWords& frame,
                        std::int32_t* out) {
    for (std::size_t b = 0; b < blockCount; ++b) {
        const LaneBlock& block = blocks[b];
        for (int l = 0; l < kLanes; ++l) {
            std::int32_t acc = block.constant[l];
            for (int j = 0; j < kFeatureDims; ++j)
                acc = fx::WrapAdd32(acc, MultiplyAdd(block.words[j][l], frame.words[j]));
            out[b * kLanes + l] = fx::Sar32(acc, 11);
        }
    }
}

namespace {

// kGroup blocks at a time, each as two 8-lane halves: each frame word is loaded once for the group (24
// broadcasts do not fit in the 16 registers), so the kernel issues fewer loads than multiply-adds.
constexpr std::size_t kGroup = 2;
constexpr std::size_t kHalves = kLanes / 8;

template <std::size_t G>
[[gnu::target("avx2"), gnu::always_inline]] inline void AddDimensionAvx2(__m256i* acc,
                                                                         const LaneBlock* blocks,
                                                                         const FrameWords& frame, int j) {
    const __m256i w = _mm256_set1_epi32(static_cast<int>(frame.words[j]));
    for (std::size_t g = 0; g < G * kHalves; ++g) {
        const auto* words =
            reinterpret_cast<const __m256i*>(blocks[g / kHalves].words[j] + 8 * (g % kHalves));
        acc[g] = _mm256_add_epi32(acc[g], _mm256_madd_epi16(_mm256_load_si256(words), w));
        // Keeps the sums in order: the compiler would otherwise compute all products first and spill them.
        asm("" : "+x"(acc[g]));
    }
}

template <std::size_t G, int... J>
[[gnu::target("avx2"), gnu::always_inline]] inline void GroupScoresAvx2(std::int32_t* out,
                                                                        const LaneBlock* blocks,
                                                                        const FrameWords& frame,
                                                                        std::integer_sequence<int, J...>) {
    __m256i acc[G * kHalves];
    for (std::size_t g = 0; g < G * kHalves; ++g) {
        acc[g] = _mm256_load_si256(
            reinterpret_cast<const __m256i*>(blocks[g / kHalves].constant + 8 * (g % kHalves)));
    }
    (AddDimensionAvx2<G>(acc, blocks, frame, J), ...);
    for (std::size_t g = 0; g < G * kHalves; ++g)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g * 8), _mm256_srai_epi32(acc[g], 11));
}

[[gnu::target("avx2")]] void ScoreLanesAvx2Impl(const LaneBlock* blocks, std::size_t blockCount,
                                                const FrameWords& frame, std::int32_t* out) {
    constexpr auto dims = std::make_integer_sequence<int, kFeatureDims>{};
    std::size_t b = 0;
    for (; b + kGroup <= blockCount; b += kGroup)
        GroupScoresAvx2<kGroup>(out + b * kLanes, blocks + b, frame, dims);
    for (; b < blockCount; ++b)
        GroupScoresAvx2<1>(out + b * kLanes, blocks + b, frame, dims);
}

// 512-bit form: one block is one vector per dimension, read once per frame in address order. The 24 frame
// words stay in registers for the whole table; each block sums into kChains accumulators (the sums wrap
// modulo 2^32, so their order does not change the result) to hide the latency of the multiply-add, and
// kWideGroup blocks are in flight at a time.
#define VSD_AVX512_TARGET gnu::target("avx512f,avx512bw,avx512vnni")
constexpr int kChains = 4;
constexpr std::size_t kWideGroup = 2;

template <std::size_t G>
[[VSD_AVX512_TARGET, gnu::always_inline]] inline void AddDimensionAvx512(__m512i (*acc)[kChains],
                                                                         const LaneBlock* blocks,
                                                                         const __m512i* w, int j) {
    for (std::size_t g = 0; g < G; ++g) {
        acc[g][j % kChains] =
            _mm512_dpwssd_epi32(acc[g][j % kChains], w[j], _mm512_load_si512(blocks[g].words[j]));
    }
}

template <std::size_t G, int... J>
[[VSD_AVX512_TARGET, gnu::always_inline]] inline void GroupScoresAvx512(std::int32_t* out,
                                                                        const LaneBlock* blocks,
                                                                        const __m512i* w,
                                                                        std::integer_sequence<int, J...>) {
    __m512i acc[G][kChains];
    for (std::size_t g = 0; g < G; ++g) {
        acc[g][0] = _mm512_load_si512(blocks[g].constant);
        for (int c = 1; c < kChains; ++c)
            acc[g][c] = _mm512_setzero_si512();
    }
    (AddDimensionAvx512<G>(acc, blocks, w, J), ...);
    for (std::size_t g = 0; g < G; ++g) {
        const __m512i sum =
            _mm512_add_epi32(_mm512_add_epi32(acc[g][0], acc[g][1]), _mm512_add_epi32(acc[g][2], acc[g][3]));
        // A generic-vector shift: GCC 12's _mm512_srai_epi32 trips its own uninitialised-value warning.
        _mm512_storeu_si512(out + g * kLanes,
                            reinterpret_cast<__m512i>(reinterpret_cast<I32xLanes>(sum) >> 11));
    }
}

[[VSD_AVX512_TARGET]] void ScoreLanesAvx512Impl(const LaneBlock* blocks, std::size_t blockCount,
                                                const FrameWords& frame, std::int32_t* out) {
    static_assert(kLanes == 16 && kChains == 4);
    constexpr auto dims = std::make_integer_sequence<int, kFeatureDims>{};
    __m512i w[kFeatureDims];
    for (int j = 0; j < kFeatureDims; ++j)
        w[j] = _mm512_set1_epi32(static_cast<int>(frame.words[j]));
    std::size_t b = 0;
    for (; b + kWideGroup <= blockCount; b += kWideGroup)
        GroupScoresAvx512<kWideGroup>(out + b * kLanes, blocks + b, w, dims);
    for (; b < blockCount; ++b)
        GroupScoresAvx512<1>(out + b * kLanes, blocks + b, w, dims);
}
// Two frames in one pass: each vector of the table feeds one multiply-add per frame. The first frame's words
// stay in registers; the second's are broadcast from memory (its pointer is made opaque per block, so the
// compiler cannot hoist 24 more broadcasts and spill them).
template <int... J>
[[VSD_AVX512_TARGET, gnu::always_inline]] inline void BlockPairAvx512(std::int32_t* outA, std::int32_t* outB,
                                                                      const LaneBlock& block,
                                                                      const __m512i* wa,
                                                                      const std::uint32_t* wb,
                                                                      std::integer_sequence<int, J...>) {
    __m512i a0 = _mm512_load_si512(block.constant), a1 = _mm512_setzero_si512();
    __m512i b0 = a0, b1 = a1;
    ((J % 2 == 0 ? (a0 = _mm512_dpwssd_epi32(a0, _mm512_load_si512(block.words[J]), wa[J]),
                    b0 = _mm512_dpwssd_epi32(b0, _mm512_load_si512(block.words[J]),
                                             _mm512_set1_epi32(static_cast<int>(wb[J]))))
                 : (a1 = _mm512_dpwssd_epi32(a1, _mm512_load_si512(block.words[J]), wa[J]),
                    b1 = _mm512_dpwssd_epi32(b1, _mm512_load_si512(block.words[J]),
                                             _mm512_set1_epi32(static_cast<int>(wb[J]))))),
     ...);
    _mm512_storeu_si512(
        outA, reinterpret_cast<__m512i>(reinterpret_cast<I32xLanes>(_mm512_add_epi32(a0, a1)) >> 11));
    _mm512_storeu_si512(
        outB, reinterpret_cast<__m512i>(reinterpret_cast<I32xLanes>(_mm512_add_epi32(b0, b1)) >> 11));
}

[[VSD_AVX512_TARGET]] void ScorePairAvx512Impl(const LaneBlock* blocks, std::size_t blockCount,
                                               const FrameWords& a, const FrameWords& b, std::int32_t* outA,
                                               std::int32_t* outB) {
    constexpr auto dims = std::make_integer_sequence<int, kFeatureDims>{};
    __m512i wa[kFeatureDims];
    for (int j = 0; j < kFeatureDims; ++j)
        wa[j] = _mm512_set1_epi32(static_cast<int>(a.words[j]));
    for (std::size_t n = 0; n < blockCount; ++n) {
        const std::uint32_t* wb = b.words;
        asm("" : "+r"(wb));
        BlockPairAvx512(outA + n * kLanes, outB + n * kLanes, blocks[n], wa, wb, dims);
    }
}
#undef VSD_AVX512_TARGET

}  // namespace

void ScoreLanesAvx2(const LaneBlock* blocks, std::size_t blockCount, const FrameWords& frame,
                    std::int32_t* out) {
    ScoreLanesAvx2Impl(blocks, blockCount, frame, out);
}

void ScoreLanesAvx512(const LaneBlock* blocks, std::size_t blockCount, const FrameWords& frame,
                      std::int32_t* out) {
    ScoreLanesAvx512Impl(blocks, blockCount, frame, out);
}

void ScorePairAvx512(const LaneBlock* blocks, std::size_t blockCount, const FrameWords& a,
                     const FrameWords& b, std::int32_t* outA, std::int32_t* outB) {
    ScorePairAvx512Impl(blocks, blockCount, a, b, outA, outB);
}

namespace {
// The narrower kernels score a pair as two passes.
template <ScoreLanesFunction Score>
void TwoPasses(const LaneBlock* blocks, std::size_t blockCount, const FrameWords& a, const FrameWords& b,
               std::int32_t* outA, std::int32_t* outB) {
    Score(blocks, blockCount, a, outA);
    Score(blocks, blockCount, b, outB);
}
}  // namespace

ScorePairFunction PairFunction(Kernel kernel) {
    switch (kernel) {
        case Kernel::kAvx512:
            return ScorePairAvx512;
        case Kernel::kAvx2:
            return TwoPasses<ScoreLanesAvx2>;
        case Kernel::kPortable:
            break;
    }
    return TwoPasses<ScoreLanesPortable>;
}

bool KernelSupported(Kernel kernel) {
    switch (kernel) {
        case Kernel::kPortable:
            return true;
        case Kernel::kAvx2:
            return __builtin_cpu_supports("avx2");
        case Kernel::kAvx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
    }
    return false;
}

Kernel BestKernel() {
    static const Kernel best = KernelSupported(Kernel::kAvx512) ? Kernel::kAvx512
                               : KernelSupported(Kernel::kAvx2) ? Kernel::kAvx2
                                                                : Kernel::kPortable;
    return best;
}

ScoreLanesFunction KernelFunction(Kernel kernel) {
    switch (kernel) {
        case Kernel::kAvx512:
            return ScoreLanesAvx512;
        case Kernel::kAvx2:
            return ScoreLanesAvx2;
        case Kernel::kPortable:
            break;
    }
    return ScoreLanesPortable;
}

}  // namespace search_detail

namespace {

// The move of every inner state (1..S-1) of every entry from the previous frame's values into the next
// frame's arrays: stay, or enter from the left neighbour when it is strictly better; states whose own and
// left scores are both unreached keep their values. Branch-free over whole lane groups of the flat arrays
// (`count` is a multiple of kLanes); positions that are not inner states keep what `score` and `entryRef`
// hold. prevScore and prevEntryRef hold the previous values one position later (index p + 1 is position p),
// so index p is the left neighbour of position p. Returns the lowest resulting score over the first `used`
// positions.
template <typename V>
[[gnu::always_inline]] inline void Store(std::int32_t* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

template <typename I32, typename U32>
[[gnu::always_inline]] inline std::int32_t UpdateInnerStatesIn(
    std::size_t count, std::size_t used, const std::int32_t* inner, const std::int32_t* prevScore,
    const std::int32_t* prevEntryRef, const std::int32_t* stateScore, std::int32_t* score,
    std::int32_t* entryRef, std::int32_t* pathLen) {
    constexpr int L = sizeof(I32) / 4;
    const I32 alive = I32{} + TemplateSearch::kAliveLimit;
    const I32 usedLanes = I32{} + static_cast<std::int32_t>(used);
    I32 laneIndex;
    for (int l = 0; l < L; ++l)
        laneIndex[l] = l;
    I32 lowest = I32{} + std::numeric_limits<std::int32_t>::max();
    for (std::size_t p = 0; p < count; p += L) {
        I32 isInner, own, left, ownRef, leftRef, current, currentRef, length, sc;
        Load(isInner, inner + p);
        Load(own, prevScore + p + 1);
        Load(left, prevScore + p);
        Load(ownRef, prevEntryRef + p + 1);
        Load(leftRef, prevEntryRef + p);
        Load(current, score + p);
        Load(currentRef, entryRef + p);
        Load(length, pathLen + p);
        Load(sc, stateScore + p);
        const I32 update = isInner & ((own < alive) | (left < alive));
        const I32 enter = own > left;
        const I32 from = (enter & left) | (~enter & own);
        // Wrapping add through unsigned lanes.
        const I32 moved = (I32)((U32)from + (U32)sc);
        const I32 stay = (isInner & own) | (~isInner & current);
        const I32 stayRef = (isInner & ownRef) | (~isInner & currentRef);
        const I32 result = (update & moved) | (~update & stay);
        Store(score + p, result);
        const I32 isUsed = laneIndex + static_cast<std::int32_t>(p) < usedLanes;
        lowest = (isUsed & (result < lowest)) ? result : lowest;
        const I32 takeLeft = update & enter;
        Store(entryRef + p, (takeLeft & leftRef) | (~takeLeft & stayRef));
        Store(pathLen + p, (length - update) & 0xFFFF);  // update is -1 where the state moved
    }
    std::int32_t m = lowest[0];
    for (int l = 1; l < L; ++l)
        m = std::min(m, lowest[l]);
    return m;
}

// The same move with 512-bit vectors and masks: `innerBits` has bit l of word p / 16 set when position p + l
// is an inner state. Every array starts on a cache line and holds 16 readable values before position 0; the
// left neighbours come from the previous vector.
[[gnu::target("avx512f,avx512bw,avx512vl")]] std::int32_t UpdateInnerStates16(
    std::size_t count, std::size_t used, const std::uint16_t* innerBits, const std::int32_t* prevScore,
    const std::int32_t* prevEntryRef, const std::int32_t* stateScore, std::int32_t* score,
    std::int32_t* entryRef, std::int32_t* pathLen) {
    const __m512i alive = _mm512_set1_epi32(TemplateSearch::kAliveLimit);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i counterMask = _mm512_set1_epi32(0xFFFF);
    const __m512i laneIndex = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i usedLanes = _mm512_set1_epi32(static_cast<int>(used));
    __m512i lowest = _mm512_set1_epi32(std::numeric_limits<std::int32_t>::max());
    __m512i prevOwn = _mm512_load_si512(prevScore - 16);
    __m512i prevOwnRef = _mm512_load_si512(prevEntryRef - 16);
    for (std::size_t p = 0; p < count; p += 16) {
        const __m512i own = _mm512_load_si512(prevScore + p);
        const __m512i left = _mm512_mask_alignr_epi32(own, 0xFFFF, own, prevOwn, 15);
        const __m512i ownRef = _mm512_load_si512(prevEntryRef + p);
        const __m512i leftRef = _mm512_mask_alignr_epi32(ownRef, 0xFFFF, ownRef, prevOwnRef, 15);
        prevOwn = own;
        prevOwnRef = ownRef;
        const __mmask16 inner = innerBits[p / 16];
        const __mmask16 update =
            inner & (_mm512_cmplt_epi32_mask(own, alive) | _mm512_cmplt_epi32_mask(left, alive));
        const __mmask16 enter = _mm512_cmpgt_epi32_mask(own, left);
        const __m512i moved =
            _mm512_add_epi32(_mm512_mask_blend_epi32(enter, own, left), _mm512_load_si512(stateScore + p));
        // Positions that are not inner states were final before this pass.
        const __m512i result = _mm512_mask_blend_epi32(inner, _mm512_load_si512(score + p),
                                                       _mm512_mask_blend_epi32(update, own, moved));
        _mm512_store_si512(score + p, result);
        const __mmask16 isUsed = _mm512_cmplt_epi32_mask(
            _mm512_add_epi32(laneIndex, _mm512_set1_epi32(static_cast<int>(p))), usedLanes);
        lowest = _mm512_mask_min_epi32(lowest, isUsed, lowest, result);
        _mm512_mask_store_epi32(entryRef + p, inner,
                                _mm512_mask_blend_epi32(update & enter, ownRef, leftRef));
        const __m512i length = _mm512_load_si512(pathLen + p);
        _mm512_store_si512(pathLen + p,
                           _mm512_mask_and_epi32(length, update, _mm512_add_epi32(length, one), counterMask));
    }
    alignas(64) std::int32_t lanes[16];
    _mm512_store_si512(lanes, lowest);
    return *std::min_element(lanes, lanes + 16);
}
[[gnu::target_clones("avx2", "default")]] std::int32_t UpdateInnerStates8(
    std::size_t count, std::size_t used, const std::int32_t* inner, const std::int32_t* prevScore,
    const std::int32_t* prevEntryRef, const std::int32_t* stateScore, std::int32_t* score,
    std::int32_t* entryRef, std::int32_t* pathLen) {
    return UpdateInnerStatesIn<I32x8, U32x8>(count, used, inner, prevScore, prevEntryRef, stateScore, score,
                                             entryRef, pathLen);
}

// Subtracts m from every score; scores then beyond the alive limit become unreached.
[[gnu::target_clones("avx2", "default")]] void Normalise(std::int32_t* v, std::size_t count, std::int32_t m) {
    for (std::size_t p = 0; p < count; ++p) {
        const std::int32_t n = fx::WrapSub32(v[p], m);
        v[p] = n > TemplateSearch::kAliveLimit ? TemplateSearch::kUnreached : n;
    }
}

// Lowest score over positions that are states (not exits): `inner` is -1 at inner states, `isExit` -1 at
// exits.
[[gnu::target_clones("avx512f", "avx2", "default")]] std::int32_t MinStateScore(const std::int32_t* v,
                                                                                const std::int32_t* isExit,
                                                                                std::size_t count) {
    // Exits count as the largest score, so the loop has no carried choice and vectorises.
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
    std::int32_t m = kNone;
    for (std::size_t p = 0; p < count; ++p)
        m = std::min(m, isExit[p] != 0 ? kNone : v[p]);
    return m;
}

std::size_t BlocksFor(std::size_t lanes) {
    return (lanes + kLanes - 1) / kLanes;
}

}  // namespace

TemplateSearch::TemplateSearch(search_detail::Kernel kernel)
    : kernel_(kernel),
      scoreLanes_(search_detail::KernelFunction(kernel)),
      scorePair_(search_detail::PairFunction(kernel)),
      model1_(NonSpeechModel()),
      model2_(SpeechFillerModel()) {
    entries_.reserve(kInitialCapacity);
    MakeModelLanes(model1_, model1Lanes_);
    MakeModelLanes(model2_, model2Lanes_);
}

void TemplateSearch::SetBackground(const std::uint8_t* model) {
    model1_ = model;
    MakeModelLanes(model1_, model1Lanes_);
}

void TemplateSearch::MakeModelLanes(const std::uint8_t* model, ModelLanes& lanes) {
    lanes = ModelLanes{};
    lanes.model = model;
    const int count = static_cast<std::int8_t>(model[0]);
    if (count <= 0 || count > ModelLanes::kBlocks * kLanes)
        return;
    lanes.components = count;
    const bool nonSpeech = model == NonSpeechModel();
    for (int i = 0; i < count; ++i) {
        LaneBlock& block = lanes.blocks[i / kLanes];
        search_detail::FillLane(block, i % kLanes, model + 1 + i * kComponentBytes);
        // NonSpeechModel's components 4 and 5 score with gconst + 5 (the same sum modulo 2^32).
        if (nonSpeech && i >= 4) {
            block.constant[i % kLanes] = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(block.constant[i % kLanes]) + (std::uint32_t{5} << 16));
        }
    }
}

std::int32_t TemplateSearch::ModelScore(const ModelLanes& lanes, const search_detail::FrameWords& frame,
                                        const FeatureVector& x) const {
    if (lanes.components == 0)
        return fx::Sar32(StateScore(lanes.model, x), 10);
    // Each lane is P >> 11 of one component; the shift commutes with the minimum.
    std::int32_t out[ModelLanes::kBlocks * kLanes];
    scoreLanes_(lanes.blocks, BlocksFor(static_cast<std::size_t>(lanes.components)), frame, out);
    return *std::min_element(out, out + lanes.components);
}

int TemplateSearch::AddTemplate(const Template& templ, int index) {
    const int s = TemplateStateCount(templ);
    if (s < 1 || s > kTemplateSlots)
        return -1;
    int extra = 0;
    for (int k = 0; k < s; ++k) {
        const int count = static_cast<std::int8_t>(*TemplateState(templ, k));
        const std::ptrdiff_t end =
            (TemplateState(templ, k) - templ.data()) + 1 + std::max(count, 0) * kComponentBytes;
        if (end > kTemplateBytes)
            return -1;
        extra += std::max(count - 1, 0);
    }

    const std::size_t offset = positions_;
    const std::size_t positions = offset + s + 1;
    const std::size_t oldExtra = extraLaneCount_;
    const std::size_t oldFixups = fixups_.size();
    // The flat arrays cover whole lane groups; positions past the last entry are never inner states.
    auto resizeAll = [&](std::size_t n, std::size_t extraLanes) {
        const std::size_t padded = BlocksFor(n) * kLanes;
        for (auto* v : {&pathLen_, &innerState_, &exitMask_, &stateScore_, &nextStateScore_})
            v->resize(padded, 0);
        for (auto* v : {&scoreBuffer_[0], &scoreBuffer_[1]})
            v->resize(padded + kLead, kUnreached);
        for (auto* v : {&entryRefBuffer_[0], &entryRefBuffer_[1]})
            v->resize(padded + kLead, 0);
        lanes_.resize(BlocksFor(n), LaneBlock{});
        innerBits_.resize(BlocksFor(n), 0);
        positions_ = n;
        extraLanes_.resize(BlocksFor(extraLanes), LaneBlock{});
        extraScore_.resize(BlocksFor(extraLanes) * kLanes);
        nextExtraScore_.resize(BlocksFor(extraLanes) * kLanes);
    };
    try {
        if (entries_.size() == entries_.capacity())
            entries_.reserve(entries_.capacity() + kCapacityStep);
        fixups_.reserve(fixups_.size() + s);
        resizeAll(positions, oldExtra + extra);
    } catch (const std::bad_alloc&) {
        resizeAll(offset, oldExtra);  // shrinking never throws
        fixups_.resize(oldFixups);
        return -1;
    }

    int extraLane = static_cast<int>(oldExtra);
    for (int k = 0; k < s; ++k) {
        const std::size_t p = offset + k;
        const std::uint8_t* state = TemplateState(templ, k);
        const int count = static_cast<std::int8_t>(state[0]);
        innerState_[p] = k > 0 ? -1 : 0;
        if (k > 0)
            innerBits_[p / kLanes] =
                static_cast<std::uint16_t>(innerBits_[p / kLanes] | (1u << (p % kLanes)));
        if (count <= 0) {
            fixups_.push_back({static_cast<int>(p), 0, -1});
            continue;
        }
        FillLane(lanes_[p / kLanes], static_cast<int>(p % kLanes), state + 1);
        if (count > 1) {
            fixups_.push_back({static_cast<int>(p), extraLane, count - 1});
            for (int i = 1; i < count; ++i, ++extraLane) {
                FillLane(extraLanes_[extraLane / kLanes], extraLane % kLanes,
                         state + 1 + i * kComponentBytes);
            }
        }
    }
    exitMask_[offset + s] = -1;
    for (auto& buffer : scoreBuffer_)
        std::fill(buffer.begin() + kLead + static_cast<std::ptrdiff_t>(offset), buffer.end(), kUnreached);
    for (auto& buffer : entryRefBuffer_)
        std::fill(buffer.begin() + kLead + static_cast<std::ptrdiff_t>(offset), buffer.end(), 0);
    std::fill(pathLen_.begin() + static_cast<std::ptrdiff_t>(offset), pathLen_.end(), 0);
    extraLaneCount_ = extraLane;
    haveNext_ = false;
    entries_.push_back({s, index, static_cast<int>(offset)});
    return index;
}

bool TemplateSearch::Reserve(std::span<const Template> templates) {
    std::size_t positions = positions_, extra = static_cast<std::size_t>(extraLaneCount_);
    for (const Template& templ : templates) {
        const int s = std::clamp(TemplateStateCount(templ), 0, kTemplateSlots);
        positions += static_cast<std::size_t>(s) + 1;
        for (int k = 0; k < s; ++k)
            extra +=
                static_cast<std::size_t>(std::max(static_cast<std::int8_t>(*TemplateState(templ, k)) - 1, 0));
    }
    const std::size_t padded = BlocksFor(positions) * kLanes;
    try {
        entries_.reserve(entries_.size() + templates.size());
        fixups_.reserve(fixups_.size() + templates.size() * kTemplateSlots);
        for (auto* v : {&pathLen_, &innerState_, &exitMask_, &stateScore_, &nextStateScore_})
            v->reserve(padded);
        for (auto* v : {&scoreBuffer_[0], &scoreBuffer_[1], &entryRefBuffer_[0], &entryRefBuffer_[1]})
            v->reserve(padded + kLead);
        lanes_.reserve(BlocksFor(positions));
        innerBits_.reserve(BlocksFor(positions));
        extraLanes_.reserve(BlocksFor(extra));
        extraScore_.reserve(BlocksFor(extra) * kLanes);
        nextExtraScore_.reserve(BlocksFor(extra) * kLanes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void TemplateSearch::Reset() {
    for (auto& buffer : scoreBuffer_)
        std::fill(buffer.begin(), buffer.end(), kUnreached);
    for (auto& buffer : entryRefBuffer_)
        std::fill(buffer.begin(), buffer.end(), 0);
    std::fill(pathLen_.begin(), pathLen_.end(), 0);
    for (Entry& entry : entries_) {
        entry.wordScore = kNoWordScore;
        entry.exitHold = 0;
    }
    current_ = 0;
    haveNext_ = false;
    preScore_ = fillerScore_ = frameCount_ = quietPath_ = speechPath_ = runLength_ = 0;
    speechStarted_ = speechEnded_ = false;
}

void TemplateSearch::ScoreAllStates(const search_detail::FrameWords& frame,
                                    const search_detail::FrameWords* next) {
    if (next == nullptr) {
        scoreLanes_(lanes_.data(), lanes_.size(), frame, stateScore_.data());
        if (extraLaneCount_ > 0)
            scoreLanes_(extraLanes_.data(), extraLanes_.size(), frame, extraScore_.data());
    } else {
        scorePair_(lanes_.data(), lanes_.size(), frame, *next, stateScore_.data(), nextStateScore_.data());
        if (extraLaneCount_ > 0) {
            scorePair_(extraLanes_.data(), extraLanes_.size(), frame, *next, extraScore_.data(),
                       nextExtraScore_.data());
        }
        ApplyFixups(nextStateScore_.data(), nextExtraScore_.data());
    }
    ApplyFixups(stateScore_.data(), extraScore_.data());
}

void TemplateSearch::ApplyFixups(std::int32_t* scores, const std::int32_t* extraScores) const {
    for (const StateFixup& f : fixups_) {
        std::int32_t& v = scores[f.position];
        if (f.extraLanes < 0) {
            v = kEmptySearchScore;
            continue;
        }
        // The >> 11 of each lane commutes with the minimum.
        for (int i = 0; i < f.extraLanes; ++i)
            v = std::min(v, extraScores[f.firstExtraLane + i]);
    }
}

int TemplateSearch::Start(const FeatureVector& x) {
    if (entries_.empty())
        return kNoEntries;
    const search_detail::FrameWords frame = search_detail::MakeFrameWords(x);
    const std::int32_t a = ModelScore(model1Lanes_, frame, x);
    const std::int32_t b = ModelScore(model2Lanes_, frame, x);
    preScore_ = fillerScore_ = a;
    if (b < fillerScore_)
        fillerScore_ = b;
    std::fill_n(ScoreValues(), positions_, kUnreached);
    haveNext_ = false;
    speechStarted_ = speechEnded_ = false;
    runLength_ = 0;
    quietPath_ = fx::WrapNeg32(a);
    speechPath_ = fx::WrapNeg32(b);
    frameCount_ = 1;
    return 0;
}

namespace {

// One frame of the detector's race between two paths holding negated scores (larger is better): the chasing
// path continues, or restarts from the other path when that is at least as good; `run` counts the frames
// since the last restart.
void Race(std::int32_t& chasing, std::int32_t& other, std::int32_t chasingCost, std::int32_t otherCost,
          std::int32_t& run) {
    if (chasing <= other) {
        chasing = fx::WrapSub32(other, chasingCost);
        run = 1;
    } else {
        chasing = fx::WrapSub32(chasing, chasingCost);
        ++run;
    }
    other = fx::WrapSub32(other, otherCost);
}

}  // namespace

void TemplateSearch::UpdateSpeechDetector(std::int32_t a, std::int32_t b) {
    if (!speechStarted_) {
        Race(speechPath_, quietPath_, b, a, runLength_);
        if (runLength_ > 24)
            speechStarted_ = true;
    } else if (!speechEnded_) {
        Race(quietPath_, speechPath_, a, b, runLength_);
        if (runLength_ >= 32)
            speechEnded_ = true;
    }
}

int TemplateSearch::Step(const FeatureVector& x) {
    if (entries_.empty())
        return kNoEntries;
    const search_detail::FrameWords frame = search_detail::MakeFrameWords(x);
    if (haveNext_ && x == nextFrame_) {
        std::swap(stateScore_, nextStateScore_);
    } else {
        ScoreAllStates(frame, nullptr);
    }
    haveNext_ = false;
    return Move(frame, x);
}

int TemplateSearch::Step(const FeatureVector& x, const FeatureVector& next) {
    if (entries_.empty())
        return kNoEntries;
    const search_detail::FrameWords frame = search_detail::MakeFrameWords(x);
    const search_detail::FrameWords nextWords = search_detail::MakeFrameWords(next);
    ScoreAllStates(frame, &nextWords);
    nextFrame_ = next;
    haveNext_ = true;
    return Move(frame, x);
}

int TemplateSearch::Move(const search_detail::FrameWords& frame, const FeatureVector& x) {
    const std::int32_t a = ModelScore(model1Lanes_, frame, x);
    const std::int32_t b = ModelScore(model2Lanes_, frame, x);

    // Every move reads the previous frame's values and writes the other buffer; then the buffers swap.
    const std::int32_t* prev = ScoreValues();
    const std::int32_t* prevRef = EntryRefValues();
    std::int32_t* next = scoreBuffer_[1 - current_].data() + kLead;
    std::int32_t* nextRef = entryRefBuffer_[1 - current_].data() + kLead;

    // Exits: the word ends when the last state is at least as good as the exit path, else the exit continues.
    // One pass over the entries does both ends of each.
    for (Entry& entry : entries_) {
        const int last = entry.offset + entry.states - 1;
        const int exit = last + 1;
        next[exit] = prev[exit];
        nextRef[exit] = prevRef[exit];
        if (prev[exit] >= kAliveLimit && prev[last] >= kAliveLimit) {
            entry.exitHold = 0;
        } else if (prev[exit] < prev[last]) {
            next[exit] = fx::WrapAdd32(prev[exit], a);
            ++entry.exitHold;
        } else {
            entry.wordScore = fx::WrapSub32(fx::WrapAdd32(prevRef[last], fillerScore_), prev[last]);
            next[exit] = fx::WrapAdd32(prev[last], a);
            nextRef[exit] = prevRef[last];
            pathLen_[exit] = pathLen_[last];
            entry.exitHold = 1;
        }
        // State 0 enters from the background path when that is strictly better (after the exit, which reads
        // the old length when state 0 is the last state).
        const int p = entry.offset;
        if (prev[p] > preScore_) {
            next[p] = fx::WrapAdd32(preScore_, stateScore_[p]);
            nextRef[p] = static_cast<std::int16_t>(fx::WrapSub32(preScore_, fillerScore_));
            pathLen_[p] = 1;
        } else {
            next[p] = fx::WrapAdd32(prev[p], stateScore_[p]);
            nextRef[p] = prevRef[p];
            pathLen_[p] = (pathLen_[p] + 1) & 0xFFFF;
        }
    }
    // Every position not an inner state is final now; the pass also finds the lowest path score.
    const std::int32_t lowest =
        kernel_ == search_detail::Kernel::kAvx512
            ? UpdateInnerStates16(pathLen_.size(), positions_, innerBits_.data(), ScoreValues(),
                                  EntryRefValues(), stateScore_.data(), next, nextRef, pathLen_.data())
            : UpdateInnerStates8(pathLen_.size(), positions_, innerState_.data(), ScoreValues() - 1,
                                 EntryRefValues() - 1, stateScore_.data(), next, nextRef, pathLen_.data());
    current_ = 1 - current_;
    preScore_ = fx::WrapAdd32(preScore_, a);
    UpdateSpeechDetector(a, b);
    fillerScore_ = fx::WrapAdd32(fillerScore_, std::min(a, b));

    // Normalise against the best path; paths far behind it are dropped.
    const std::int32_t m = std::min({preScore_, fillerScore_, lowest});
    preScore_ = fx::WrapSub32(preScore_, m);
    fillerScore_ = fx::WrapSub32(fillerScore_, m);
    Normalise(ScoreValues(), positions_, m);

    if (frameCount_ < std::numeric_limits<std::int32_t>::max())
        ++frameCount_;
    const int decision = Decide();
    if (decision >= 0)
        return decision;
    return speechStarted_ ? kSpeechNoDecision : kNoSpeech;
}

int TemplateSearch::Decide() const {
    if (frameCount_ < kMinDecisionFrames)
        return -1;
    const Entry* best = nullptr;
    std::int32_t e = kUnreached;
    for (const Entry& entry : entries_) {
        const std::int32_t exit = ScoreValues()[entry.offset + entry.states];
        if (exit < e) {
            e = exit;
            best = &entry;
        }
    }
    if (best == nullptr)
        return -2;
    if (e > preScore_)
        return -3;
    if (best->exitHold < kExitHoldFrames || pathLen_[best->offset + best->states] < 5 * best->states / 2)
        return -4;
    const std::int32_t m = MinStateScore(ScoreValues(), exitMask_.data(), positions_);
    if (fx::WrapSub32(e, kWordInProgressMargin) > m)
        return -5;
    return best->index;
}

std::span<const std::int32_t> TemplateSearch::Scores(int entry) const {
    const Entry& e = entries_[entry];
    return {ScoreValues() + e.offset, static_cast<std::size_t>(e.states + 1)};
}
std::span<const std::int32_t> TemplateSearch::EntryRefs(int entry) const {
    const Entry& e = entries_[entry];
    return {EntryRefValues() + e.offset, static_cast<std::size_t>(e.states + 1)};
}
std::span<const std::int32_t> TemplateSearch::PathLengths(int entry) const {
    const Entry& e = entries_[entry];
    return {pathLen_.data() + e.offset, static_cast<std::size_t>(e.states + 1)};
}

std::size_t TemplateSearch::StepBytes() const {
    const std::size_t table = (lanes_.size() + extraLanes_.size()) * sizeof(search_detail::LaneBlock);
    // Scores and entry references of both frames, path lengths, state scores, inner-state marks.
    return table + pathLen_.size() * 4 * 6 + innerBits_.size() * 2;
}

std::int32_t TemplateSearch::WordScore(int entry) const {
    if (entry < 0 || entry >= EntryCount())
        return -1;
    return entries_[entry].wordScore;
}

int TemplateSearch::ForceDecision() const {
    const Entry* best = nullptr;
    for (const Entry& entry : entries_) {
        if (entry.wordScore > kForceDecisionFloor && (best == nullptr || entry.wordScore > best->wordScore)) {
            best = &entry;
        }
    }
    return best != nullptr ? best->index : kNoEntries;
}

std::int32_t ScoreUtterance(std::span<const FeatureVector> frames, std::span<const Template> templates,
                            std::int32_t& wordScore) {
    TemplateSearch search;
    for (std::size_t i = 0; i < templates.size(); ++i)
        search.AddTemplate(templates[i], static_cast<int>(i));
    search.SetGapLevel(-1);
    wordScore = 0;
    if (!frames.empty())
        search.Start(frames[0]);
    if (frames.size() < 2)
        return status::kNoSpeech;

    // Entries were added with their position as index, so a decision names its entry.
    int r = TemplateSearch::kNoSpeech;
    for (std::size_t t = 1; t < frames.size() && r < 0; ++t)
        r = search.Step(frames[t]);
    if (r == TemplateSearch::kNoSpeech)
        return status::kNoSpeech;
    for (int again = 0; again < 20 && r == TemplateSearch::kSpeechNoDecision; ++again)
        r = search.Step(frames.back());
    if (r >= 0) {
        wordScore = search.WordScore(r);
        return r;
    }
    return r == TemplateSearch::kNoEntries ? status::kRejected : status::kSpeechTooLong;
}

}  // namespace vsd
