// The test binary's operator new and delete, on malloc and free, with allocations that fail on command.
#include "tagdb/tests/failing_allocator.h"

#include <cstdlib>
#include <new>

// Counts down successful allocations and throws once the counter reads zero; the array and nothrow
// forms route through the plain one, so a single check covers them. The counter is per thread, so
// other threads keep allocating.
thread_local long vsd::testing::allocations_left = -1;

void* operator new(std::size_t size) {
    // Zero is not decremented: after the first failure later allocations fail too, until the test
    // sets another value.
    if (vsd::testing::allocations_left == 0)
        throw std::bad_alloc();
    if (vsd::testing::allocations_left > 0)
        --vsd::testing::allocations_left;
    // malloc(0) may return null, which would look like exhaustion here.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
