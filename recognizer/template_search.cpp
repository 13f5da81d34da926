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
        const std::uint32_t mean_term = static_cast<std::uint32_t>(precision * mean * mean);  // below 2^23
        constant += (mean_term << LeftShift(j)) >> RightShift(j);
    }
    block.constant[lane] = static_cast<std::int32_t>(constant);
}

// Portable form, one lane at a time, with the same arithmetic as the AVX2 form.
void ScoreLanesPortable(const LaneBlock* blocks, std::size_t block_count, const FrameWords& frame,
                        std::int32_t* out) {
    for (std::size_t b = 0; b < block_count; ++b) {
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

[[gnu::target("avx2")]] void ScoreLanesAvx2Impl(const LaneBlock* blocks, std::size_t block_count,
                                                const FrameWords& frame, std::int32_t* out) {
    constexpr auto dims = std::make_integer_sequence<int, kFeatureDims>{};
    std::size_t b = 0;
    for (; b + kGroup <= block_count; b += kGroup)
        GroupScoresAvx2<kGroup>(out + b * kLanes, blocks + b, frame, dims);
    for (; b < block_count; ++b)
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

[[VSD_AVX512_TARGET]] void ScoreLanesAvx512Impl(const LaneBlock* blocks, std::size_t block_count,
                                                const FrameWords& frame, std::int32_t* out) {
    static_assert(kLanes == 16 && kChains == 4);
    constexpr auto dims = std::make_integer_sequence<int, kFeatureDims>{};
    __m512i w[kFeatureDims];
    for (int j = 0; j < kFeatureDims; ++j)
        w[j] = _mm512_set1_epi32(static_cast<int>(frame.words[j]));
    std::size_t b = 0;
    for (; b + kWideGroup <= block_count; b += kWideGroup)
        GroupScoresAvx512<kWideGroup>(out + b * kLanes, blocks + b, w, dims);
    for (; b < block_count; ++b)
        GroupScoresAvx512<1>(out + b * kLanes, blocks + b, w, dims);
}
// Two frames in one pass: each vector of the table feeds one multiply-add per frame. The first frame's words
// stay in registers; the second's are broadcast from memory (its pointer is made opaque per block, so the
// compiler cannot hoist 24 more broadcasts and spill them).
template <int... J>
[[VSD_AVX512_TARGET, gnu::always_inline]] inline void BlockPairAvx512(
    std::int32_t* out_a, std::int32_t* out_b, const LaneBlock& block, const __m512i* wa,
    const std::uint32_t* wb, std::integer_sequence<int, J...>) {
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
        out_a, reinterpret_cast<__m512i>(reinterpret_cast<I32xLanes>(_mm512_add_epi32(a0, a1)) >> 11));
    _mm512_storeu_si512(
        out_b, reinterpret_cast<__m512i>(reinterpret_cast<I32xLanes>(_mm512_add_epi32(b0, b1)) >> 11));
}

[[VSD_AVX512_TARGET]] void ScorePairAvx512Impl(const LaneBlock* blocks, std::size_t block_count,
                                               const FrameWords& a, const FrameWords& b, std::int32_t* out_a,
                                               std::int32_t* out_b) {
    constexpr auto dims = std::make_integer_sequence<int, kFeatureDims>{};
    __m512i wa[kFeatureDims];
    for (int j = 0; j < kFeatureDims; ++j)
        wa[j] = _mm512_set1_epi32(static_cast<int>(a.words[j]));
    for (std::size_t n = 0; n < block_count; ++n) {
        const std::uint32_t* wb = b.words;
        asm("" : "+r"(wb));
        BlockPairAvx512(out_a + n * kLanes, out_b + n * kLanes, blocks[n], wa, wb, dims);
    }
}
#undef VSD_AVX512_TARGET

}  // namespace

void ScoreLanesAvx2(const LaneBlock* blocks, std::size_t block_count, const FrameWords& frame,
                    std::int32_t* out) {
    ScoreLanesAvx2Impl(blocks, block_count, frame, out);
}

void ScoreLanesAvx512(const LaneBlock* blocks, std::size_t block_count, const FrameWords& frame,
                      std::int32_t* out) {
    ScoreLanesAvx512Impl(blocks, block_count, frame, out);
}

void ScorePairAvx512(const LaneBlock* blocks, std::size_t block_count, const FrameWords& a,
                     const FrameWords& b, std::int32_t* out_a, std::int32_t* out_b) {
    ScorePairAvx512Impl(blocks, block_count, a, b, out_a, out_b);
}

namespace {
// The narrower kernels score a pair as two passes.
template <ScoreLanesFunction Score>
void TwoPasses(const LaneBlock* blocks, std::size_t block_count, const FrameWords& a, const FrameWords& b,
               std::int32_t* out_a, std::int32_t* out_b) {
    Score(blocks, block_count, a, out_a);
    Score(blocks, block_count, b, out_b);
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
// (`count` is a multiple of kLanes); positions that are not inner states keep what `score` and `entry_ref`
// hold. prev_score and prev_entry_ref hold the previous values one position later (index p + 1 is position
// p), so index p is the left neighbour of position p. Returns the lowest resulting score over the first
// `used` positions.
template <typename V>
[[gnu::always_inline]] inline void Store(std::int32_t* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

template <typename I32, typename U32>
[[gnu::always_inline]] inline std::int32_t UpdateInnerStatesIn(
    std::size_t count, std::size_t used, const std::int32_t* inner, const std::int32_t* prev_score,
    const std::int32_t* prev_entry_ref, const std::int32_t* state_score, std::int32_t* score,
    std::int32_t* entry_ref, std::int32_t* path_len) {
    constexpr int L = sizeof(I32) / 4;
    const I32 alive = I32{} + TemplateSearch::kAliveLimit;
    const I32 used_lanes = I32{} + static_cast<std::int32_t>(used);
    I32 lane_index;
    for (int l = 0; l < L; ++l)
        lane_index[l] = l;
    I32 lowest = I32{} + std::numeric_limits<std::int32_t>::max();
    for (std::size_t p = 0; p < count; p += L) {
        I32 is_inner, own, left, own_ref, left_ref, current, current_ref, length, sc;
        Load(is_inner, inner + p);
        Load(own, prev_score + p + 1);
        Load(left, prev_score + p);
        Load(own_ref, prev_entry_ref + p + 1);
        Load(left_ref, prev_entry_ref + p);
        Load(current, score + p);
        Load(current_ref, entry_ref + p);
        Load(length, path_len + p);
        Load(sc, state_score + p);
        const I32 update = is_inner & ((own < alive) | (left < alive));
        const I32 enter = own > left;
        const I32 from = (enter & left) | (~enter & own);
        // Wrapping add through unsigned lanes.
        const I32 moved = (I32)((U32)from + (U32)sc);
        const I32 stay = (is_inner & own) | (~is_inner & current);
        const I32 stay_ref = (is_inner & own_ref) | (~is_inner & current_ref);
        const I32 result = (update & moved) | (~update & stay);
        Store(score + p, result);
        const I32 is_used = lane_index + static_cast<std::int32_t>(p) < used_lanes;
        lowest = (is_used & (result < lowest)) ? result : lowest;
        const I32 take_left = update & enter;
        Store(entry_ref + p, (take_left & left_ref) | (~take_left & stay_ref));
        Store(path_len + p, (length - update) & 0xFFFF);  // update is -1 where the state moved
    }
    std::int32_t m = lowest[0];
    for (int l = 1; l < L; ++l)
        m = std::min(m, lowest[l]);
    return m;
}

// The same move with 512-bit vectors and masks: `inner_bits` has bit l of word p / 16 set when position p + l
// is an inner state. Every array starts on a cache line and holds 16 readable values before position 0; the
// left neighbours come from the previous vector.
[[gnu::target("avx512f,avx512bw,avx512vl")]] std::int32_t UpdateInnerStates16(
    std::size_t count, std::size_t used, const std::uint16_t* inner_bits, const std::int32_t* prev_score,
    const std::int32_t* prev_entry_ref, const std::int32_t* state_score, std::int32_t* score,
    std::int32_t* entry_ref, std::int32_t* path_len) {
    const __m512i alive = _mm512_set1_epi32(TemplateSearch::kAliveLimit);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i counter_mask = _mm512_set1_epi32(0xFFFF);
    const __m512i lane_index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i used_lanes = _mm512_set1_epi32(static_cast<int>(used));
    __m512i lowest = _mm512_set1_epi32(std::numeric_limits<std::int32_t>::max());
    __m512i prev_own = _mm512_load_si512(prev_score - 16);
    __m512i prev_own_ref = _mm512_load_si512(prev_entry_ref - 16);
    for (std::size_t p = 0; p < count; p += 16) {
        const __m512i own = _mm512_load_si512(prev_score + p);
        const __m512i left = _mm512_mask_alignr_epi32(own, 0xFFFF, own, prev_own, 15);
        const __m512i own_ref = _mm512_load_si512(prev_entry_ref + p);
        const __m512i left_ref = _mm512_mask_alignr_epi32(own_ref, 0xFFFF, own_ref, prev_own_ref, 15);
        prev_own = own;
        prev_own_ref = own_ref;
        const __mmask16 inner = inner_bits[p / 16];
        const __mmask16 update =
            inner & (_mm512_cmplt_epi32_mask(own, alive) | _mm512_cmplt_epi32_mask(left, alive));
        const __mmask16 enter = _mm512_cmpgt_epi32_mask(own, left);
        const __m512i moved =
            _mm512_add_epi32(_mm512_mask_blend_epi32(enter, own, left), _mm512_load_si512(state_score + p));
        // Positions that are not inner states were final before this pass.
        const __m512i result = _mm512_mask_blend_epi32(inner, _mm512_load_si512(score + p),
                                                       _mm512_mask_blend_epi32(update, own, moved));
        _mm512_store_si512(score + p, result);
        const __mmask16 is_used = _mm512_cmplt_epi32_mask(
            _mm512_add_epi32(lane_index, _mm512_set1_epi32(static_cast<int>(p))), used_lanes);
        lowest = _mm512_mask_min_epi32(lowest, is_used, lowest, result);
        _mm512_mask_store_epi32(entry_ref + p, inner,
                                _mm512_mask_blend_epi32(update & enter, own_ref, left_ref));
        const __m512i length = _mm512_load_si512(path_len + p);
        _mm512_store_si512(
            path_len + p, _mm512_mask_and_epi32(length, update, _mm512_add_epi32(length, one), counter_mask));
    }
    alignas(64) std::int32_t lanes[16];
    _mm512_store_si512(lanes, lowest);
    return *std::min_element(lanes, lanes + 16);
}
[[gnu::target_clones("avx2", "default")]] std::int32_t UpdateInnerStates8(
    std::size_t count, std::size_t used, const std::int32_t* inner, const std::int32_t* prev_score,
    const std::int32_t* prev_entry_ref, const std::int32_t* state_score, std::int32_t* score,
    std::int32_t* entry_ref, std::int32_t* path_len) {
    return UpdateInnerStatesIn<I32x8, U32x8>(count, used, inner, prev_score, prev_entry_ref, state_score,
                                             score, entry_ref, path_len);
}

// Subtracts m from every score; scores then beyond the alive limit become unreached.
[[gnu::target_clones("avx2", "default")]] void Normalise(std::int32_t* v, std::size_t count, std::int32_t m) {
    for (std::size_t p = 0; p < count; ++p) {
        const std::int32_t n = fx::WrapSub32(v[p], m);
        v[p] = n > TemplateSearch::kAliveLimit ? TemplateSearch::kUnreached : n;
    }
}

// Lowest score over positions that are states (not exits): `inner` is -1 at inner states, `is_exit` -1 at
// exits.
[[gnu::target_clones("avx512f", "avx2", "default")]] std::int32_t MinStateScore(const std::int32_t* v,
                                                                                const std::int32_t* is_exit,
                                                                                std::size_t count) {
    // Exits count as the largest score, so the loop has no carried choice and vectorises.
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
    std::int32_t m = kNone;
    for (std::size_t p = 0; p < count; ++p)
        m = std::min(m, is_exit[p] != 0 ? kNone : v[p]);
    return m;
}

std::size_t BlocksFor(std::size_t lanes) {
    return (lanes + kLanes - 1) / kLanes;
}

}  // namespace

TemplateSearch::TemplateSearch(search_detail::Kernel kernel)
    : kernel_(kernel),
      score_lanes_(search_detail::KernelFunction(kernel)),
      score_pair_(search_detail::PairFunction(kernel)),
      model1_(NonSpeechModel()),
      model2_(SpeechFillerModel()) {
    entries_.reserve(kInitialCapacity);
    MakeModelLanes(model1_, model1_lanes_);
    MakeModelLanes(model2_, model2_lanes_);
}

void TemplateSearch::SetBackground(const std::uint8_t* model) {
    model1_ = model;
    MakeModelLanes(model1_, model1_lanes_);
}

void TemplateSearch::MakeModelLanes(const std::uint8_t* model, ModelLanes& lanes) {
    lanes = ModelLanes{};
    lanes.model = model;
    const int count = static_cast<std::int8_t>(model[0]);
    if (count <= 0 || count > ModelLanes::kBlocks * kLanes)
        return;
    lanes.components = count;
    const bool non_speech = model == NonSpeechModel();
    for (int i = 0; i < count; ++i) {
        LaneBlock& block = lanes.blocks[i / kLanes];
        search_detail::FillLane(block, i % kLanes, model + 1 + i * kComponentBytes);
        // NonSpeechModel's components 4 and 5 score with gconst + 5 (the same sum modulo 2^32).
        if (non_speech && i >= 4) {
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
    score_lanes_(lanes.blocks, BlocksFor(static_cast<std::size_t>(lanes.components)), frame, out);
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
    const std::size_t old_extra = extra_lane_count_;
    const std::size_t old_fixups = fixups_.size();
    // The flat arrays cover whole lane groups; positions past the last entry are never inner states.
    auto resize_all = [&](std::size_t n, std::size_t extra_lanes) {
        const std::size_t padded = BlocksFor(n) * kLanes;
        for (auto* v : {&path_len_, &inner_state_, &exit_mask_, &state_score_, &next_state_score_})
            v->resize(padded, 0);
        for (auto* v : {&score_buffer_[0], &score_buffer_[1]})
            v->resize(padded + kLead, kUnreached);
        for (auto* v : {&entry_ref_buffer_[0], &entry_ref_buffer_[1]})
            v->resize(padded + kLead, 0);
        lanes_.resize(BlocksFor(n), LaneBlock{});
        inner_bits_.resize(BlocksFor(n), 0);
        positions_ = n;
        extra_lanes_.resize(BlocksFor(extra_lanes), LaneBlock{});
        extra_score_.resize(BlocksFor(extra_lanes) * kLanes);
        next_extra_score_.resize(BlocksFor(extra_lanes) * kLanes);
    };
    try {
        if (entries_.size() == entries_.capacity())
            entries_.reserve(entries_.capacity() + kCapacityStep);
        fixups_.reserve(fixups_.size() + s);
        resize_all(positions, old_extra + extra);
    } catch (const std::bad_alloc&) {
        resize_all(offset, old_extra);  // shrinking never throws
        fixups_.resize(old_fixups);
        return -1;
    }

    int extra_lane = static_cast<int>(old_extra);
    for (int k = 0; k < s; ++k) {
        const std::size_t p = offset + k;
        const std::uint8_t* state = TemplateState(templ, k);
        const int count = static_cast<std::int8_t>(state[0]);
        inner_state_[p] = k > 0 ? -1 : 0;
        if (k > 0)
            inner_bits_[p / kLanes] =
                static_cast<std::uint16_t>(inner_bits_[p / kLanes] | (1u << (p % kLanes)));
        if (count <= 0) {
            fixups_.push_back({static_cast<int>(p), 0, -1});
            continue;
        }
        FillLane(lanes_[p / kLanes], static_cast<int>(p % kLanes), state + 1);
        if (count > 1) {
            fixups_.push_back({static_cast<int>(p), extra_lane, count - 1});
            for (int i = 1; i < count; ++i, ++extra_lane) {
                FillLane(extra_lanes_[extra_lane / kLanes], extra_lane % kLanes,
                         state + 1 + i * kComponentBytes);
            }
        }
    }
    exit_mask_[offset + s] = -1;
    for (auto& buffer : score_buffer_)
        std::fill(buffer.begin() + kLead + static_cast<std::ptrdiff_t>(offset), buffer.end(), kUnreached);
    for (auto& buffer : entry_ref_buffer_)
        std::fill(buffer.begin() + kLead + static_cast<std::ptrdiff_t>(offset), buffer.end(), 0);
    std::fill(path_len_.begin() + static_cast<std::ptrdiff_t>(offset), path_len_.end(), 0);
    extra_lane_count_ = extra_lane;
    have_next_ = false;
    entries_.push_back({s, index, static_cast<int>(offset)});
    return index;
}

bool TemplateSearch::Reserve(std::span<const Template> templates) {
    std::size_t positions = positions_, extra = static_cast<std::size_t>(extra_lane_count_);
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
        for (auto* v : {&path_len_, &inner_state_, &exit_mask_, &state_score_, &next_state_score_})
            v->reserve(padded);
        for (auto* v : {&score_buffer_[0], &score_buffer_[1], &entry_ref_buffer_[0], &entry_ref_buffer_[1]})
            v->reserve(padded + kLead);
        lanes_.reserve(BlocksFor(positions));
        inner_bits_.reserve(BlocksFor(positions));
        extra_lanes_.reserve(BlocksFor(extra));
        extra_score_.reserve(BlocksFor(extra) * kLanes);
        next_extra_score_.reserve(BlocksFor(extra) * kLanes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void TemplateSearch::Reset() {
    for (auto& buffer : score_buffer_)
        std::fill(buffer.begin(), buffer.end(), kUnreached);
    for (auto& buffer : entry_ref_buffer_)
        std::fill(buffer.begin(), buffer.end(), 0);
    std::fill(path_len_.begin(), path_len_.end(), 0);
    for (Entry& entry : entries_) {
        entry.word_score = kNoWordScore;
        entry.exit_hold = 0;
    }
    current_ = 0;
    have_next_ = false;
    pre_score_ = filler_score_ = frame_count_ = quiet_path_ = speech_path_ = run_length_ = 0;
    speech_started_ = speech_ended_ = false;
}

void TemplateSearch::ScoreAllStates(const search_detail::FrameWords& frame,
                                    const search_detail::FrameWords* next) {
    if (next == nullptr) {
        score_lanes_(lanes_.data(), lanes_.size(), frame, state_score_.data());
        if (extra_lane_count_ > 0)
            score_lanes_(extra_lanes_.data(), extra_lanes_.size(), frame, extra_score_.data());
    } else {
        score_pair_(lanes_.data(), lanes_.size(), frame, *next, state_score_.data(),
                    next_state_score_.data());
        if (extra_lane_count_ > 0) {
            score_pair_(extra_lanes_.data(), extra_lanes_.size(), frame, *next, extra_score_.data(),
                        next_extra_score_.data());
        }
        ApplyFixups(next_state_score_.data(), next_extra_score_.data());
    }
    ApplyFixups(state_score_.data(), extra_score_.data());
}

void TemplateSearch::ApplyFixups(std::int32_t* scores, const std::int32_t* extra_scores) const {
    for (const StateFixup& f : fixups_) {
        std::int32_t& v = scores[f.position];
        if (f.extra_lanes < 0) {
            v = kEmptySearchScore;
            continue;
        }
        // The >> 11 of each lane commutes with the minimum.
        for (int i = 0; i < f.extra_lanes; ++i)
            v = std::min(v, extra_scores[f.first_extra_lane + i]);
    }
}

int TemplateSearch::Start(const FeatureVector& x) {
    if (entries_.empty())
        return kNoEntries;
    const search_detail::FrameWords frame = search_detail::MakeFrameWords(x);
    const std::int32_t a = ModelScore(model1_lanes_, frame, x);
    const std::int32_t b = ModelScore(model2_lanes_, frame, x);
    pre_score_ = filler_score_ = a;
    if (b < filler_score_)
        filler_score_ = b;
    std::fill_n(ScoreValues(), positions_, kUnreached);
    have_next_ = false;
    speech_started_ = speech_ended_ = false;
    run_length_ = 0;
    quiet_path_ = fx::WrapNeg32(a);
    speech_path_ = fx::WrapNeg32(b);
    frame_count_ = 1;
    return 0;
}

namespace {

// One frame of the detector's race between two paths holding negated scores (larger is better): the chasing
// path continues, or restarts from the other path when that is at least as good; `run` counts the frames
// since the last restart.
void Race(std::int32_t& chasing, std::int32_t& other, std::int32_t chasing_cost, std::int32_t other_cost,
          std::int32_t& run) {
    if (chasing <= other) {
        chasing = fx::WrapSub32(other, chasing_cost);
        run = 1;
    } else {
        chasing = fx::WrapSub32(chasing, chasing_cost);
        ++run;
    }
    other = fx::WrapSub32(other, other_cost);
}

}  // namespace

void TemplateSearch::UpdateSpeechDetector(std::int32_t a, std::int32_t b) {
    if (!speech_started_) {
        Race(speech_path_, quiet_path_, b, a, run_length_);
        if (run_length_ > 24)
            speech_started_ = true;
    } else if (!speech_ended_) {
        Race(quiet_path_, speech_path_, a, b, run_length_);
        if (run_length_ >= 32)
            speech_ended_ = true;
    }
}

int TemplateSearch::Step(const FeatureVector& x) {
    if (entries_.empty())
        return kNoEntries;
    const search_detail::FrameWords frame = search_detail::MakeFrameWords(x);
    if (have_next_ && x == next_frame_) {
        std::swap(state_score_, next_state_score_);
    } else {
        ScoreAllStates(frame, nullptr);
    }
    have_next_ = false;
    return Move(frame, x);
}

int TemplateSearch::Step(const FeatureVector& x, const FeatureVector& next) {
    if (entries_.empty())
        return kNoEntries;
    const search_detail::FrameWords frame = search_detail::MakeFrameWords(x);
    const search_detail::FrameWords next_words = search_detail::MakeFrameWords(next);
    ScoreAllStates(frame, &next_words);
    next_frame_ = next;
    have_next_ = true;
    return Move(frame, x);
}

int TemplateSearch::Move(const search_detail::FrameWords& frame, const FeatureVector& x) {
    const std::int32_t a = ModelScore(model1_lanes_, frame, x);
    const std::int32_t b = ModelScore(model2_lanes_, frame, x);

    // Every move reads the previous frame's values and writes the other buffer; then the buffers swap.
    const std::int32_t* prev = ScoreValues();
    const std::int32_t* prev_ref = EntryRefValues();
    std::int32_t* next = score_buffer_[1 - current_].data() + kLead;
    std::int32_t* next_ref = entry_ref_buffer_[1 - current_].data() + kLead;

    // Exits: the word ends when the last state is at least as good as the exit path, else the exit continues.
    // One pass over the entries does both ends of each.
    for (Entry& entry : entries_) {
        const int last = entry.offset + entry.states - 1;
        const int exit = last + 1;
        next[exit] = prev[exit];
        next_ref[exit] = prev_ref[exit];
        if (prev[exit] >= kAliveLimit && prev[last] >= kAliveLimit) {
            entry.exit_hold = 0;
        } else if (prev[exit] < prev[last]) {
            next[exit] = fx::WrapAdd32(prev[exit], a);
            ++entry.exit_hold;
        } else {
            entry.word_score = fx::WrapSub32(fx::WrapAdd32(prev_ref[last], filler_score_), prev[last]);
            next[exit] = fx::WrapAdd32(prev[last], a);
            next_ref[exit] = prev_ref[last];
            path_len_[exit] = path_len_[last];
            entry.exit_hold = 1;
        }
        // State 0 enters from the background path when that is strictly better (after the exit, which reads
        // the old length when state 0 is the last state).
        const int p = entry.offset;
        if (prev[p] > pre_score_) {
            next[p] = fx::WrapAdd32(pre_score_, state_score_[p]);
            next_ref[p] = static_cast<std::int16_t>(fx::WrapSub32(pre_score_, filler_score_));
            path_len_[p] = 1;
        } else {
            next[p] = fx::WrapAdd32(prev[p], state_score_[p]);
            next_ref[p] = prev_ref[p];
            path_len_[p] = (path_len_[p] + 1) & 0xFFFF;
        }
    }
    // Every position not an inner state is final now; the pass also finds the lowest path score.
    const std::int32_t lowest =
        kernel_ == search_detail::Kernel::kAvx512
            ? UpdateInnerStates16(path_len_.size(), positions_, inner_bits_.data(), ScoreValues(),
                                  EntryRefValues(), state_score_.data(), next, next_ref, path_len_.data())
            : UpdateInnerStates8(path_len_.size(), positions_, inner_state_.data(), ScoreValues() - 1,
                                 EntryRefValues() - 1, state_score_.data(), next, next_ref, path_len_.data());
    current_ = 1 - current_;
    pre_score_ = fx::WrapAdd32(pre_score_, a);
    UpdateSpeechDetector(a, b);
    filler_score_ = fx::WrapAdd32(filler_score_, std::min(a, b));

    // Normalise against the best path; paths far behind it are dropped.
    const std::int32_t m = std::min({pre_score_, filler_score_, lowest});
    pre_score_ = fx::WrapSub32(pre_score_, m);
    filler_score_ = fx::WrapSub32(filler_score_, m);
    Normalise(ScoreValues(), positions_, m);

    if (frame_count_ < std::numeric_limits<std::int32_t>::max())
        ++frame_count_;
    const int decision = Decide();
    if (decision >= 0)
        return decision;
    return speech_started_ ? kSpeechNoDecision : kNoSpeech;
}

int TemplateSearch::Decide() const {
    if (frame_count_ < kMinDecisionFrames)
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
    if (e > pre_score_)
        return -3;
    if (best->exit_hold < kExitHoldFrames || path_len_[best->offset + best->states] < 5 * best->states / 2)
        return -4;
    const std::int32_t m = MinStateScore(ScoreValues(), exit_mask_.data(), positions_);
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
    return {path_len_.data() + e.offset, static_cast<std::size_t>(e.states + 1)};
}

std::size_t TemplateSearch::StepBytes() const {
    const std::size_t table = (lanes_.size() + extra_lanes_.size()) * sizeof(search_detail::LaneBlock);
    // Scores and entry references of both frames, path lengths, state scores, inner-state marks.
    return table + path_len_.size() * 4 * 6 + inner_bits_.size() * 2;
}

std::int32_t TemplateSearch::WordScore(int entry) const {
    if (entry < 0 || entry >= entry_count())
        return -1;
    return entries_[entry].word_score;
}

int TemplateSearch::ForceDecision() const {
    const Entry* best = nullptr;
    for (const Entry& entry : entries_) {
        if (entry.word_score > kForceDecisionFloor &&
            (best == nullptr || entry.word_score > best->word_score)) {
            best = &entry;
        }
    }
    return best != nullptr ? best->index : kNoEntries;
}

std::int32_t ScoreUtterance(std::span<const FeatureVector> frames, std::span<const Template> templates,
                            std::int32_t& word_score) {
    TemplateSearch search;
    for (std::size_t i = 0; i < templates.size(); ++i)
        search.AddTemplate(templates[i], static_cast<int>(i));
    search.SetGapLevel(-1);
    word_score = 0;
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
        word_score = search.WordScore(r);
        return r;
    }
    return r == TemplateSearch::kNoEntries ? status::kRejected : status::kSpeechTooLong;
}

}  // namespace vsd
