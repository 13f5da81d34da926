// vsd-demo: the road of one voice call on the current device (with the suite installed), told in words. It
// imports a few contacts from a vCard, lets the sync service list them and the Start menu's programs, trains
// voice tags for two of a contact's numbers and for a program through the engine (COM, as every program of
// the phone does), presses the voice key, speaks a name into the virtual microphone and finds the call in the
// phone's call log. Screenshots of each step are saved as PNG files and named.
//
// Usage: vsd-demo DATA_DIR SPEAKER SHOTS_DIR   (recordings named DIGIT_SPEAKER_REPETITION.wav)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "common/engine_client.h"
#include "common/unique_handle.h"
#include "contracts/tag_database.h"
#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"
#include "platform/core/device.h"
#include "platform/device/device_setup.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"

namespace vsd::engine {
namespace {

namespace fs = std::filesystem;

// Set by main before Demo runs, because Tool builds its command lines from it. If the demo is
// started by bare name, argv[0] has no directory and this becomes plain "vsd-device", which the
// shell then looks up in PATH.
std::string g_tool;  // the device tool beside this program

// Runs the device tool through the shell and returns what it printed, errors included. Failure is
// reported inside the text: "(failed)" is appended when the exit status is not 0, and callers
// search for that mark.
std::string Tool(const std::string& arguments) {
    // The process id keeps two demos running at once from overwriting each other's output.
    const fs::path out = fs::temp_directory_path() / ("vsd-demo-" + std::to_string(::getpid()) + ".out");
    const int status =
        std::system((g_tool + " " + arguments + " >'" + out.string() + "' 2>&1 </dev/null").c_str());
    std::ifstream in(out);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(out);
    return status == 0 ? text : text + "(failed)";
}

// Polls the condition every 10 ms. Conditions may also collect data, as the ones in
// SettingsProgramId and the call log step do, so they must bear being run many times.
bool WaitFor(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the deadline, so that a change during the final sleep still counts; with
    // 0 seconds this is the only check.
    return condition();
}

std::string Recording(const std::string& folder, const std::string& speaker, int digit, int repetition) {
    return folder + "/" + std::to_string(digit) + "_" + speaker + "_" + std::to_string(repetition) + ".wav";
}

// Hands the recording to the virtual microphone; an empty error string means it was queued.
bool Say(const std::string& file) {
    const std::string error = vsd::audio::QueueUtterance(file);
    if (!error.empty())
        std::printf("  cannot speak %s: %s\n", file.c_str(), error.c_str());
    return error.empty();
}

// The result is false in every case, so a step can report and leave with a single "return
// Fail(...)".
bool Fail(const char* what) {
    std::printf("The demo stops: %s\n", what);
    return false;
}

// Demo relies on this text: it looks up "Anna" by first name and later searches the call log for
// her home number, 030 5550 1234, so changes here must be repeated there.
constexpr const char* kContacts =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;;;\r\nFN:Anna Berg\r\nTEL;TYPE=CELL:0170 1234567\r\n"
    "TEL;TYPE=HOME:030 5550 1234\r\nTEL;TYPE=WORK:030 5550 9876\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cole;Ben;;;\r\nFN:Ben Cole\r\nTEL;TYPE=HOME:040 1234 "
    "5678\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Diaz;Carla;;;\r\nFN:Carla Diaz\r\nTEL;TYPE=WORK:089 9876 5432\r\n"
    "END:VCARD\r\n";

// The id of the first contact the device tool lists with this first name.
std::uint32_t ContactId(const std::string& first) {
    const std::string listed = Tool("contacts list");
    // The closing quote is part of the search, so "Ann" would not find "Anna".
    const std::size_t at = listed.find("first=\"" + first + "\"");
    if (at == std::string::npos)
        return 0;
    // Goes back from the match to the start of its line, where the id stands in hexadecimal.
    // Without a newline before the match it is the first line, read from position 0. Parsing stops
    // at the first character that is no hex digit: "1A first=" gives 26.
    const std::size_t line = listed.rfind('\n', at);
    return static_cast<std::uint32_t>(
        std::stoul(listed.substr(line == std::string::npos ? 0 : line + 1), nullptr, 16));
}

// The program id the sync service gave the Start menu's "Settings", once it has listed the programs.
std::optional<std::int32_t> SettingsProgramId() {
    std::optional<std::int32_t> id;
    // The programs are listed in the background after the boot, so the database is opened and
    // queried afresh on each try, for up to 60 s.
    WaitFor(
        [&] {
            const UniqueTagDatabase handle(VSDDB_Init(u"\\Windows"));
            std::int32_t count = 0;
            VSDDBObject* objects = nullptr;
            if (VSDDB_GetAllObject(handle.get(), VSDDB_KIND_APP, &count, &objects, TRUE, FALSE) == VSDDB_OK) {
                for (std::int32_t i = 0; i < count; ++i) {
                    // A string must not be built from a null name, hence the test before the
                    // comparison.
                    if (objects[i].name != nullptr && std::u16string(objects[i].name) == u"Settings")
                        id = objects[i].id;
                }
                // The id has been copied by now, so the list can go; it is freed while the handle
                // is still open.
                VSDDB_FreeAllObject(handle.get(), VSDDB_KIND_APP);
            }
            return id.has_value();
        },
        60);
    return id;
}

struct Tag {
    const char* spoken;
    int digit;
    std::uint32_t category;
    std::uint32_t id;
    std::string label;
};

// Teaches the engine one tag, giving it recordings 0 to 3 in turn for as long as it asks for
// another.
bool Train(vsd::EngineClient& client, const std::string& folder, const std::string& speaker, const Tag& tag) {
    std::printf("  %s for %s\n", tag.spoken, tag.label.c_str());
    TagRequest request{16, kTagRequestByIdAndCategory, tag.id, tag.category};
    // Starts as "train again" so that the first repetition goes through the same loop test as the
    // later ones.
    HRESULT result = VTE_S_TRAIN_AGAIN;
    for (int repetition = 0; result == VTE_S_TRAIN_AGAIN && repetition < 4; ++repetition) {
        if (!Say(Recording(folder, speaker, tag.digit, repetition)))
            return false;
        result = client.engine()->Train(1, &request);
    }
    // Compared with S_OK itself, so an engine still asking for more after the fourth recording
    // counts as a failure too.
    if (result != S_OK) {
        std::printf("  the engine could not learn it (0x%08X).\n", static_cast<unsigned>(result));
        return false;
    }
    return true;
}

// A window that exists but is still hidden gives null: the dialer counts as up only when it can be
// seen.
HWND DialerWindow() {
    const HWND window = FindWindowW(u"Quendar Quillon", nullptr);
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

bool Shot(const fs::path& folder, const char* name, const char* what) {
    const fs::path file = folder / name;
    if (Tool("screen shot '" + file.string() + "'").find("(failed)") != std::string::npos)
        return Fail("the screen could not be saved");
    std::printf("  screen: %s (%s)\n", file.string().c_str(), what);
    return true;
}

bool Demo(const std::string& folder, const std::string& speaker, const fs::path& shots) {
    std::printf("1. Three contacts come from a vCard (%s):\n", (shots / "contacts.vcf").string().c_str());
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the tool imports it.
    std::ofstream(shots / "contacts.vcf", std::ios::binary) << kContacts;
    if (Tool("contacts import '" + (shots / "contacts.vcf").string() + "'").find("(failed)") !=
        std::string::npos)
        return Fail("the contacts could not be imported");
    std::printf("%s", Tool("contacts list").c_str());
    const std::uint32_t anna = ContactId("Anna");

    std::printf("2. The phone starts; its sync service lists the contacts and the Start menu's programs.\n");
    {
        vsd::RegistryKey speech;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, speech.Receive(), nullptr);
        const DWORD no_delay = 0;
        // Written before the boot, so that whatever the boot starts already finds the value 0.
        RegSetValueExW(speech.get(), u"BrindleInitDelay", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&no_delay), 4);
    }
    if (Tool("boot").find("(failed)") != std::string::npos)
        return Fail("the phone did not start");
    const std::optional<std::int32_t> settings = SettingsProgramId();
    if (anna == 0 || !settings)
        return Fail("the sync service did not list the contacts and programs");

    std::printf("3. The owner records voice tags; the engine hears each name from the microphone:\n");
    // Anna's two tags share her contact id and differ only in category: 2 for the mobile, 1 for
    // the home number. Category 0 goes with a program id instead.
    const Tag tags[] = {{"\"zero\"", 0, 2, anna, "Anna Berg's mobile"},
                        {"\"one\"", 1, 1, anna, "Anna Berg's home number"},
                        {"\"two\"", 2, 0, static_cast<std::uint32_t>(*settings), "the Settings program"}};
    {
        // The block ends the client's life before the voice key brings up the dialer.
        vsd::EngineClient client(true);
        if (!client.EnsureEngine())
            return Fail("the speech engine could not be started (./vsd install, then try again)");
        for (const Tag& tag : tags) {
            if (!Train(client, folder, speaker, tag))
                return false;
        }
        std::printf("  the engine now holds %d voice tags.\n", client.CountStoredTags());
    }

    // From here on the microphone and the speaker run at the pace of a person.
    Tool("audio config --pacing realtime");
    // Counted before the key is pressed, as the baseline for the steps below. With 3 files here, a
    // 4th means the beep and a 5th the tag spoken back.
    const std::size_t played = vsd::audio::ListSpeakerFiles().size();
    std::printf("4. The owner presses the voice key (the first application key):\n");
    Tool("key app1");
    if (!WaitFor([] { return DialerWindow() != nullptr; }, 20))
        return Fail("the voice dialer did not come up");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (!Shot(shots, "1-prompt.png", "the dialer asks for a name"))
        return false;
    // The name is spoken only after the beep has been played, since the dialer listens from then
    // on.
    if (!WaitFor([&] { return vsd::audio::ListSpeakerFiles().size() > played; }, 20))
        return Fail("the dialer did not beep");
    std::printf("5. It beeps and listens; the owner says \"one\".\n");
    // Repetition 7 was not used in training, which takes 0 to 3 at most, so the engine has to
    // recognize a recording it has not learned from.
    if (!Say(Recording(folder, speaker, 1, 7)))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (!Shot(shots, "2-listening.png", "listening, the bar follows the captured sound"))
        return false;
    if (!WaitFor([&] { return vsd::audio::ListSpeakerFiles().size() > played + 1; }, 30))
        return Fail("the dialer did not recognize the name");
    std::printf("6. It recognized the tag: it shows whom it calls and speaks the tag back.\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!Shot(shots, "3-dial-text.png", "the dial text while the tag is spoken back"))
        return false;
    // Asks for the window itself rather than using DialerWindow, which would also give null for
    // one that is merely hidden.
    if (!WaitFor([] { return FindWindowW(u"Quendar Quillon", nullptr) == nullptr; }, 20))
        return Fail("the dialer did not close");
    std::printf("7. The dialer closes and the phone dials; the phone's call log:\n");
    const fs::path log = vsd::DeviceRoot() / "phone" / "calls.log";
    std::string calls;
    // The result of the wait is ignored because the last text read stays in `calls` and is checked
    // below, after the log has been printed for the user to see.
    WaitFor(
        [&] {
            std::ifstream in(log);
            calls.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return calls.find("030 5550 1234") != std::string::npos;
        },
        10);
    std::printf("%s", Tool("phone log").c_str());
    // The home number shows that the tag for "one" was chosen and not the one for Anna's mobile.
    if (calls.find("030 5550 1234") == std::string::npos || calls.find("Anna Berg") == std::string::npos)
        return Fail("the call is not in the call log");
    std::printf("Done: Anna Berg's home number was dialled by voice.\n");
    return true;
}

}  // namespace
}  // namespace vsd::engine

using namespace vsd::engine;

// Exits with 2 for wrong usage, 1 when there is no device or a step failed, and 0 when the call
// was found in the log.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vsd-demo DATA_DIR SPEAKER SHOTS_DIR\n");
        return 2;
    }
    if (!vsd::RequireDevice())
        return 1;
    g_tool = (fs::path(argv[0]).parent_path() / "vsd-device").string();
    std::error_code ec;
    fs::create_directories(argv[3], ec);
    // The folder is made absolute so that the screenshot paths printed can be opened from any
    // directory.
    return Demo(argv[1], argv[2], fs::absolute(argv[3])) ? 0 : 1;
}
