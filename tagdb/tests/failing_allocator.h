// Test support: the binary that links failing_allocator.cpp replaces the global operator new, which throws
// std::bad_alloc once `allocations_left` more allocations of the calling thread have succeeded.
#pragma once

namespace vsd::testing {
// Allocations left before the next one fails; negative: never fail.
extern thread_local long allocations_left;
}  // namespace vsd::testing
