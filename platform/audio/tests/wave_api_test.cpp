// The wave API's contract as the suite's capture and playback objects rely on it: notifications on the driver
// thread in order, reset and close, header rules, enumeration, injected failures and the maker's messages.
#include "platform/audio/tests/audio_fixture.h"
#include "platform/core/text.h"

namespace vsd::audio::testing {
namespace {

// WIM_OPEN first, then the data, WIM_CLOSE last; all on one driver thread that is not the caller's.
TEST_F(AudioDeviceTest, CaptureNotificationsArriveOnTheDriverThreadInOrder) {
    CaptureClient client(PcmFormat(8000), 640, 3);
    ASSERT_EQ(client.result(), MMSYSERR_NOERROR);
    ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
    client.Capture(6);
    // Closing comes before the notes are copied, since WIM_CLOSE is sent by the close and would
    // otherwise be missing from the list.
    client.Close();
    const auto notes = client.log().Notes();
    // WIM_OPEN, six blocks and WIM_CLOSE make 8. More are allowed, because the driver may have
    // filled further buffers by the time the client closes.
    ASSERT_GE(notes.size(), 8u);
    EXPECT_EQ(notes.front().message, WIM_OPEN);
    EXPECT_EQ(notes.back().message, WIM_CLOSE);
    for (std::size_t i = 1; i + 1 < notes.size(); ++i)
        EXPECT_EQ(notes[i].message, WIM_DATA) << i;
    for (const auto& note : notes) {
        EXPECT_NE(note.thread, std::this_thread::get_id());
        EXPECT_EQ(note.thread, notes.front().thread);
    }
}

// The playback side of the same contract, with one addition: the buffers must come back in the
// order they were written, which the header pointers show.
TEST_F(AudioDeviceTest, PlaybackNotificationsArriveOnTheDriverThreadInOrder) {
    PlaybackClient client(PcmFormat(8000));
    ASSERT_EQ(client.result(), MMSYSERR_NOERROR);
    std::vector<WAVEHDR*> headers;
    for (int i = 0; i < 3; ++i)
        headers.push_back(client.Write(std::vector<BYTE>(1280, 1)));
    ASSERT_TRUE(client.log().WaitFor(WOM_DONE, 3));
    client.Close();
    auto& log = client.log();
    const auto notes = log.Notes();
    // The count is exact here: each of the three buffers is written once and so comes back once,
    // between WOM_OPEN and WOM_CLOSE.
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0].message, WOM_OPEN);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes[1 + i].message, WOM_DONE);
        EXPECT_EQ(notes[1 + i].header, headers[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(notes[4].message, WOM_CLOSE);
    for (const auto& note : notes) {
        EXPECT_NE(note.thread, std::this_thread::get_id());
        EXPECT_EQ(note.thread, notes[0].thread);
    }
}

// Reset gives every queued buffer back (done, nothing recorded) before it returns; only then may the
// handle close.
TEST_F(AudioDeviceTest, ResetReturnsEveryQueuedBufferBeforeItReturns) {
    // With this failure the driver never fills a buffer, so all five are sure to be queued still
    // when the calls below are tried. With a working microphone the answers would depend on
    // timing.
    config_.inputs[0].failure = Failure::kNoData;
    Save();
    NoteLog log;
    HWAVEIN in = nullptr;
    const auto format = PcmFormat(8000);
    ASSERT_EQ(waveInOpen(&in, 0, &format, reinterpret_cast<DWORD_PTR>(&RecordInNote),
                         reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<BYTE> data(640);
    WAVEHDR headers[5]{};
    // The five headers point at the same 640 bytes; only the headers are looked at here, and no
    // sound is recorded into the memory.
    for (auto& header : headers) {
        header.lpData = reinterpret_cast<LPSTR>(data.data());
        header.dwBufferLength = 640;
        ASSERT_EQ(waveInPrepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    // While buffers are queued, three things are refused with the same answer: closing the handle,
    // unpreparing a queued header and queueing that header a second time.
    EXPECT_EQ(waveInClose(in), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInUnprepareHeader(in, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInAddBuffer(in, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);

    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    // There is no wait before this count. A driver that only scheduled the callbacks and returned
    // from the reset would fail here.
    EXPECT_EQ(log.Count(WIM_DATA), 5u);  // already delivered
    for (auto& header : headers) {
        // The mask picks out three flags: the buffer is done and still prepared, and has left the
        // queue. Staying prepared matters, because the program has to unprepare it itself.
        EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED), WHDR_DONE | WHDR_PREPARED);
        EXPECT_EQ(header.dwBytesRecorded, 0u);
        ASSERT_EQ(waveInUnprepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
        EXPECT_FALSE(header.dwFlags & WHDR_PREPARED);
    }
    // The same call answered WAVERR_STILLPLAYING above; now that the header is neither queued nor
    // prepared, the missing preparation is the reason.
    EXPECT_EQ(waveInAddBuffer(in, &headers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(log.Notes().back().message, WIM_CLOSE);
    // A closed handle is recognised as invalid by later calls, both a second close and a start.
    EXPECT_EQ(waveInClose(in), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInStart(in), MMSYSERR_INVALHANDLE);
}

// The driver releases its lock before it calls back: a callback may hand the buffer straight back and ask for
// the position, and the stream goes on.
TEST_F(AudioDeviceTest, ACallbackMayHandItsBufferBackAtOnce) {
    // Both members are atomic because the driver thread writes them while the test thread polls
    // and reads them.
    struct Recycler {
        std::atomic<int> blocks{0};
        std::atomic<MMRESULT> failure{MMSYSERR_NOERROR};
    } recycler;
    // The lambda captures nothing, so the unary plus below can turn it into the plain function
    // pointer that waveInOpen takes; its state travels through the instance value instead.
    auto proc = [](HWAVEIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
        auto* r = reinterpret_cast<Recycler*>(instance);
        // Only WIM_DATA is counted, since the increment is not reached for other messages. Blocks
        // 1 to 20 are handed back; block 21 is counted and kept, which ends the stream.
        if (message != WIM_DATA || ++r->blocks > 20)
            return;
        MMTIME time{};
        time.wType = TIME_BYTES;
        // A failed call is stored rather than asserted here, and the test thread checks it once
        // the stream has ended.
        if (const MMRESULT failed = waveInGetPosition(handle, &time, sizeof time))
            r->failure = failed;
        if (const MMRESULT failed =
                waveInAddBuffer(handle, reinterpret_cast<WAVEHDR*>(param1), sizeof(WAVEHDR)))
            r->failure = failed;
    };
    HWAVEIN in = nullptr;
    const auto format = PcmFormat(8000);
    ASSERT_EQ(waveInOpen(&in, 0, &format, reinterpret_cast<DWORD_PTR>(+proc),
                         reinterpret_cast<DWORD_PTR>(&recycler), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<BYTE> data(1280);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(data.data());
    header.dwBufferLength = 1280;
    ASSERT_EQ(waveInPrepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
    // There is just this one buffer, so each further block depends on the callback having handed
    // it back.
    ASSERT_EQ(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    // Ends at block 21. The callbacks run one after another on the driver thread, so by then the
    // results of all 20 returns are stored and `failure` can be read.
    while (recycler.blocks <= 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(recycler.failure, MMSYSERR_NOERROR);
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInUnprepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// A callback that resets or closes its own handle would wait for itself: it is told the handle is busy.
TEST_F(AudioDeviceTest, ResetAndCloseFromTheCallbackAnswerHandleBusy) {
    struct Probe {
        // These two are plain values, written by the driver thread and read by the test thread.
        // They rely on `done` being set after them: once the test sees it true, both results are
        // visible.
        MMRESULT reset = 0, close = 0;
        std::atomic<bool> done{false};
    } probe;
    auto proc = [](HWAVEIN handle, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
        auto* p = reinterpret_cast<Probe*>(instance);
        // The calls are tried only once, on the first block, so a later notification cannot
        // overwrite the results.
        if (message != WIM_DATA || p->done)
            return;
        p->reset = waveInReset(handle);
        p->close = waveInClose(handle);
        p->done = true;
    };
    HWAVEIN in = nullptr;
    const auto format = PcmFormat(8000);
    ASSERT_EQ(waveInOpen(&in, 0, &format, reinterpret_cast<DWORD_PTR>(+proc),
                         reinterpret_cast<DWORD_PTR>(&probe), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<BYTE> data(640);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(data.data());
    header.dwBufferLength = 640;
    ASSERT_EQ(waveInPrepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    while (!probe.done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(probe.reset, MMSYSERR_HANDLEBUSY);
    EXPECT_EQ(probe.close, MMSYSERR_HANDLEBUSY);
    // The same two calls now succeed from the test's own thread, so the refusals in the callback
    // left the handle open and usable.
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInUnprepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// Passes one wrong argument at a time and expects a specific error for each, on a device that is
// open but not started.
TEST_F(AudioDeviceTest, HeadersAndHandlesAreChecked) {
    CaptureClient client(PcmFormat(8000), 640, 1);
    ASSERT_EQ(client.result(), MMSYSERR_NOERROR);
    WAVEHDR header{};
    EXPECT_EQ(waveInPrepareHeader(client.handle(), &header, sizeof header), MMSYSERR_INVALPARAM);  // no data
    std::vector<BYTE> data(640);
    header.lpData = reinterpret_cast<LPSTR>(data.data());
    header.dwBufferLength = 640;
    // The header now has data and a length, so the size, one byte short, is the only thing left to
    // object to.
    EXPECT_EQ(waveInPrepareHeader(client.handle(), &header, sizeof header - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInPrepareHeader(client.handle(), nullptr, sizeof header), MMSYSERR_INVALPARAM);
    // None of the failed attempts above may have marked the header as prepared, so it is still
    // refused as unprepared.
    EXPECT_EQ(waveInAddBuffer(client.handle(), &header, sizeof header), WAVERR_UNPREPARED);
    // A made-up handle must be looked up and refused, not followed as a pointer.
    EXPECT_EQ(waveInPrepareHeader(reinterpret_cast<HWAVEIN>(0x12345678), &header, sizeof header),
              MMSYSERR_INVALHANDLE);
    MMTIME time{};
    time.wType = TIME_BYTES;
    EXPECT_EQ(waveInGetPosition(client.handle(), &time, sizeof time - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInGetPosition(client.handle(), &time, sizeof time), MMSYSERR_NOERROR);
    // Nothing has been recorded, as capture was not started, so the position in bytes is 0.
    EXPECT_EQ(time.u.cb, 0u);
}

// Runs one table of formats, device numbers and flags through both waveInOpen and waveOutOpen,
// which must answer alike. A query checks the format as an open does but gives no handle.
TEST_F(AudioDeviceTest, OpenChecksFormatDeviceAndFlags) {
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        UINT device;
        DWORD flags;
        MMRESULT expected;
    };
    auto odd = PcmFormat(8000);
    // 8000 Hz, mono, 16 bits needs 8000 x 2 = 16000 bytes a second; saying 8000 contradicts the
    // other fields, so the format is refused although each value alone is plausible.
    odd.nAvgBytesPerSec = 8000;
    auto not_pcm = PcmFormat(8000);
    // Any tag other than WAVE_FORMAT_PCM, which is 1, is refused even when the rest of the format
    // is in order.
    not_pcm.wFormatTag = 2;
    const Case cases[] = {
        {"mono 16-bit", PcmFormat(16000), WAVE_MAPPER, CALLBACK_FUNCTION, MMSYSERR_NOERROR},
        {"stereo 8-bit", PcmFormat(22050, 2, 8), 0, CALLBACK_FUNCTION, MMSYSERR_NOERROR},
        {"not PCM", not_pcm, 0, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"three channels", PcmFormat(8000, 3), 0, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"24 bits", PcmFormat(8000, 1, 24), 0, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"rate too low", PcmFormat(2000), 0, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"sizes disagree", odd, 0, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"no such device", PcmFormat(8000), 1, CALLBACK_FUNCTION, MMSYSERR_BADDEVICEID},
        {"window callback", PcmFormat(8000), 0, 0x00010000, MMSYSERR_INVALFLAG},
        {"query only", PcmFormat(44100), 0, CALLBACK_FUNCTION | WAVE_FORMAT_QUERY, MMSYSERR_NOERROR},
        {"query bad format", PcmFormat(8000, 1, 24), 0, WAVE_FORMAT_QUERY, WAVERR_BADFORMAT},
    };
    // Declared outside the loop so that it outlives each handle that reports to it.
    NoteLog log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a value that is not null, so the check below proves that a failed open or a
        // query clears it, rather than just leaving it alone.
        HWAVEIN in = reinterpret_cast<HWAVEIN>(1);
        EXPECT_EQ(waveInOpen(&in, c.device, &c.format, reinterpret_cast<DWORD_PTR>(&RecordInNote),
                             reinterpret_cast<DWORD_PTR>(&log), c.flags),
                  c.expected);
        // Success alone does not mean there is a handle to close: a query also answers
        // MMSYSERR_NOERROR.
        const bool opened = c.expected == MMSYSERR_NOERROR && !(c.flags & WAVE_FORMAT_QUERY);
        EXPECT_EQ(in != nullptr, opened);
        if (opened) {
            EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
        }
        HWAVEOUT out = nullptr;
        EXPECT_EQ(waveOutOpen(&out, c.device, &c.format, reinterpret_cast<DWORD_PTR>(&RecordOutNote),
                              reinterpret_cast<DWORD_PTR>(&log), c.flags),
                  c.expected);
        if (opened) {
            EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
        }
    }
}

// Gives the same failure to the microphone and to the second output, and expects it from exactly
// those devices while the first output keeps opening normally.
TEST_F(AudioDeviceTest, InjectedOpenFailures) {
    struct Case {
        const char* setting;
        MMRESULT expected;
    };
    // "refused" without a number answers MMSYSERR_ERROR; with one, the number is the result
    // itself, so 6 comes back as MMSYSERR_NODRIVER. "nodata" opens like a healthy device, since it
    // only shows once buffers are queued.
    const Case cases[] = {
        {"busy", MMSYSERR_ALLOCATED}, {"refused", MMSYSERR_ERROR}, {"refused:6", MMSYSERR_NODRIVER},
        {"nodata", MMSYSERR_NOERROR}, {"none", MMSYSERR_NOERROR},
    };
    config_.outputs = {{"Audio Output"}, {"Bluetooth Audio"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_EQ(SetConfigValue(config_, "input.0.failure", c.setting), "");
        ASSERT_EQ(SetConfigValue(config_, "output.1.failure", c.setting), "");
        // The settings exist only in config_ until they are saved; the opens below go by the saved
        // file.
        Save();
        const auto format = PcmFormat(8000);
        HWAVEIN in = nullptr;
        EXPECT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), c.expected);
        // The handle stays null when the open is refused, so only the cases that opened are
        // closed.
        if (in) {
            EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
        }
        HWAVEOUT out = nullptr;
        EXPECT_EQ(waveOutOpen(&out, 1, &format, 0, 0, CALLBACK_NULL), c.expected);
        if (out) {
            EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
        }
        EXPECT_EQ(waveOutOpen(&out, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);  // the other device
        EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    }
}

// "busy:N" answers busy N times, then opens: a client that retries gets through; a new configuration counts
// afresh.
TEST_F(AudioDeviceTest, BusyForACountOfOpensThenFree) {
    ASSERT_EQ(SetConfigValue(config_, "input.0.failure", "busy:2"), "");
    const auto format = PcmFormat(8000);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Saving the same settings again starts the count anew. If it ran on, the first open of
        // the second round would succeed.
        Save();
        HWAVEIN in = nullptr;
        EXPECT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
        EXPECT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
        ASSERT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
        // Once the two busy answers are used up, the device stays free: a fourth open does not
        // start the count over.
        ASSERT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    }
}

// "No data": the driver keeps the buffers; nothing comes until a reset gives them back.
TEST_F(AudioDeviceTest, ADriverWithoutDataNeverReturnsABuffer) {
    config_.inputs[0].failure = Failure::kNoData;
    config_.outputs[0].failure = Failure::kNoData;
    Save();
    CaptureClient client(PcmFormat(8000), 640, 3);
    ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
    PlaybackClient player(PcmFormat(8000));
    ASSERT_EQ(player.result(), MMSYSERR_NOERROR);
    player.Write(std::vector<BYTE>(1280));
    // Each buffer holds 640 samples, or 80 ms at 8000 Hz, so a working device would have returned
    // some within this time at either pacing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(client.log().Count(WIM_DATA), 0u);
    EXPECT_EQ(player.log().Count(WOM_DONE), 0u);
    ASSERT_EQ(waveOutReset(player.handle()), MMSYSERR_NOERROR);
    // As with capture, the reset delivers the notification before it returns, so no wait is
    // needed.
    EXPECT_EQ(player.log().Count(WOM_DONE), 1u);
}

// One listener per microphone across the device: a second open is told the device is allocated.
TEST_F(AudioDeviceTest, TheMicrophoneHasOneListenerAtATime) {
    const auto format = PcmFormat(8000);
    HWAVEIN first = nullptr, second = nullptr;
    ASSERT_EQ(waveInOpen(&first, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // No failure is configured here; the answer comes from the first handle being open. It is the
    // same code an injected "busy" gives, so a client cannot tell the two apart.
    EXPECT_EQ(waveInOpen(&second, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(waveInClose(first), MMSYSERR_NOERROR);
    // Closing the first handle frees the microphone at once, with no delay or retry.
    ASSERT_EQ(waveInOpen(&second, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(second), MMSYSERR_NOERROR);
}

// Reads the device names back through the capability calls, and checks the limits on device
// numbers and on the structure size.
TEST_F(AudioDeviceTest, EnumerationShowsTheConfiguredNames) {
    ASSERT_EQ(SetConfigValue(config_, "outputs",
                             "Audio Output, Bluetooth Audio, A name far longer than thirty-one"),
              "");
    ASSERT_EQ(SetConfigValue(config_, "inputs", "Handset Mic"), "");
    Save();
    EXPECT_EQ(waveInGetNumDevs(), 1u);
    ASSERT_EQ(waveOutGetNumDevs(), 3u);
    // szPname holds 32 characters with the closing zero, so at most 31 of a name fit: the third
    // one has 33 and loses its last two, ending in "thirty-o".
    const char* expected[] = {"Audio Output", "Bluetooth Audio", "A name far longer than thirty-o"};
    for (UINT id = 0; id < 3; ++id) {
        WAVEOUTCAPSW caps{};
        ASSERT_EQ(waveOutGetDevCapsW(id, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_EQ(ToUtf8(caps.szPname), expected[id]);
    }
    WAVEOUTCAPSW mapper{};
    // The mapper is not counted as a device, but it can be asked for its capabilities and answers
    // with the name of the first output.
    ASSERT_EQ(waveOutGetDevCapsW(WAVE_MAPPER, &mapper, sizeof mapper), MMSYSERR_NOERROR);
    EXPECT_EQ(ToUtf8(mapper.szPname), "Audio Output");
    WAVEINCAPSW in{};
    ASSERT_EQ(waveInGetDevCapsW(0, &in, sizeof in), MMSYSERR_NOERROR);
    EXPECT_EQ(ToUtf8(in.szPname), "Handset Mic");
    WAVEOUTCAPSW caps{};
    // Numbers start at 0, so with three outputs 3 is the first one out of range, and with one
    // input it is 1.
    EXPECT_EQ(waveOutGetDevCapsW(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveInGetDevCapsW(1, &in, sizeof in), MMSYSERR_BADDEVICEID);
    // The device number is valid here, so the structure size, one byte short, is what gets
    // refused.
    EXPECT_EQ(waveOutGetDevCapsW(0, &caps, sizeof caps - 1), MMSYSERR_INVALPARAM);
}

// Without the handset maker's driver none of its messages is understood; in particular 109 never answers 1
// ("Bluetooth") unless the device is set to emulate a driver that reports a headset.
TEST_F(AudioDeviceTest, MakerDriverMessagesAnswerAsConfigured) {
    struct Case {
        MakerDriver driver;
        MMRESULT route, bluetooth, activate;
    };
    // For a message that is understood, the return value is the answer itself. The 1 in the last
    // row is therefore a yes to message 109, although the same number elsewhere means
    // MMSYSERR_ERROR.
    const Case cases[] = {
        {MakerDriver::kNone, MMSYSERR_NOTSUPPORTED, MMSYSERR_NOTSUPPORTED, MMSYSERR_NOTSUPPORTED},
        {MakerDriver::kDevice, 0, 0, 0},
        {MakerDriver::kBluetooth, 0, 1, 0},
    };
    for (const auto& c : cases) {
        config_.maker_driver = c.driver;
        Save();
        // The handle parameter carries a device number here: 0 stands for the first device, not
        // for a missing handle, so no open is needed.
        EXPECT_EQ(waveInMessage(reinterpret_cast<HWAVEIN>(0), 400, 2, 0), c.route);
        EXPECT_EQ(waveInMessage(reinterpret_cast<HWAVEIN>(0), 109, 0, 0), c.bluetooth);
        EXPECT_EQ(waveOutMessage(reinterpret_cast<HWAVEOUT>(0), 400, 4, 0), c.route);
        EXPECT_EQ(waveOutMessage(reinterpret_cast<HWAVEOUT>(0), 1025, 0, 0xFFFF), c.activate);
        // A message the driver does not know is unsupported in all three configurations, so
        // emulating a driver does not mean agreeing to everything.
        EXPECT_EQ(waveInMessage(reinterpret_cast<HWAVEIN>(0), 12345, 0, 0), MMSYSERR_NOTSUPPORTED);
    }
    // Device number 1 does not exist, as there is one microphone, and that is reported even though
    // message 109 itself is understood at this point.
    EXPECT_EQ(waveInMessage(reinterpret_cast<HWAVEIN>(1), 109, 0, 0), MMSYSERR_BADDEVICEID);
    const auto format = PcmFormat(8000);
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Depends on the table's last row having left the bluetooth driver saved; with the rows in
    // another order, this answer would change.
    EXPECT_EQ(waveInMessage(in, 109, 0, 0), 1u);  // through an open handle, the bluetooth emulation above
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace vsd::audio::testing
