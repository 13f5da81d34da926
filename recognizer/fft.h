#pragma once
// The front end's 256-point FFT: radix-2 decimation in time, in place, on Q0 integers with Q8 twiddles from
// the front-end tables; every butterfly product is shifted right by 8, and all arithmetic wraps at 32 bits.

#include <array>
#include <cstdint>

#include "recognizer/front_end_tables.h"

namespace vsd {

using FftBuffer = std::array<std::int32_t, kFftSize>;

// The transform used by the front end: the first three stages several butterflies per vector, the others
// one contiguous loop per group; chosen for the processor at run time.
void Fft256(FftBuffer& re, FftBuffer& im);

// The same transform written butterfly by butterfly, as the definition; Fft256 matches it bit for bit.
void Fft256Plain(FftBuffer& re, FftBuffer& im);

}  // namespace vsd
