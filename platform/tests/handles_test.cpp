/*
 * Checks that a handle shares ownership of its object with whoever looked it up, that bad handles
 * set an error, and that each thread has its own last error.
 */
#include "platform/core/handles.h"

#include <gtest/gtest.h>

#include <thread>

namespace vsd {
namespace {

// Reports its destruction through the caller's flag, so the flag must outlive every handle and
// pointer to the probe.
struct Probe : KernelObject {
    explicit Probe(bool* destroyed) : destroyed(destroyed) {}
    ~Probe() override { *destroyed = true; }
    bool* destroyed;
};

TEST(Handles, ClosingTheLastHandleDestroysTheObject) {
    bool destroyed = false;
    const HANDLE h = InsertHandle(std::make_shared<Probe>(&destroyed));
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto held = LookupHandleAs<Probe>(h);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(destroyed) << "a caller still holds the object";
    held.reset();
    EXPECT_TRUE(destroyed);
}

TEST(Handles, UnknownHandlesFailWithInvalidHandle) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x7)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Cleared again, so that the code checked below can only come from the wait and not from
    // CloseHandle above.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Handles, LastErrorBelongsToTheThread) {
    SetLastError(42);
    DWORD other = 1;
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 42u);
}

}  // namespace
}  // namespace vsd
