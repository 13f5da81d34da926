#pragma once
// Fixed-point vocabulary of the recognizer. Every operation states its widths; 32-bit wrap-around is done on
// purpose through unsigned arithmetic (the conversion back to signed is modular in C++20), so no operation
// here has undefined behaviour for any input.
//
// The checked build (cmake -DVSD_CHECKED_FIXED_POINT=ON; ./vsd test runs the recognizer's tests on real
// speech with it) also checks the ranges the operations promise: shift counts within the width, 64-bit left
// shifts that lose no bits, clamps with ordered bounds. A broken promise prints what and where, and aborts.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vsd::fx {

#if defined(VSD_CHECKED_FIXED_POINT)
inline constexpr bool kChecked = true;
#else
inline constexpr bool kChecked = false;
#endif

[[noreturn]] inline void RangeBroken(const char* promise, const char* file, int line) {
    std::fprintf(stderr, "fixed point: %s broken at %s:%d\n", promise, file, line);
    std::abort();
}

// In the checked build, aborts unless `kept`; otherwise nothing.
constexpr void Promise(bool kept, const char* promise, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE()) {
    if (kChecked && !kept)
        RangeBroken(promise, file, line);
}

// 32-bit two's-complement add / subtract / multiply, wrapping on overflow.
constexpr std::int32_t WrapAdd32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapSub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapMul32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapNeg32(std::int32_t a) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}

// 32-bit left shift by 0..31 of any value (negative included), wrapping: a * 2^s modulo 2^32.
constexpr std::int32_t WrapShl32(std::int32_t a, int s, const char* file = __builtin_FILE(),
                                 int line = __builtin_LINE()) {
    Promise(s >= 0 && s < 32, "32-bit shift count 0..31", file, line);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << s);
}
// 64-bit left shift by 0..63 of any value, wrapping; callers use it where the range cannot overflow (the
// checked build checks that no bit is lost).
constexpr std::int64_t Shl64(std::int64_t a, int s, const char* file = __builtin_FILE(),
                             int line = __builtin_LINE()) {
    Promise(s >= 0 && s < 64, "64-bit shift count 0..63", file, line);
    const auto shifted = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << s);
    Promise((shifted >> s) == a, "64-bit left shift without overflow", file, line);
    return shifted;
}

// Arithmetic right shift (rounds toward minus infinity); defined for negative values since C++20.
constexpr std::int32_t Sar32(std::int32_t a, int s, const char* file = __builtin_FILE(),
                             int line = __builtin_LINE()) {
    Promise(s >= 0 && s < 32, "32-bit shift count 0..31", file, line);
    return a >> s;
}
constexpr std::int64_t Sar64(std::int64_t a, int s, const char* file = __builtin_FILE(),
                             int line = __builtin_LINE()) {
    Promise(s >= 0 && s < 64, "64-bit shift count 0..63", file, line);
    return a >> s;
}

// Saturation to the signed 8- and 16-bit ranges.
constexpr std::int32_t Clamp(std::int64_t v, std::int32_t lo, std::int32_t hi,
                             const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    Promise(lo <= hi, "clamp bounds in order", file, line);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, lo, hi));
}
constexpr std::int8_t SaturateInt8(std::int64_t v) {
    return static_cast<std::int8_t>(Clamp(v, -128, 127));
}
constexpr std::int32_t SaturateInt16(std::int64_t v) {
    return Clamp(v, -32768, 32767);
}

// Absolute value of a 32-bit value, wrapping for INT32_MIN like the two's-complement negate.
constexpr std::int32_t WrapAbs32(std::int32_t a) {
    return a < 0 ? WrapNeg32(a) : a;
}

}  // namespace vsd::fx
