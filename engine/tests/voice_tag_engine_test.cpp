// The engine as programs see it: created through COM from the installed \Windows\Halvo_COM.dll and driven
// only through IVoiceTagEngine, on the virtual microphone and speakers of a temporary device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "engine/engine_settings.h"
#include "engine/installed_settings.h"
#include "engine/tests/engine_com_fixture.h"
#include "platform/fs/modules.h"
#include "platform/sync/sync.h"
#include "platform/testing/child_process.h"

namespace vsd::engine::testing {
namespace {

constexpr const char* kSpeaker = "jackson";
constexpr UINT kCaptureTick = WM_USER + 100;

std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(result));
    return text;
}
WString Recorded(const char* label, HRESULT result) {
    return FromUtf8(std::string(label) + " return " + Hex(result));
}

// The root mean square of the loudest 100 ms of a recording.
double LoudestRms(const std::vector<std::int16_t>& samples) {
    double best = 0;
    for (std::size_t start = 0; start + 800 <= samples.size(); start += 400) {
        double sum = 0;
        for (std::size_t i = start; i < start + 800; ++i) {
            sum += static_cast<double>(samples[i]) * samples[i];
        }
        best = std::max(best, std::sqrt(sum / 800));
    }
    return best;
}

constexpr const WCHAR* kEventVoiceStart = u"VOICECOMMANDSTART";
constexpr const WCHAR* kEventVoiceRelease = u"VOICECOMMANDRELEASE";
constexpr const WCHAR* kEventVoiceRelease2 = u"VOICECOMMANDRELEASE2";
constexpr const WCHAR* kEventVoiceError = u"VOICECOMMANDERROR";

bool EventIsSet(LPCWSTR name) {
    const UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, name));
    return event && WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

// Waits (bounded, as a guard only) until the engine posts its first capture tick to `window`.
bool WaitForCaptureTick(HWND window) {
    MSG msg{};
    for (int i = 0; i < 2000; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == window && msg.message == kCaptureTick) {
                return true;
            }
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
    return false;
}

class EngineComTest : public ::testing::Test {
  protected:
    // Named events live while someone holds them: the test holds them so that their state can be read.
    void HoldEvents() {
        for (LPCWSTR name : {kEventVoiceStart, kEventVoiceRelease, kEventVoiceRelease2, kEventVoiceError}) {
            held_events_.emplace_back(CreateEventW(nullptr, TRUE, FALSE, name));
        }
    }

    // Installs the suite on a device of the given platform and creates an initialized engine.
    void Start(int train_count, const WString& platform = u"PocketPC") {
        installed_ = std::make_unique<InstalledDevice>(platform);
        HoldEvents();
        InstalledDevice::SetSpeechNumber(u"TrainCount", static_cast<DWORD>(train_count));
        engine_ = InstalledDevice::CreateEngine();
        ASSERT_TRUE(engine_);
        ASSERT_EQ(engine_->Initialize(0), S_OK);
        EXPECT_EQ(InstalledDevice::LastOperation(), u"Initialize return 0x0");
    }
    void TearDown() override {
        engine_.Reset();
        held_events_.clear();
        installed_.reset();
    }

    void Say(int digit, int repetition) {
        ASSERT_EQ(audio::QueueUtterance(Digit(digit, kSpeaker, repetition)), "");
    }

    // Trains a tag for a digit with as many utterances as the train count asks for.
    void TrainDigit(TagRequest request, int digit, int train_count) {
        for (int utterance = 0; utterance < train_count; ++utterance) {
            Say(digit, utterance);
            const HRESULT expected = utterance + 1 < train_count ? VTE_S_TRAIN_AGAIN : S_OK;
            ASSERT_EQ(engine_->Train(1, &request), expected)
                << "digit " << digit << " utterance " << utterance;
        }
    }

    std::int32_t TagCount() {
        InfoRequest info;
        info.code = kInfoTagCount;
        EXPECT_EQ(engine_->GetInfo(&info), E_NOTIMPL);
        return static_cast<std::int32_t>(info.value);
    }

    void SetAudio(audio::Pacing pacing) {
        installed_->device.audio.pacing = pacing;
        installed_->device.SaveAudio();
    }

    std::unique_ptr<InstalledDevice> installed_;
    ComPtr<IVoiceTagEngine> engine_;
    std::vector<UniqueHandle> held_events_;
};

// What the installer writes is what vtag measures with: the engine reads back exactly the installed settings
// of engine/installed_settings.h.
TEST_F(EngineComTest, InstallWritesTheRecognitionSettingsVtagMeasures) {
    installed_ = std::make_unique<InstalledDevice>();
    const auto settings = LoadEngineSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->recog_rejection, kInstalledRecogRejection);
    EXPECT_EQ(settings->auto_recog_level, kInstalledAutoRecogLevel);
    EXPECT_EQ(settings->input_gain, InstalledInputGain());
    EXPECT_EQ(InstalledDevice::SpeechText(kInputGainValueName), FromUtf8(kInstalledInputGain));
    EXPECT_EQ(settings->noise_suppression, InstalledNoiseSuppression());
    EXPECT_EQ(InstalledDevice::SpeechText(kNoiseSuppressionValueName), FromUtf8(kInstalledNoiseSuppression));
}

TEST_F(EngineComTest, InstallRegistersTheEngineAndWritesItsTextFile) {
    installed_ = std::make_unique<InstalledDevice>();
    const auto server = TempDevice::Query(u"", u"");  // HKLM has no default value
    EXPECT_EQ(server.first, 0u);
    RegistryKey key;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{71D2DA40-5BE7-411D-976E-746238451234}\\InprocServer32", 0,
                      KEY_READ, key.Receive()),
        ERROR_SUCCESS);
    WCHAR path[MAX_PATH] = {};
    DWORD size = sizeof path;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size),
              ERROR_SUCCESS);
    key.Reset();
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(WString(path), u"\\Windows\\Halvo_COM.dll");

    const auto ini = ReadHostFile(installed_->device.Host("Windows/Halvo_COM.ini"));
    ASSERT_GT(ini.size(), 4u);
    EXPECT_EQ(ini[0], 0xFF);
    EXPECT_EQ(ini[1], 0xFE);
    WString text(ini.size() / 2 - 1, u'\0');
    std::memcpy(text.data(), ini.data() + 2, text.size() * 2);
    EXPECT_TRUE(text.starts_with(u"[0x09]\r\nTitle=Voice Speed Dial\r\n"));
    EXPECT_NE(text.find(u"[0x07]\r\n"), WString::npos);
    EXPECT_NE(text.find(u"Work2=Geschäftlich 2\r\n"), WString::npos);
    EXPECT_EQ(text.find(u"\n\n"), WString::npos);
}

// One utterance per tag, or two: the first of two answers "call again".
class TrainCountTest : public EngineComTest, public ::testing::WithParamInterface<int> {};

TEST_P(TrainCountTest, TrainTakesAsManyUtterancesAsTheTrainCount) {
    const int train_count = GetParam();
    Start(train_count);
    TagRequest request{16, 3, 4711, 2};
    if (train_count == 2) {
        Say(3, 0);
        ASSERT_EQ(engine_->Train(1, &request), VTE_S_TRAIN_AGAIN);
        EXPECT_EQ(InstalledDevice::LastOperation(), Recorded("Train", VTE_S_TRAIN_AGAIN));
        EXPECT_EQ(TagCount(), 0);
    }
    Say(3, 1);
    ASSERT_EQ(engine_->Train(1, &request), S_OK);
    EXPECT_EQ(InstalledDevice::LastOperation(), u"Train return 0x0");
    EXPECT_EQ(TempDevice::Query(kSpeechKey, u"TotalTrainedCount").second, (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(TagCount(), 1);
    // The model file is named after the train count.
    EXPECT_TRUE(std::filesystem::exists(
        installed_->device.Host("Program Files/SAPI/CommandModel" + std::to_string(train_count) + ".bin")));
}

INSTANTIATE_TEST_SUITE_P(Counts, TrainCountTest, ::testing::Values(1, 2));

TEST_F(EngineComTest, RecognizesAHeldOutUtteranceAndPlaysTheTagBack) {
    Start(2);
    TrainDigit({16, 3, 100, 2}, 0, 2);
    TrainDigit({16, 3, 101, 3}, 1, 2);
    TrainDigit({16, 3, 102, 11}, 2, 2);

    Say(1, 7);
    const std::uint32_t kind = 1;
    TagRequest heard{16, 3, 0, 0};
    ASSERT_EQ(engine_->Recognize(&kind, &heard), S_OK);
    EXPECT_EQ(heard.id, 101u);
    EXPECT_EQ(heard.category, 3u);
    EXPECT_EQ(InstalledDevice::LastOperation(), u"Recognize return 0x0");
    EXPECT_EQ(InstalledDevice::SpeechText(u"AudioPath"), u"Device");
    EXPECT_FALSE(EventIsSet(kEventVoiceStart));
    EXPECT_FALSE(EventIsSet(kEventVoiceRelease));  // the dialer tells when it has let go on Pocket PC

    const std::size_t before = audio::ListSpeakerFiles().size();
    ASSERT_EQ(engine_->Playback(1, &heard), S_OK);
    EXPECT_EQ(InstalledDevice::LastOperation(), u"Playback return 0x0");
    const auto files = audio::ListSpeakerFiles();
    ASSERT_EQ(files.size(), before + 1);
    std::string error;
    const auto played = audio::LoadUtterance(files.back().file, 8000, error);
    ASSERT_EQ(error, "");
    const auto spoken = audio::LoadUtterance(Digit(1, kSpeaker, 1), 8000, error);
    // The tag's own voice, as loud as it was spoken, well above the room noise.
    EXPECT_GT(LoudestRms(played), LoudestRms(spoken) / 2);
    EXPECT_LT(LoudestRms(played), LoudestRms(spoken) * 2);
    EXPECT_GT(LoudestRms(played), 20.0 * installed_->device.audio.noise_rms);
    EXPECT_GT(played.size(), 2400u);

    // A playback that does not follow a recognition plays the same recording again.
    ASSERT_EQ(engine_->Playback(1, &heard), S_OK);
    EXPECT_EQ(audio::LoadUtterance(audio::ListSpeakerFiles().back().file, 8000, error), played);
    TagRequest missing{16, 3, 999, 2};
    EXPECT_EQ(engine_->Playback(1, &missing), E_FAIL);

    InfoRequest release{12, kOptionAudioReleased, 0, nullptr};
    EXPECT_EQ(engine_->SetOption(&release), E_NOTIMPL);
    EXPECT_TRUE(EventIsSet(kEventVoiceRelease));
    EXPECT_TRUE(EventIsSet(kEventVoiceRelease2));
}

TEST_F(EngineComTest, OffPocketPcTheEngineSpeaksTheRecognizedTagItself) {
    Start(2, u"SmartPhone");
    TrainDigit({16, 3, 7, 1}, 1, 2);
    TrainDigit({16, 3, 8, 1}, 2, 2);
    const std::size_t before = audio::ListSpeakerFiles().size();
    Say(1, 7);
    const std::uint32_t kind = 1;
    TagRequest heard{16, 1, 0, 0};  // by id: only the id comes back
    ASSERT_EQ(engine_->Recognize(&kind, &heard), S_OK);
    EXPECT_EQ(heard.id, 7u);
    EXPECT_EQ(heard.category, 0u);
    // The start beep, then the tag.
    const auto files = audio::ListSpeakerFiles();
    ASSERT_EQ(files.size(), before + 2);
    std::string error;
    EXPECT_GT(LoudestRms(audio::LoadUtterance(files.back().file, 8000, error)),
              20.0 * installed_->device.audio.noise_rms);
    EXPECT_TRUE(EventIsSet(kEventVoiceRelease));
    EXPECT_TRUE(EventIsSet(kEventVoiceRelease2));

    // The playback that follows has been done already.
    TagRequest by_id{16, 3, 7, 1};
    EXPECT_EQ(engine_->Playback(1, &by_id), S_OK);
    EXPECT_EQ(audio::ListSpeakerFiles().size(), before + 2);
    // A second one plays.
    EXPECT_EQ(engine_->Playback(1, &by_id), S_OK);
    EXPECT_EQ(audio::ListSpeakerFiles().size(), before + 3);

    // Options are Pocket PC's only.
    {
        const UniqueHandle release_event(OpenEventW(EVENT_ALL_ACCESS, FALSE, kEventVoiceRelease));
        ASSERT_TRUE(release_event);
        ResetEvent(release_event.get());
    }
    InfoRequest release{12, kOptionAudioReleased, 0, nullptr};
    EXPECT_EQ(engine_->SetOption(&release), E_NOTIMPL);
    EXPECT_FALSE(EventIsSet(kEventVoiceRelease));
}

TEST_F(EngineComTest, DeletesTagsAndAnswersItsQueriesWithTheValuesFilledIn) {
    Start(1);
    TrainDigit({16, 3, 10, 1}, 6, 1);
    TrainDigit({16, 3, 11, 11}, 7, 1);

    EXPECT_EQ(TagCount(), 2);
    std::uint32_t pairs[6] = {9, 9, 9, 9, 9, 9};
    InfoRequest list{0, kInfoTagList, 3, pairs};
    EXPECT_EQ(engine_->GetInfo(&list), E_NOTIMPL);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ids = {{pairs[0], pairs[1]}, {pairs[2], pairs[3]}};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 10}, {11, 11}}));
    EXPECT_EQ(pairs[4], 9u);  // beyond the stored tags the engine writes nothing; clients zero the array
    FILETIME time{};
    InfoRequest file_time{0, kInfoModelFileTime, 8, &time};
    EXPECT_EQ(engine_->GetInfo(&file_time), E_NOTIMPL);
    EXPECT_NE(time.dwLowDateTime | time.dwHighDateTime, 0u);
    InfoRequest path{0, kInfoAudioPath, -5, nullptr};
    EXPECT_EQ(engine_->GetInfo(&path), E_NOTIMPL);
    EXPECT_EQ(path.value, 0);

    struct Case {
        TagRequest request;
        HRESULT expected;
        std::int32_t left;
    };
    for (const Case& c : {Case{{16, 3, 10, 2}, S_FALSE, 2},  // right id, wrong category
                          Case{{16, 3, 10, 1}, S_OK, 1}, Case{{16, 3, 10, 1}, S_FALSE, 1}}) {
        TagRequest request = c.request;
        EXPECT_EQ(engine_->Delete(1, &request), c.expected);
        EXPECT_EQ(InstalledDevice::LastOperation(), Recorded("Delete", c.expected));
        EXPECT_EQ(TagCount(), c.left);
    }
    EXPECT_EQ(engine_->DeleteAll(1), S_OK);
    EXPECT_EQ(InstalledDevice::LastOperation(), u"DeleteAll return 0x0");
    EXPECT_EQ(TagCount(), 0);
    EXPECT_EQ(TempDevice::Query(kSpeechKey, u"TotalTrainedCount").second, (std::vector<BYTE>{0, 0, 0, 0}));
    EXPECT_EQ(engine_->DeleteAll(1), S_OK);
}

// The "too similar" answer is a success code by its severity bit, but nothing is stored.
TEST_F(EngineComTest, ATagTooCloseToAnotherIsRefusedAndNotStored) {
    Start(1);
    TrainDigit({16, 3, 1, 1}, 4, 1);
    Say(4, 0);
    TagRequest again{16, 3, 2, 1};
    EXPECT_EQ(engine_->Train(1, &again), VTE_S_TOO_SIMILAR);
    EXPECT_EQ(TagCount(), 1);
}

TEST_F(EngineComTest, DisabledTagsAreNotRecognized) {
    Start(1);
    InstalledDevice::SetDisplayTime(u"-1");  // -1: no box, no beeps
    TagRequest tag{16, 3, 42, 2};
    TrainDigit(tag, 8, 1);
    const std::uint32_t kind = 1;

    EXPECT_EQ(engine_->EnableItem(1, &tag, 0), S_OK);
    EXPECT_EQ(InstalledDevice::LastOperation(), u"EnableItem return 0x0");
    TagRequest heard{16, 3, 0, 0};
    EXPECT_EQ(engine_->Recognize(&kind, &heard), VTE_E_NOT_FOUND);
    EXPECT_EQ(InstalledDevice::LastOperation(), Recorded("Recognize", VTE_E_NOT_FOUND));
    EXPECT_EQ(heard.id, 0xFFFFFFFFu);
    EXPECT_EQ(heard.category, 0xFFFFFFFFu);

    EXPECT_EQ(engine_->EnableItem(1, &tag, 1), S_OK);
    Say(8, 6);
    EXPECT_EQ(engine_->Recognize(&kind, &heard), S_OK);
    EXPECT_EQ(heard.id, 42u);
    TagRequest missing{16, 3, 43, 2};
    EXPECT_EQ(engine_->EnableItem(1, &missing, 1), E_FAIL);
}

// Calls that are refused, and what each leaves in the record.
TEST_F(EngineComTest, RefusesBadCallsAndCallsBeforeInitialize) {
    installed_ = std::make_unique<InstalledDevice>();
    engine_ = InstalledDevice::CreateEngine();
    ASSERT_TRUE(engine_);
    TagRequest tag{16, 3, 1, 1};
    TagRequest odd_kind{16, 2, 1, 1};
    const std::uint32_t one = 1, two = 2;
    struct Case {
        const char* label;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    const Case before_initialize[] = {
        {"Train", [&] { return engine_->Train(1, &tag); }, E_OUTOFMEMORY},  // no room without a model
        {"Recognize", [&] { return engine_->Recognize(&one, &tag); }, VTE_E_NOT_INITIALIZED},
        {"Playback", [&] { return engine_->Playback(1, &tag); }, VTE_E_NOT_INITIALIZED},
        {"Delete", [&] { return engine_->Delete(1, &tag); }, VTE_E_NOT_INITIALIZED},
        {"DeleteAll", [&] { return engine_->DeleteAll(1); }, VTE_E_NOT_INITIALIZED},
        {"EnableItem", [&] { return engine_->EnableItem(1, &tag, 1); }, VTE_E_NOT_INITIALIZED},
        {"Abort", [&] { return engine_->Abort(); }, VTE_E_NOT_INITIALIZED},
    };
    InstalledDevice::SetDisplayTime(u"-1");
    for (const Case& c : before_initialize) {
        EXPECT_EQ(c.call(), c.expected) << c.label;
        EXPECT_EQ(InstalledDevice::LastOperation(), Recorded(c.label, c.expected));
    }
    ASSERT_EQ(engine_->Initialize(0), S_OK);
    const Case refused[] = {
        {"Initialize", [&] { return engine_->Initialize(0); }, VTE_E_ALREADY_INITIALIZED},
        {"Train", [&] { return engine_->Train(2, &tag); }, E_NOTIMPL},
        {"Train", [&] { return engine_->Train(1, &odd_kind); }, E_INVALIDARG},
        {"Recognize", [&] { return engine_->Recognize(&two, &tag); }, E_NOTIMPL},
        {"Playback", [&] { return engine_->Playback(1, &odd_kind); }, E_INVALIDARG},
        {"Delete", [&] { return engine_->Delete(0, &tag); }, E_NOTIMPL},
        {"Delete", [&] { return engine_->Delete(1, &odd_kind); }, E_INVALIDARG},
        {"DeleteAll", [&] { return engine_->DeleteAll(3); }, E_NOTIMPL},
        {"EnableItem", [&] { return engine_->EnableItem(1, &odd_kind, 1); }, E_INVALIDARG},
        {"Abort", [&] { return engine_->Abort(); }, S_OK},  // nothing running
    };
    for (const Case& c : refused) {
        EXPECT_EQ(c.call(), c.expected) << c.label;
        EXPECT_EQ(InstalledDevice::LastOperation(), Recorded(c.label, c.expected));
    }
    EXPECT_EQ(engine_->Reserved11(), E_NOTIMPL);
    EXPECT_EQ(engine_->Reserved13(), E_NOTIMPL);

    void* other = &tag;
    EXPECT_EQ(engine_->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(engine_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    ASSERT_EQ(engine_->QueryInterface(IID_IUnknown, &other), S_OK);
    EXPECT_EQ(other, static_cast<IUnknown*>(engine_.get()));
    EXPECT_EQ(static_cast<IUnknown*>(other)->Release(), 1u);

    void* factory_object = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_VoiceTagEngine, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               &factory_object),
              S_OK);
    auto* factory = static_cast<IClassFactory*>(factory_object);
    void* created = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVoiceTagEngine, nullptr), E_INVALIDARG);
    EXPECT_EQ(factory->CreateInstance(engine_.get(), IID_IVoiceTagEngine, &created), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &created), E_NOINTERFACE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(EngineComTest, DestructionWritesTheVersionAndTheLanguagesOfTheTextFile) {
    Start(1);
    engine_.Reset();
    EXPECT_EQ(InstalledDevice::SpeechText(u"Quendar SAPI Version"), u"1.0.05");
    const WString languages = WString(kSpeechKey) + u"\\Language";
    for (LPCWSTR name : {u"English", u"German", u"French"}) {
        EXPECT_EQ(TempDevice::Query(languages.c_str(), name).first, REG_SZ) << ToUtf8(name);
    }
    EXPECT_EQ(TempDevice::Query(languages.c_str(), u"Italy").first, 0u);

    // Written once: a later text file with an Italian section does not change the list...
    const std::u16string italian = u"\r\n[0x10]\r\nVoiceSpeedDial=Composizione vocale\r\n";
    std::ofstream(installed_->device.Host("Windows/Halvo_COM.ini"), std::ios::app | std::ios::binary)
        .write(reinterpret_cast<const char*>(italian.data()),
               static_cast<std::streamsize>(italian.size() * 2));
    const auto create_and_release = [&] {
        engine_ = InstalledDevice::CreateEngine();
        engine_.Reset();
    };
    create_and_release();
    EXPECT_EQ(TempDevice::Query(languages.c_str(), u"Italy").first, 0u);
    // ... which a list written afresh would show.
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, languages.c_str()), ERROR_SUCCESS);
    create_and_release();
    EXPECT_EQ(TempDevice::Query(languages.c_str(), u"Italy").first, REG_SZ);
}

TEST_F(EngineComTest, AbortFromAnotherThreadStopsARecognition) {
    Start(1);
    NotifyWindow window;
    InfoRequest owner{12, kOptionOwnerWindow, reinterpret_cast<std::intptr_t>(window.hwnd()), nullptr};
    engine_->SetOption(&owner);
    TrainDigit({16, 3, 1, 1}, 4, 1);
    SetAudio(audio::Pacing::kRealTime);  // the recognition listens to the room until it is stopped
    window.Take(kCaptureTick);           // the ticks of the training

    auto recognition = std::async(std::launch::async, [&] {
        const std::uint32_t kind = 1;
        TagRequest heard{16, 3, 0, 0};
        return engine_->Recognize(&kind, &heard);
    });
    ASSERT_TRUE(WaitForCaptureTick(window.hwnd()));
    EXPECT_EQ(engine_->Abort(), E_FAIL);
    EXPECT_EQ(recognition.get(), E_ABORT);
    EXPECT_EQ(InstalledDevice::LastOperation(), Recorded("Abort", E_FAIL));
    EXPECT_EQ(engine_->Abort(), S_OK);
}

// Capture opened ahead of a recognition ticks nobody until the recognition's pre-roll is over: the client's
// progress bar must not move during the beep.
TEST_F(EngineComTest, CaptureOpenedAheadTicksTheOwnerOnlyAfterThePreRoll) {
    Start(1);
    NotifyWindow window;
    InfoRequest owner{12, kOptionOwnerWindow, reinterpret_cast<std::intptr_t>(window.hwnd()), nullptr};
    engine_->SetOption(&owner);
    TrainDigit({16, 3, 1, 1}, 4, 1);
    const auto ticks = [&] {
        MSG msg{};
        int count = 0;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            count += msg.hwnd == window.hwnd() && msg.message == kCaptureTick;
        return count;
    };
    ticks();  // those of the training
    InfoRequest open_ahead{12, kOptionOpenCapture, 0, nullptr};
    EXPECT_EQ(engine_->SetOption(&open_ahead), E_NOTIMPL);
    Sleep(200);
    EXPECT_EQ(ticks(), 0) << "capture opened ahead posts no ticks";
    Say(4, 3);
    const std::uint32_t kind = 1;
    TagRequest heard{16, 3, 0, 0};
    EXPECT_EQ(engine_->Recognize(&kind, &heard), S_OK);
    EXPECT_TRUE(WaitForCaptureTick(window.hwnd())) << "the utterance ticks the owner";
}

TEST_F(EngineComTest, ASecondProgramIsToldTheEngineIsBusyWhileOneRecords) {
    Start(1);
    NotifyWindow window;
    InfoRequest owner{12, kOptionOwnerWindow, reinterpret_cast<std::intptr_t>(window.hwnd()), nullptr};
    engine_->SetOption(&owner);
    TrainDigit({16, 3, 1, 1}, 4, 1);
    // The recognition hears only the room (about 4 s), then shows its box until the test closes it.
    InstalledDevice::SetDisplayTime(u"60000");
    SetAudio(audio::Pacing::kRealTime);
    window.Take(kCaptureTick);

    auto recognition = std::async(std::launch::async, [&] {
        const std::uint32_t kind = 1;
        TagRequest heard{16, 3, 0, 0};
        return engine_->Recognize(&kind, &heard);
    });
    ASSERT_TRUE(WaitForCaptureTick(window.hwnd()));
    const std::string command = "VSD_DEVICE='" + installed_->device.root().string() +
                                "' " VSD_BINARY_DIR "/tests/engine_call_helper delete 1 1";
    FILE* helper = popen(command.c_str(), "r");
    ASSERT_NE(helper, nullptr);
    char answer[64] = {};
    ASSERT_NE(std::fgets(answer, sizeof answer, helper), nullptr);
    EXPECT_STREQ(answer, "0x80045014\n");
    EXPECT_EQ(InstalledDevice::LastOperation(), Recorded("Delete", VTE_E_BUSY));

    // The helper's engine object goes only when this one lets go; close the box for that.
    HWND box = nullptr;
    MSG msg{};
    for (int i = 0; i < 2000 && box == nullptr; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        box = FindWindowW(u"Dialog", u"Voice Speed Dial");
        Sleep(5);
    }
    ASSERT_NE(box, nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The box gives the owner window (of this thread) back its input before the recognition returns.
    while (recognition.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
    EXPECT_EQ(recognition.get(), E_FAIL);
    EXPECT_EQ(pclose(helper), 0);
    EXPECT_EQ(InstalledDevice::SpeechText(u"SAPI_Error_Type"), u"Msg4");  // nothing was said
}

// A program killed while it holds the engine (here: in the middle of listening) must not lock the others
// out: the next wait finds the mutex abandoned and takes it.
TEST_F(EngineComTest, AProgramKilledWhileItHoldsTheEngineLocksNoOneOut) {
    Start(1);
    TrainDigit({16, 3, 1, 1}, 4, 1);
    SetAudio(audio::Pacing::kRealTime);  // the room, for as long as the other program listens
    const HANDLE listening =
        held_events_[0].get();  // kEventVoiceStart, set while a recognition holds the engine
    ResetEvent(listening);
    {
        vsd::testing::ChildProcess other(VSD_BINARY_DIR "/tests/engine_call_helper",
                                         installed_->device.root(), {"recognize"});
        ASSERT_EQ(WaitForSingleObject(listening, 20000), WAIT_OBJECT_0);
        other.Kill();
    }
    TagRequest tag{16, 3, 1, 1};
    EXPECT_EQ(engine_->Delete(1, &tag), S_OK);
    EXPECT_EQ(InstalledDevice::LastOperation(), Recorded("Delete", S_OK));
    // And free again for every other program: one that never initialized it hears that, not busy.
    vsd::testing::ChildProcess next(VSD_BINARY_DIR "/tests/engine_call_helper", installed_->device.root(),
                                    {"delete", "1", "1"});
    EXPECT_EQ(next.ReadLine(), "0x80045001");
    if (HasFailure()) {
        next.Kill();  // its release would wait for an engine that no one lets go
    }
    EXPECT_EQ(next.Reap(), 0);
}

// The error box of a failed recognition (here: no tags at all), by display time, lock and owner window.
struct ErrorBoxCase {
    const char* name;
    WString platform;
    WString display_ms;  // "DialogDisplayTime", a text
    bool locked;
    bool owner;
    LANGID language;
    HRESULT expected;
    std::size_t beeps;  // besides the start beep, which never comes: there is nothing to listen for
    WString message;    // "SAPI_Error"; empty when none is written
    bool box;
};

class ErrorBoxTest : public EngineComTest, public ::testing::WithParamInterface<ErrorBoxCase> {};

TEST_P(ErrorBoxTest, TellsTheUserAsTheSettingsAsk) {
    const ErrorBoxCase& c = GetParam();
    Start(1, c.platform);
    InstalledDevice::SetDisplayTime(c.display_ms);
    TempDevice::SetDword(u"System\\State", u"Lock", c.locked ? 1 : 0);
    TempDevice::SetDword(kDeviceKey, u"UILanguage", c.language);
    NotifyWindow window;
    if (c.owner) {
        InfoRequest owner{12, kOptionOwnerWindow, reinterpret_cast<std::intptr_t>(window.hwnd()), nullptr};
        engine_->SetOption(&owner);
    }
    const std::size_t before = audio::ListSpeakerFiles().size();
    auto recognition = std::async(std::launch::async, [&] {
        const std::uint32_t kind = 1;
        TagRequest heard{16, 3, 0, 0};
        return engine_->Recognize(&kind, &heard);
    });
    HWND box = nullptr;
    HWND box_owner = nullptr;
    MSG msg{};
    while (recognition.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        if (HWND found = FindWindowW(u"Dialog", nullptr); found != nullptr && box == nullptr) {
            box = found;
            box_owner = GetParent(found);
        }
    }
    EXPECT_EQ(recognition.get(), c.expected);
    EXPECT_EQ(InstalledDevice::LastOperation(), Recorded("Recognize", c.expected));
    EXPECT_EQ(audio::ListSpeakerFiles().size(), before + c.beeps);
    EXPECT_EQ(InstalledDevice::SpeechText(u"SAPI_Error"), c.message);
    EXPECT_EQ(InstalledDevice::SpeechText(u"SAPI_Error_Type"), c.message.empty() ? u"" : u"Msg2");
    EXPECT_EQ(box != nullptr, c.box);
    if (c.box) {
        EXPECT_EQ(box_owner, c.platform == u"PocketPC" ? window.hwnd() : GetDesktopWindow());
        EXPECT_FALSE(IsWindow(box));  // it closed itself
        EXPECT_TRUE(EventIsSet(kEventVoiceError));
    }
}

const WString kNoTagsEnglish =
    u"No voice tag can be used yet. Record a voice tag for a contact or a program first.";
const WString kNoTagsGerman =
    u"Es gibt noch keinen Sprachbefehl. Nehmen Sie zuerst einen Namen für einen Kontakt oder ein Programm "
    u"auf.";

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBoxTest,
    ::testing::Values(
        ErrorBoxCase{"NoFeedback", u"PocketPC", u"-1", false, true, 0x0409, VTE_E_NOT_FOUND, 0, u"", false},
        ErrorBoxCase{"BeepsOnly", u"PocketPC", u"0", false, true, 0x0409, E_FAIL, 2, u"", false},
        ErrorBoxCase{"LockedBeepsOnly", u"PocketPC", u"3000", true, true, 0x0409, E_FAIL, 2, u"", false},
        ErrorBoxCase{"BoxClosesItself", u"PocketPC", u"3000", false, true, 0x0409, E_FAIL, 2, kNoTagsEnglish,
                     true},
        ErrorBoxCase{"GermanBox", u"PocketPC", u"300", false, true, 0x0407, E_FAIL, 2, kNoTagsGerman, true},
        ErrorBoxCase{"NoOwnerNoBox", u"PocketPC", u"3000", false, false, 0x0409, E_FAIL, 2, kNoTagsEnglish,
                     false},
        ErrorBoxCase{"DesktopOwnsTheBox", u"SmartPhone", u"300", false, false, 0x0409, E_FAIL, 2,
                     kNoTagsEnglish, true}),
    [](const ::testing::TestParamInfo<ErrorBoxCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vsd::engine::testing
