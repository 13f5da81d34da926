// Running out of memory inside the library: every call answers with a result (never an exception), and
// whatever it took it gives back. The test binary's own operator new fails on command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "contracts/tag_database.h"
#include "platform/fs/tests/fs_fixture.h"
#include "platform/sync/sync.h"

#include "tagdb/tests/failing_allocator.h"

namespace vsd::testing {
namespace {

// Runs a table of library calls against one shared handle, repeating each with its first, second
// and later allocations made to fail until it succeeds with allocations to spare. Three saved
// one-record lists give the calls something to find. The thread's allocation counter is set just
// before a call and put back to -1 right after it, ahead of the checks, which may allocate
// themselves. Opening a handle is tried the same way at the end.
class TagDatabaseMemoryTest : public FsTest {};

TEST_F(TagDatabaseMemoryTest, EveryCallAnswersWhenAnAllocationFails) {
    WString name = u"Name";
    WString number = u"0123";
    // Flags 10 is the data length in bytes: four digits and a terminator, 5 units of 2 bytes.
    VSDDBObject record{-1, 4, 0, 10, name.data(), reinterpret_cast<BYTE*>(number.data())};
    {
        const vsd::UniqueTagDatabase db(VSDDB_Init(u"\\Windows"));
        for (int kind = 0; kind < 3; ++kind)
            ASSERT_EQ(VSDDB_SaveDBObjectFile(db.get(), kind, 1, &record), VSDDB_OK);
    }
    // Each call is run with its first, second, ... allocation failing until it needs no more.
    using Call = int32_t (*)(VSDDBHandle);
    const std::vector<std::pair<const char*, Call>> calls = {
        {"IsDBReady", [](VSDDBHandle db) { return VSDDB_IsDBReady(db, VSDDB_KIND_ALL); }},
        {"GetDBFileTime",
         [](VSDDBHandle db) {
             FILETIME time{};
             return VSDDB_GetDBFileTime(db, VSDDB_KIND_ALL, &time);
         }},
        {"GetAllObject",
         [](VSDDBHandle db) {
             int32_t count = 0;
             VSDDBObject* list = nullptr;
             const int32_t result = VSDDB_GetAllObject(db, VSDDB_KIND_ALL, &count, &list, TRUE, TRUE);
             // A successful load keeps the kinds locked, so it is freed here, before the next call
             // in the table runs.
             if (result == VSDDB_OK)
                 VSDDB_FreeAllObject(db, VSDDB_KIND_ALL);
             return result;
         }},
        {"GetObject",
         [](VSDDBHandle db) {
             VSDDBObject found{};
             return VSDDB_GetObject(db, -1, VSDDB_KIND_ALL, &found, TRUE, TRUE);
         }},
        {"GetPhoneNumber",
         [](VSDDBHandle db) {
             WCHAR out[16];
             return VSDDB_GetPhoneNumber(db, -1, out, 16);
         }},
        {"SaveDBObjectFile",
         [](VSDDBHandle db) {
             WString n = u"Other";
             VSDDBObject r{-1, 5, 0, 0, n.data(), nullptr};
             return VSDDB_SaveDBObjectFile(db, VSDDB_KIND_CONTACT, 1, &r);
         }},
    };
    VSDDBHandle db = VSDDB_Init(u"\\Windows");
    ASSERT_NE(db, nullptr);
    for (const auto& [what, call] : calls) {
        for (long fail_at = 0;; ++fail_at) {
            vsd::testing::allocations_left = fail_at;
            int32_t result = 0;
            bool threw = false;
            try {
                result = call(db);
            } catch (...) {
                threw = true;
            }
            // Zero also remains when a call used exactly fail_at allocations. A call needing 3
            // fails at 0 to 2, succeeds at 3 with the counter on 0, and leaves 1 at fail_at 4,
            // where its result is finally checked.
            const bool failed_one = vsd::testing::allocations_left == 0;
            vsd::testing::allocations_left = -1;
            ASSERT_FALSE(threw) << what << " failing allocation " << fail_at;
            if (!failed_one) {  // the call needed fewer allocations: it ran as usual
                EXPECT_EQ(result, VSDDB_OK) << what;
                break;
            }
            // Bounds the loop should a call always use up its allowance.
            ASSERT_LT(fail_at, 1000) << what;
        }
        // Nothing stays locked after a failed call.
        for (LPCWSTR mutex_name : vsd::kTagDatabaseMutexes) {
            const vsd::UniqueHandle m(CreateMutexW(nullptr, FALSE, mutex_name));
            EXPECT_EQ(WaitForSingleObject(m.get(), 0), WAIT_OBJECT_0) << what;
            ReleaseMutex(m.get());
        }
    }
    for (long fail_at = 0; fail_at < 4; ++fail_at) {
        vsd::testing::allocations_left = fail_at;
        vsd::UniqueTagDatabase other;
        EXPECT_NO_THROW(other.Reset(VSDDB_Init(u"\\Windows"))) << fail_at;
        // Restored before `other` is destroyed, so the release runs with normal memory.
        vsd::testing::allocations_left = -1;
    }
    EXPECT_EQ(VSDDB_Release(db), VSDDB_OK);
}

}  // namespace
}  // namespace vsd::testing
