// The programs' EngineClient against the engine installed in a temporary device, and against a device without
// it.
#include "common/engine_client.h"

#include <gtest/gtest.h>

#include "engine/tests/engine_com_fixture.h"

namespace vsd::testing {
namespace {

using vsd::engine::testing::Digit;
using vsd::engine::testing::InstalledDevice;
using vsd::engine::testing::TempDevice;

// One client object is used before and after the installation, which shows that a failed attempt
// to get the engine is not remembered.
TEST(EngineClientTest, WithoutAnEngineEveryWrapperDoesNothingAndTheNextCallTriesAgain) {
    TempDevice device;  // nothing installed
    EngineClient client(true);
    EXPECT_FALSE(client.EnsureEngine());
    EXPECT_EQ(client.engine(), nullptr);
    EXPECT_EQ(client.CountStoredTags(), 0);
    // The fives are markers: a failed listing must leave the caller's buffer untouched.
    std::uint32_t pairs[2] = {5, 5};
    EXPECT_FALSE(client.ListStoredTags(pairs, 1));
    EXPECT_EQ(pairs[0], 5u);
    FILETIME time{};
    EXPECT_FALSE(client.GetModelFileTime(&time));
    EXPECT_EQ(client.DeleteStoredTag(1, 1), E_FAIL);
    // These calls give no result to check; the test only requires that they return without an
    // engine.
    client.SetNotifyWindow(nullptr);
    client.AlertBeep(1);
    client.SignalAudioReleased();

    // Once the suite is there, the same client gets its engine.
    const std::string installed = vsd::engine::testing::RunOnDevice(device, "bin/vsd-device install");
    // The installer is a separate program, so its printed text is the evidence of success. Nothing
    // after this makes sense without it, hence the assertion.
    ASSERT_NE(installed.find("installed the suite"), std::string::npos) << installed;
    EXPECT_TRUE(client.EnsureEngine());
    IVoiceTagEngine* first = client.engine();
    EXPECT_TRUE(client.EnsureEngine());
    EXPECT_EQ(client.engine(), first);  // one engine object
    client.ReleaseEngine();
    EXPECT_EQ(client.engine(), nullptr);
}

TEST(EngineClientTest, ListsCountsAndDeletesTheStoredTags) {
    InstalledDevice installed;
    // With one utterance per tag, each Train call below completes its tag and can return S_OK. It
    // is set before the engine is created.
    InstalledDevice::SetSpeechNumber(u"TrainCount", 1);
    EngineClient client(false);  // the fixture's thread owns COM
    ASSERT_TRUE(client.EnsureEngine());
    EXPECT_EQ(client.CountStoredTags(), 0);
    FILETIME before{};
    EXPECT_TRUE(client.GetModelFileTime(&before));
    for (auto [digit, id] : {std::pair{3, 300u}, std::pair{9, 900u}}) {
        // Train blocks while it listens, so the utterance must already be queued when it is
        // called. An empty string from QueueUtterance means success.
        ASSERT_EQ(vsd::audio::QueueUtterance(Digit(digit, "jackson", 0)), "");
        TagRequest request{16, 3, id, 2};
        ASSERT_EQ(client.engine()->Train(1, &request), S_OK);
    }
    EXPECT_EQ(client.CountStoredTags(), 2);

    // There is room for three pairs but only two tags are stored. The sevens show that the unused
    // pair is really overwritten.
    std::uint32_t pairs[6] = {7, 7, 7, 7, 7, 7};
    ASSERT_TRUE(client.ListStoredTags(pairs, 3));
    EXPECT_EQ(pairs[4], 0u);  // the third entry is zeroed
    EXPECT_EQ(pairs[5], 0u);
    // Each pair holds the category, then the id. Comparing sums keeps the test independent of the
    // order in which the tags are listed.
    EXPECT_EQ(pairs[0] + pairs[2], 4u);     // categories 2 and 2
    EXPECT_EQ(pairs[1] + pairs[3], 1200u);  // ids 300 and 900
    FILETIME after{};
    EXPECT_TRUE(client.GetModelFileTime(&after));
    EXPECT_NE(after.dwLowDateTime | after.dwHighDateTime, 0u);

    EXPECT_EQ(client.DeleteStoredTag(300, 2), S_OK);
    // Deleting the same tag again is not an error: S_FALSE says there was nothing to delete, and
    // the other tag remains.
    EXPECT_EQ(client.DeleteStoredTag(300, 2), S_FALSE);
    EXPECT_EQ(client.CountStoredTags(), 1);
    client.ReleaseEngine();
}

}  // namespace
}  // namespace vsd::testing
