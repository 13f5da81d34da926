#include <gtest/gtest.h>

#include "platform/sync/sync.h"

TEST(Mutex, Smoke) {
    HANDLE h = CreateMutexW(nullptr, FALSE, u"x");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_FALSE(ReleaseMutex(h));
    CloseHandle(h);
}
