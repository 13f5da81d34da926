/*
 * Checks the phone at three levels: the plain functions for numbers, request blocks and log lines,
 * a Phone object driven directly in the test's process, and the phone as other processes reach it.
 * A temporary device root holds the call log and the status, so results are read back with
 * ReadCallLog and ReadPhoneStatus rather than from the object alone. PhoneLogic hands the Phone
 * its times as plain numbers, so its tests need no waiting. PhoneDevice builds on it with a caller
 * program and the device tool, and has to wait for whatever happens later in another process.
 */
#include "platform/cell/phone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/audio/audio_config.h"
#include "platform/cell/sim_card.h"
#include "platform/cell/tapi.h"
#include "platform/core/device.h"
#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "platform/sync/sync.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/temp_device.h"
#include "platform/window/window.h"

namespace vsd::testing {
namespace {

namespace fs = std::filesystem;

// The pairs mark where the check draws its border. Letters pass beside digits ("1-800-FLOWERS")
// but not alone ("abc"), a leading plus passes but one between digits does not ("12+3"), and a
// plain space passes while a no-break space is refused. The last two rows fix the longest number
// at 79 characters.
TEST(PhoneNumbers, OnlyWhatThePhoneCanDial) {
    const struct {
        const char16_t* number;
        bool dialable;
    } cases[] = {
        {u"0301234", true},
        {u"+49 (30) 123-45.67", true},
        {u"*31#0301", true},
        {u"0301p22w3,4", true},
        {u"", false},
        {u"+", false},
        {u"()- ", false},
        {u"12+3", false},
        {u"0301;rm", false},
        {u"0301\n2", false},
        {u"abc", false},
        {u"1-800-FLOWERS", true},
        {u"030/1234 ext 5", true},
        {u"0301\u00A0234", false},
        {u"0301'", false},
        {u"0123456789012345678901234567890123456789012345678901234567890123456789012345678", true},    // 79
        {u"01234567890123456789012345678901234567890123456789012345678901234567890123456789", false},  // 80
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDialableNumber(c.number), c.dialable) << ToUtf8(c.number);
}

// A round trip through the byte block. The Cyrillic name shows that characters beyond ASCII
// survive, and the empty comment shows that an empty text still decodes as part of a complete
// request.
TEST(PhoneRequests, TravelWhole) {
    PhoneRequest request;
    request.kind = PhoneRequest::kIncoming;
    request.number = u"0301";
    request.application = u"Quillon";
    request.called_party = u"Анна Петрова";
    request.comment = u"";
    request.seconds = 7;
    const auto bytes = EncodePhoneRequest(request);
    const auto back = DecodePhoneRequest(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, PhoneRequest::kIncoming);
    EXPECT_EQ(back->number, u"0301");
    EXPECT_EQ(back->application, u"Quillon");
    EXPECT_EQ(back->called_party, u"Анна Петрова");
    EXPECT_EQ(back->seconds, 7u);
}

// Each case damages one thing in a block that was just shown to decode, so a refusal can only come
// from that damage. The block has eight bytes of numbers, then four texts of 16-bit characters,
// each closed by a zero character.
TEST(PhoneRequests, MalformedBlocksAreRefused) {
    PhoneRequest request;
    request.number = u"0301";
    const auto good = EncodePhoneRequest(request);
    // Takes its own copy of the bytes, so a case can pass a changed vector or a shortened range
    // without touching the good block.
    const auto decodes = [](std::vector<BYTE> bytes) {
        return DecodePhoneRequest(bytes.data(), bytes.size());
    };
    ASSERT_TRUE(decodes(good));
    EXPECT_FALSE(DecodePhoneRequest(nullptr, 0));
    EXPECT_FALSE(decodes({good.begin(), good.end() - 2}));  // the comment's terminator is missing
    auto longer = good;
    // Two zero bytes make one zero character, which reads as one more empty text after the four
    // expected.
    longer.push_back(0);
    longer.push_back(0);
    EXPECT_FALSE(decodes(longer));  // a fifth text
    auto kind = good;
    kind[0] = 9;
    EXPECT_FALSE(decodes(kind));
    auto seconds = good;
    // Byte 7 is the highest byte of the little-endian seconds, so 0x7F makes the value at least
    // 0x7F000000, about 2.1 billion seconds, which the decoder must refuse.
    seconds[7] = 0x7F;
    EXPECT_FALSE(decodes(seconds));
    // A text longer than its field.
    std::vector<BYTE> overlong(good.begin(), good.begin() + 8);
    // 200 characters, two bytes each with the low byte first, follow the intact eight-byte start.
    for (int i = 0; i < 200; ++i) {
        overlong.push_back('1');
        overlong.push_back(0);
    }
    // Eight zero bytes are four terminators: one ends the long text and three stand for empty
    // texts. The count of texts is therefore right, and only the length can cause the refusal.
    for (int i = 0; i < 8; ++i)
        overlong.push_back(0);
    EXPECT_FALSE(decodes(overlong));
}

// Tabs separate the nine fields of a line, so the tab inside the name has to become a space when
// the record is written. Otherwise "Anna\tPetrova" would split into two fields and the line could
// not be read back.
TEST(CallLog, LinesReadBackAndBrokenOnesAreSkipped) {
    CallRecord record{3, "2026-12-26 02:40:01", "outgoing", u"0301", u"Anna\tPetrova", u"", u"", "ended", 12};
    const std::string line = FormatCallRecord(record);
    EXPECT_EQ(line, "3\t2026-12-26 02:40:01\toutgoing\t0301\tAnna Petrova\t\t\tended\t12");
    const auto back = ParseCallRecord(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->called_party, u"Anna Petrova");
    EXPECT_EQ(back->seconds, 12u);
    // In order: an empty line, an id that is not a number, an unknown direction, eight fields
    // instead of nine, and negative seconds.
    for (const char* broken :
         {"", "x\t2026\toutgoing\t1\t\t\t\tended\t1", "1\tt\tsideways\t1\t\t\t\tended\t1",
          "1\tt\toutgoing\t1\t\t\tended\t1", "1\tt\toutgoing\t1\t\t\t\tended\t-1"})
        EXPECT_FALSE(ParseCallRecord(broken)) << broken;
}

// The phone's decisions, on a device of its own (the log and the status live there).
class PhoneLogic : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(MakeTempDevice("phone").empty()); }
    // The directory is removed before the root is reset, since DeviceRoot() must still name it.
    // The error code overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(DeviceRoot(), ec);
        SetDeviceRootForProcess({});
    }
    // Builds a request in the test's process; with kIncoming the same request stands for a call
    // that rings instead of one that is dialled.
    static PhoneRequest Dial(const char16_t* number, PhoneRequest::Kind kind = PhoneRequest::kDial) {
        PhoneRequest request;
        request.kind = kind;
        request.number = number;
        request.called_party = u"Anna";
        return request;
    }
};

TEST_F(PhoneLogic, ACallIsBusyWhileItLastsAndLoggedWithItsEnd) {
    Phone phone;
    phone.Start();
    ASSERT_EQ(phone.Take(Dial(u"0301"), 1000), 0);
    EXPECT_EQ(ReadPhoneStatus(), kPhoneStatusCalling);
    ASSERT_EQ(ReadCallLog().size(), 1u);
    EXPECT_EQ(ReadCallLog()[0].result, "active");
    phone.Connect();
    EXPECT_EQ(ReadPhoneStatus(), kPhoneStatusTalking);
    // A second request during the call is refused and logged as busy.
    EXPECT_EQ(phone.Take(Dial(u"0302"), 2000), TAPIERR_DEVICEINUSE);
    EXPECT_EQ(ReadPhoneStatus(), kPhoneStatusTalking);
    // Times are in milliseconds. The call was taken at 1000 and ends at 13500, which is 12.5
    // seconds and is logged as 12. Connect() is given no time, so the length counts from Take().
    phone.TimeUp(13500);
    EXPECT_EQ(ReadPhoneStatus(), 0u);
    const auto log = ReadCallLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].result, "ended");
    EXPECT_EQ(log[0].seconds, 12u);
    EXPECT_EQ(log[0].called_party, u"Anna");
    EXPECT_EQ(log[1].result, "busy");
    EXPECT_EQ(log[1].number, u"0302");
}

TEST_F(PhoneLogic, HangingUpAndWhatIsRefused) {
    Phone phone;
    phone.Start();
    PhoneRequest hang_up;
    hang_up.kind = PhoneRequest::kHangUp;
    // With no call in progress there is nothing to hang up, so the request fails instead of
    // passing as a success.
    EXPECT_EQ(phone.Take(hang_up, 0), TAPIERR_REQUESTFAILED);
    EXPECT_EQ(phone.Take(Dial(u"not a number"), 0), TAPIERR_INVALDESTADDRESS);
    // Neither refusal leaves a record, unlike a busy one, which is logged.
    EXPECT_TRUE(ReadCallLog().empty());
    ASSERT_EQ(phone.Take(Dial(u"0301", PhoneRequest::kIncoming), 0), 0);
    EXPECT_EQ(ReadPhoneStatus(), kPhoneStatusIncoming);
    phone.Connect();  // only an outgoing call is answered by the other side
    EXPECT_EQ(ReadPhoneStatus(), kPhoneStatusIncoming);
    EXPECT_EQ(phone.Take(hang_up, 4000), 0);
    EXPECT_EQ(ReadPhoneStatus(), 0u);
    EXPECT_EQ(ReadCallLog()[0].result, "hung up");
    EXPECT_EQ(ReadCallLog()[0].direction, "incoming");
}

TEST_F(PhoneLogic, APhoneThatStoppedDuringACallLosesIt) {
    {
        Phone phone;
        phone.Start();
        ASSERT_EQ(phone.Take(Dial(u"0301"), 0), 0);
    }  // killed: the log says active, the status busy
    EXPECT_NE(ReadPhoneStatus(), 0u);
    Phone phone;
    // Start() repairs what the earlier phone left on the device: it clears the call bits and turns
    // the record still marked active into a lost one.
    phone.Start();
    EXPECT_EQ(ReadPhoneStatus(), 0u);
    EXPECT_EQ(ReadCallLog()[0].result, "lost");
    ASSERT_EQ(phone.Take(Dial(u"0302"), 0), 0);
    // Ids continue from the log on the device, so a new Phone object does not begin again at 1.
    EXPECT_EQ(ReadCallLog()[1].id, 2u);
}

// The SIM card and the calls share "Status": each changes only its own bits, whatever the other does.
TEST_F(PhoneLogic, TheNoSimBitAndTheCallBitsKeepEachOther) {
    // kRemove and kInsert change the card, the others act on the phone. Each case is a sequence of
    // these, because the result must not depend on which side wrote "Status" last.
    enum Step { kRemove, kInsert, kDial, kRing, kConnect, kEnd, kRestart };
    const struct {
        const char* name;
        std::vector<Step> steps;
        DWORD status;  // after the last step
    } cases[] = {
        {"card removed", {kRemove}, kPhoneStatusNoSim},
        {"card put back", {kRemove, kInsert}, 0},
        {"dialled without a card", {kRemove, kDial}, kPhoneStatusNoSim | kPhoneStatusCalling},
        {"connected without a card", {kRemove, kDial, kConnect}, kPhoneStatusNoSim | kPhoneStatusTalking},
        {"call ended without a card", {kRemove, kDial, kConnect, kEnd}, kPhoneStatusNoSim},
        {"card removed during a call", {kRing, kRemove}, kPhoneStatusNoSim | kPhoneStatusIncoming},
        {"card removed during a call that ends", {kRing, kRemove, kEnd}, kPhoneStatusNoSim},
        {"card put back during a call", {kRemove, kDial, kInsert}, kPhoneStatusCalling},
        {"phone restarted during a call without a card", {kRemove, kDial, kRestart}, kPhoneStatusNoSim},
        {"phone restarted after the card came back", {kRemove, kInsert, kRestart}, 0},
    };
    for (const auto& c : cases) {
        // The cases share one device, so each begins by putting the card back; otherwise the
        // no-SIM bit of an earlier case would fail the check for 0 below.
        ASSERT_TRUE(UpdateSimCard([](SimCard& card) { card.present = true; }));
        Phone phone;
        phone.Start();
        ASSERT_EQ(ReadPhoneStatus(), 0u) << c.name;
        DWORD now = 0;
        for (const Step step : c.steps) {
            now += 1000;
            switch (step) {
                case kRemove:
                case kInsert:
                    ASSERT_TRUE(UpdateSimCard([&](SimCard& card) { card.present = step == kInsert; }));
                    break;
                case kDial:
                case kRing:
                    ASSERT_EQ(phone.Take(Dial(u"0301",
                                              step == kDial ? PhoneRequest::kDial : PhoneRequest::kIncoming),
                                         now),
                              0);
                    break;
                case kConnect:
                    phone.Connect();
                    break;
                case kEnd:
                    phone.TimeUp(now);
                    break;
                case kRestart:
                    // Replaces the phone without hanging up, as if its process had ended, so that
                    // Start() finds the call bits still set on the device.
                    phone = Phone();
                    phone.Start();
                    break;
            }
        }
        EXPECT_EQ(ReadPhoneStatus(), c.status) << c.name;
        // The object knows only the call bits, while the device's status also carries the no-SIM
        // bit. With the card removed during a ringing call, the device shows both and
        // phone.status() only the incoming bit.
        EXPECT_EQ(phone.status(), c.status & kPhoneStatusCallBits) << c.name;
        // Several cases stop with a call in progress; ending it here keeps it from reaching into
        // the next case.
        phone.TimeUp(now + 1000);
    }
}

// The phone as programs reach it: the shell's process, the device tool, cellcore.dll's ordinal.
class PhoneDevice : public PhoneLogic {
  protected:
    void SetUp() override {
        // The base class must run first, because the caller program is copied into the device root
        // it creates.
        PhoneLogic::SetUp();
        fs::copy_file(std::string(VSD_BINARY_DIR) + "/tests/phone_test_caller",
                      DeviceRoot() / "fs" / "Windows" / "Caller.exe");
    }
    void TearDown() override {
        // The device's processes are stopped while the root still exists and is still set: Tool()
        // passes DeviceRoot() to the command, and the base class then deletes and resets it.
        Tool("shutdown");
        Tool("stop-server");
        PhoneLogic::TearDown();
    }
    // Names the test's device in the environment, so the tool works on this temporary device. The
    // tests read an empty result as a command that had nothing to report.
    static std::string Tool(const std::string& arguments) {
        return RunCommand("VSD_DEVICE='" + DeviceRoot().string() + "' " VSD_BINARY_DIR "/bin/vsd-device " +
                          arguments);
    }
    // Runs the caller program; its exit code.
    static DWORD Call(const char16_t* arguments) {
        PROCESS_INFORMATION process{};
        // A caller that could not be started gives 0, which the caller program itself does not
        // return here: it uses 1 to 3 for its own failures and 100 plus the answer otherwise.
        if (!CreateProcessW(u"\\Windows\\Caller.exe", arguments, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            nullptr, &process))
            return 0;
        DWORD code = 0;
        WaitForSingleObject(process.hProcess, 20000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }
};

TEST_F(PhoneDevice, TheCallGoesOnAfterTheCallerEndedUntilHungUp) {
    ASSERT_EQ(Call(u"0301234 \"Anna Petrova\""), 100u);  // started the shell, handed over, ended
    // The other side answers some time after the request was taken, in the shell's process, so the
    // state is polled instead of read once.
    EXPECT_TRUE(WaitFor([] { return ReadPhoneStatus() == kPhoneStatusTalking; }));
    const auto log = ReadCallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].number, u"0301234");
    EXPECT_EQ(log[0].called_party, u"Anna Petrova");
    EXPECT_EQ(log[0].direction, "outgoing");
    EXPECT_EQ(log[0].result, "active");
    EXPECT_NE(Tool("phone state").find("talking"), std::string::npos);
    // A second program's request while the phone is busy.
    EXPECT_EQ(Call(u"0302 Bob"), static_cast<DWORD>(100 + TAPIERR_DEVICEINUSE));
    EXPECT_EQ(Tool("phone hangup"), "");
    EXPECT_EQ(ReadPhoneStatus(), 0u);
    const std::string shown = Tool("phone log");
    EXPECT_NE(shown.find("0301234"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"Anna Petrova\"  hung up after"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"Bob\"  busy"), std::string::npos) << shown;
    EXPECT_NE(Tool("phone hangup").find("there is no call"), std::string::npos);
    EXPECT_EQ(Call(u"0301;reboot Mallory"), static_cast<DWORD>(100 + TAPIERR_INVALDESTADDRESS));
}

TEST_F(PhoneDevice, ACallEndsAfterTheDevicesCallTime) {
    // Set before the call is made, so the call ends by itself after one second and the test need
    // not wait for the device's usual length.
    SetRegistryNumber(HKEY_LOCAL_MACHINE, kDeviceSettingsKey, kPhoneCallSecondsSetting, 1);
    EXPECT_EQ(Tool("phone call 0301 --name Caller"), "");
    EXPECT_EQ(ReadPhoneStatus(), kPhoneStatusIncoming);
    EXPECT_TRUE(WaitFor([] { return ReadPhoneStatus() == 0; }));
    ASSERT_EQ(ReadCallLog().size(), 1u);
    EXPECT_EQ(ReadCallLog()[0].result, "ended");
    EXPECT_EQ(ReadCallLog()[0].direction, "incoming");
    // The single quotes keep the command shell from treating the semicolon as the end of the
    // command, so the whole text reaches the number check.
    EXPECT_NE(Tool("phone call '0301;x'").find("not a number"), std::string::npos);
}

// The tool's card and the shell's phone in their own processes: the no-SIM bit outlives a call and the
// shell's start, and goes when the card is put back.
TEST_F(PhoneDevice, TheToolsCardKeepsTheNoSimBitThroughACall) {
    EXPECT_EQ(Tool("sim remove"), "");
    EXPECT_EQ(ReadPhoneStatus(), kPhoneStatusNoSim);
    // The no-SIM bit alone is 0x00000002 and counts as idle, since no call bit is set.
    EXPECT_EQ(Tool("phone state"), "Status 0x00000002: idle, no SIM card\n");
    EXPECT_EQ(Tool("phone call 0301 --seconds 1"), "");  // starts the shell, which rings
    EXPECT_EQ(ReadPhoneStatus(), kPhoneStatusNoSim | kPhoneStatusIncoming);
    // The awaited value is the no-SIM bit and not 0: the end of the call may clear only the call
    // bits.
    EXPECT_TRUE(WaitFor([] { return ReadPhoneStatus() == kPhoneStatusNoSim; })) << ReadPhoneStatus();
    EXPECT_EQ(Tool("sim insert"), "");
    EXPECT_EQ(ReadPhoneStatus(), 0u);
    EXPECT_EQ(Tool("phone state"), "Status 0x00000000: idle\n");
}

TEST_F(PhoneDevice, TheAudioManagerLogsTheVoiceRecognitionSignals) {
    ASSERT_NE(Tool("boot").find("service host"), std::string::npos);
    HWND manager = FindWindowW(u"AUDIO_MANAGER", nullptr);
    ASSERT_NE(manager, nullptr);
    // Registering the same text gives the same message number in every process, which is how the
    // test and the audio manager agree on it.
    const UINT message = RegisterWindowMessageW(u"VoiceRecognitionMessage");
    DWORD_PTR answer = 0;
    for (const WPARAM signal : {100, 101}) {
        // The send waits up to a second for the window's answer, so the second signal goes out
        // only after the first was handled, and the order in the log can be checked.
        ASSERT_NE(SendMessageTimeoutW(manager, message, signal, 0, SMTO_NORMAL, 1000, &answer), 0);
        EXPECT_EQ(answer, 1u);
    }
    std::ifstream in(audio::AudioDir() / "manager.log");
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto starts = log.find("VoiceRecognitionMessage 100 (listening starts) 0\n");
    const auto done = log.find("VoiceRecognitionMessage 101 (listening done) 0\n");
    EXPECT_NE(starts, std::string::npos) << log;
    EXPECT_NE(done, std::string::npos) << log;
    EXPECT_LT(starts, done);
}

}  // namespace
}  // namespace vsd::testing
