// The device tool as a person runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"

namespace vsd::testing {
namespace {

// The status is an exit code, or -1 when the pipe could not be opened or the shell did not exit
// normally. The tests expect 0, 1 or 2, so -1 matches none of them.
struct ToolRun {
    int status;
    std::string output;  // standard output and standard error
};

// Runs the tool through the shell, with the device path passed in the environment. The arguments
// are pasted into the command line as they stand, so a caller puts its own single quotes around
// paths with spaces or backslashes. A path that itself holds a single quote would end the quoting
// early.
ToolRun Tool(const std::filesystem::path& device, const std::string& arguments) {
    const std::string command =
        "VSD_DEVICE='" + device.string() + "' '" VSD_BINARY_DIR "/bin/vsd-device' " + arguments + " 2>&1";
    ToolRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // Reads to the end of the output before pclose: a tool with more to say than the pipe holds
    // would otherwise still be writing when the pipe is closed.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code, so the code has to be unpacked before a test
    // can compare it with 1 or 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The steps share one device and build on each other: the file put into /Temp is listed, read,
// fetched back and removed in that order.
TEST(DeviceTool, CreateFilesAndInfo) {
    TempDevice host;
    const auto device = host.root() / "device";
    // Nothing has created the device yet. The whole output is compared, so any extra line from the
    // tool fails the test too.
    ToolRun run = Tool(device, "ls");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "no device at " + device.string() + "; create one with `./vsd create`\n");

    EXPECT_EQ(Tool(device, "create").status, 0);
    // A second create must refuse to replace the device and name the option that would.
    run = Tool(device, "create");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("--force"), std::string::npos);

    std::ofstream(host.root() / "hello.txt") << "hello device\n";
    // The shell's single quotes keep the backslash, so the tool receives \temp. The listing below
    // asks for /Temp, which checks that either slash and any case reach the same folder, and that
    // a file put into a folder keeps its name.
    EXPECT_EQ(Tool(device, "put '" + (host.root() / "hello.txt").string() + "' '\\temp'").status, 0);
    run = Tool(device, "ls /Temp");
    EXPECT_EQ(run.status, 0);
    // The size column: "hello device" is 12 characters and the newline makes 13.
    EXPECT_NE(run.output.find("----a           13 "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" hello.txt\n"), std::string::npos) << run.output;
    run = Tool(device, "cat '\\TEMP\\HELLO.TXT'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "hello device\n");
    // Brings the file back to the host under another name, so the comparison below cannot read the
    // original by mistake.
    EXPECT_EQ(Tool(device, "get /Temp/hello.txt '" + (host.root() / "back.txt").string() + "'").status, 0);
    std::ifstream back(host.root() / "back.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "hello device\n");

    run = Tool(device, "cat /Temp/absent.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("file not found (error 2)"), std::string::npos) << run.output;
    EXPECT_EQ(Tool(device, "rm /Temp/hello.txt").status, 0);
    EXPECT_EQ(Tool(device, "cat /Temp/hello.txt").status, 1);
    EXPECT_EQ(Tool(device, "mkdir '/My Documents/Notes'").status, 0);
    // The same command that removed a file above also removes a folder, here an empty one.
    EXPECT_EQ(Tool(device, "rm '/My Documents/Notes'").status, 0);

    run = Tool(device, "info");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("PocketPC"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0x0409"), std::string::npos) << run.output;

    // Leaves a file behind for create --force to wipe. If the old device were kept, the cat below
    // would still find it and return 0.
    EXPECT_EQ(Tool(device, "put '" + (host.root() / "hello.txt").string() + "' /Windows").status, 0);
    EXPECT_EQ(Tool(device, "create --force").status, 0);
    EXPECT_EQ(Tool(device, "cat /Windows/hello.txt").status, 1) << "a recreated device is fresh";
}

// Every command but create needs a device: on a missing one it says so and leaves nothing behind.
TEST(DeviceTool, CommandsOnAMissingDeviceCreateNothing) {
    TempDevice host;
    const auto device = host.root() / "mistyped";
    // A real recording, so that mic say has no reason to fail other than the missing device.
    const std::string speech = std::string(VSD_SPEECH_DIR) + "/1_jackson_1.wav";
    for (const std::string& command : std::vector<std::string>{
             "audio config", "audio config --pacing fast", "mic say '" + speech + "'", "mic status",
             "speaker list", "windows", "stop-server", "info", "reg list HKLM", "contacts list", "install"}) {
        const ToolRun run = Tool(device, command);
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.output.find("no device at " + device.string()), std::string::npos)
            << command << run.output;
        // Checked after each command, not once at the end: a folder left by one command would
        // change what the next ones meet, and the message names the one that made it.
        EXPECT_FALSE(std::filesystem::exists(device)) << command;
    }
    // The path is still free, so a plain create succeeds on it without --force.
    EXPECT_EQ(Tool(device, "create").status, 0);
}

// Each step makes one command fail, then looks at the device with a separate run of the tool to
// see that the failure left no trace.
TEST(DeviceTool, FailedCommandsChangeNothing) {
    TempDevice host;
    const auto device = host.root() / "device";
    ASSERT_EQ(Tool(device, "create").status, 0);

    // A folder is not copied as an empty file.
    ToolRun run = Tool(device, "put '" + host.root().string() + "' /Temp/copy");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("is not a file"), std::string::npos) << run.output;
    // The failing cat shows that no file of that name was made, not even an empty one.
    EXPECT_EQ(Tool(device, "cat /Temp/copy").status, 1);

    // One bad file among the utterances: none is queued.
    const std::string speech = std::string(VSD_SPEECH_DIR) + "/1_jackson_1.wav";
    std::ofstream(host.root() / "bad.wav") << "not audio";
    // The good recording comes first, so a tool that queued files as it checked them would already
    // have queued one when it met the bad one.
    run = Tool(device, "mic say '" + speech + "' '" + (host.root() / "bad.wav").string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("nothing queued"), std::string::npos) << run.output;
    EXPECT_NE(Tool(device, "mic status").output.find("queued: 0"), std::string::npos);

    // A library that does not load leaves the installed one in place, and says why in words.
    std::ofstream(host.root() / "old.dll") << "the installed engine";
    // The installed library is plain text: it is never loaded here, only read back after the
    // failed install to see that its bytes are the same.
    ASSERT_EQ(Tool(device, "put '" + (host.root() / "old.dll").string() + "' /Windows/Halvo_COM.dll").status,
              0);
    const auto broken = host.root() / "broken";
    std::filesystem::create_directories(broken);
    std::ofstream(broken / "Halvo_COM.dll") << "not a library";
    // The settings file has a valid look and sits beside the broken library. The device is checked
    // for Halvo_COM.ini below, so an install that copied the settings before trying the library
    // would be caught.
    std::ofstream(broken / "Halvo_COM.ini.txt") << "[0x09]\nVoiceSpeedDial=Voice Speed Dial\n";
    run = Tool(device, "install --from '" + broken.string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("does not load"), std::string::npos) << run.output;
    // The text must be absent here: find returns npos when the output has no bare error code.
    EXPECT_EQ(run.output.find("failed (error"), std::string::npos) << "every error in words: " << run.output;
    EXPECT_EQ(Tool(device, "cat /Windows/Halvo_COM.dll").output, "the installed engine");
    EXPECT_EQ(Tool(device, "cat /Windows/Halvo_COM.ini").status, 1);
    EXPECT_EQ(Tool(device, "ls /Windows/Install.new").status, 1) << "the staging folder is gone";

    // A damaged registry is named, with what to do.
    std::ofstream(device / "registry.db", std::ios::trunc) << std::string(5000, '#');
    // This step comes last because the registry file has just been overwritten, and nothing after
    // it may depend on a working registry.
    run = Tool(device, "reg set 'HKLM\\Software\\X' N --dword 1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find((device / "registry.db").string() + " is damaged"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("move it aside"), std::string::npos) << run.output;
}

// The storage card: in with its profile, its files seen by the device, out again.
TEST(DeviceTool, StorageCardInAndOut) {
    TempDevice host;
    const auto device = host.root() / "device";
    ASSERT_EQ(Tool(device, "create").status, 0);
    const auto card = host.root() / "card";
    // The card is an ordinary host folder, filled before it is inserted.
    std::filesystem::create_directories(card);
    std::ofstream(card / "VoiceTag_2026_12_26.bin") << "tags";
    EXPECT_EQ(Tool(device, "card insert '" + card.string() + "' --profile MMC").status, 0);
    EXPECT_EQ(Tool(device, "cat '/Storage Card/VoiceTag_2026_12_26.bin'").output, "tags");
    EXPECT_NE(
        Tool(device, "reg query 'HKLM\\System\\StorageManager\\Profiles\\MMC'").output.find("Storage Card"),
        std::string::npos);
    EXPECT_NE(Tool(device, "card status").output.find(card.string()), std::string::npos);
    // An unknown profile gives 2, where commands that fail on the device's state give 1. The card
    // inserted above is still in, as the successful removal below shows.
    EXPECT_EQ(Tool(device, "card insert '" + card.string() + "' --profile Floppy").status, 2);
    EXPECT_EQ(Tool(device, "card remove").status, 0);
    EXPECT_EQ(Tool(device, "cat '/Storage Card/VoiceTag_2026_12_26.bin'").status, 1);
    // Removing twice is an error with its own message, not a silent success.
    const ToolRun again = Tool(device, "card remove");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("no storage card"), std::string::npos) << again.output;
}

TEST(DeviceTool, ContactsImportSaysWhenNothingCanBeImported) {
    TempDevice host;
    const auto device = host.root() / "device";
    ASSERT_EQ(Tool(device, "create").status, 0);
    // The file starts with the UTF-8 byte order mark, which must not hide the first BEGIN line.
    // The literal is split after the mark because a hex escape takes every hex digit that follows:
    // joined, \xBF would swallow the B and E of BEGIN.
    std::ofstream(host.root() / "bom.vcf") << "\xEF\xBB\xBF"
                                              "BEGIN:VCARD\r\nN:Lee;Ann\r\nTEL:123\r\nEND:VCARD\r\n";
    ToolRun run = Tool(device, "contacts import '" + (host.root() / "bom.vcf").string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "imported 1 contact\n");
    run = Tool(device, "contacts import '" VSD_SOURCE_DIR "/docs/examples/contacts.vcf'");
    EXPECT_EQ(run.output, "imported 3 contacts\n") << "the README's sample";
    // A well-formed card with neither name nor number counts as nothing to import, and the command
    // must fail rather than report 0 contacts.
    std::ofstream(host.root() / "notes.vcf") << "BEGIN:VCARD\r\nNOTE:no name or number\r\nEND:VCARD\r\n";
    run = Tool(device, "contacts import '" + (host.root() / "notes.vcf").string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("nothing imported"), std::string::npos) << run.output;
}

// A contact typed in without a file-as name is filed as a phone files it; a given one is kept.
TEST(DeviceTool, ContactsAddFilesAContactWithoutAFileAsName) {
    TempDevice host;
    const auto device = host.root() / "device";
    ASSERT_EQ(Tool(device, "create").status, 0);
    // The options go to the shell as written, so they carry their own quotes; the second field is
    // text expected in the new contact's line.
    struct Case {
        const char* options;
        const char* listed;
    } const cases[] = {
        {"--first Anna --last Berg --mobile 1", "file-as=\"Berg, Anna\""},
        {"--first Anna --mobile 2", "file-as=\"Anna\""},
        {"--company 'Carla GmbH'", "file-as=\"Carla GmbH\""},
        {"--first Anna --last Berg --file-as 'Anna B.'", "file-as=\"Anna B.\""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Tool(device, std::string("contacts add ") + c.options).status, 0) << c.options;
        const ToolRun list = Tool(device, "contacts list");
        // Takes the last line, where the contact just added is expected. The search starts at size
        // - 2 to skip the final newline: in "a\nb\n" it starts at 2, finds the newline at 1 and
        // yields "b\n". With a single line rfind gives npos, and npos + 1 wraps to 0, so the whole
        // output is taken.
        const std::string last = list.output.substr(list.output.rfind('\n', list.output.size() - 2) + 1);
        EXPECT_NE(last.find(c.listed), std::string::npos) << c.options << ": " << last;
    }
    // A contact with only a number has nothing to be filed under, yet it is accepted, and no line
    // may show an empty file-as name.
    EXPECT_EQ(Tool(device, "contacts add --mobile 3").status, 0);
    EXPECT_EQ(Tool(device, "contacts list").output.find("file-as=\"\""), std::string::npos);
}

// An import killed at random moments adds all of its cards or none.
TEST(DeviceTool, AContactsImportKilledAtRandomImportsAllOrNothing) {
    constexpr int kCards = 1000;
    constexpr int kKills = 12;
    TempDevice host;
    const auto device = host.root() / "device";
    ASSERT_EQ(Tool(device, "create").status, 0);
    const auto file = host.root() / "many.vcf";
    {
        // The inner scope closes the stream, so the whole file is on disk before the tool reads
        // it.
        std::ofstream out(file);
        for (int i = 0; i < kCards; ++i)
            out << "BEGIN:VCARD\r\nN:Card;Number " << i << "\r\nTEL;CELL:+49 " << i << "\r\nEND:VCARD\r\n";
    }
    // Counts contacts by newlines, one line for each contact in the list.
    const auto count = [&] {
        const ToolRun list = Tool(device, "contacts list");
        EXPECT_EQ(list.status, 0) << list.output;
        return static_cast<int>(std::count(list.output.begin(), list.output.end(), '\n'));
    };
    // How long a whole import takes here, so that the kills fall inside one.
    const auto start = std::chrono::steady_clock::now();
    // This timed import is also the first to be kept: the count starts at 1000 before any kill.
    ASSERT_EQ(Tool(device, "contacts import '" + file.string() + "'").output, "imported 1000 contacts\n");
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // A fixed seed gives the same random numbers on each run; the delays still vary with the
    // measured time.
    unsigned seed = 469;
    // The loop variable hides the function kill, hence the :: on the call below.
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        // Starts the tool by fork and execl instead of Tool(), so that the signal hits the tool
        // itself and not a shell around it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("VSD_DEVICE", device.c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(VSD_BINARY_DIR "/bin/vsd-device", "vsd-device", "contacts", "import", file.c_str(),
                  nullptr);
            // Reached only if execl fails. _exit leaves at once, without running the exit handlers
            // or flushing the buffers copied from the test program.
            _exit(127);
        }
        // Sleeps from 0 to one microsecond less than a whole import took. The max keeps the
        // divisor from being 0.
        usleep(static_cast<useconds_t>(rand_r(&seed) % std::max<long long>(1, whole.count())));
        ::kill(child, SIGKILL);
        // Waits until the child is gone, so the count below does not run beside a dying import,
        // and no zombie is left.
        waitpid(child, nullptr, 0);
        // An import that finished before the signal adds 1000, one that was cut short adds 0, so
        // the total stays a multiple of 1000. A total of 1437 would leave 437 and fail.
        EXPECT_EQ(count() % kCards, 0);
    }
}

TEST(DeviceTool, CatShowsAUtf16TextFileAsText) {
    TempDevice host;
    const auto device = host.root() / "device";
    ASSERT_EQ(Tool(device, "create").status, 0);
    // The length is given because the text is full of zero bytes, and a plain C string would end
    // at the first. It counts 2 bytes of byte order mark and six 2-byte characters, 14 in all.
    std::ofstream(host.root() / "text.ini", std::ios::binary)
        << std::string("\xFF\xFE[\0]\0\r\0\n\0h\0\xE9\0", 14);
    ASSERT_EQ(Tool(device, "put '" + (host.root() / "text.ini").string() + "' /Temp").status, 0);
    // The mark is dropped, the line ending stays CR LF, and the UTF-16 unit 00E9 becomes the two
    // UTF-8 bytes C3 A9.
    EXPECT_EQ(Tool(device, "cat /Temp/text.ini").output, "[]\r\nh\xC3\xA9");
}

// The project's own commands print their help and do nothing else.
TEST(ProjectCommand, HelpDoesNothingElse) {
    TempDevice host;
    for (const std::string command : {"demo --help", "format --help", "bench -h"}) {
        // Works in a temporary folder and points the demo's device there, so a demo that started
        // in spite of --help would show up as a new folder.
        const std::string line = "cd '" + host.root().string() + "' && VSD_DEMO_DEVICE='" +
                                 (host.root() / "demo").string() + "' '" VSD_SOURCE_DIR "/vsd' " + command +
                                 " 2>&1";
        FILE* pipe = popen(line.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        // The raw wait status is 0 only for a normal exit with code 0, so it needs no unpacking
        // here.
        EXPECT_EQ(pclose(pipe), 0) << command;
        EXPECT_TRUE(output.starts_with("usage: ./vsd")) << command << ": " << output;
        EXPECT_FALSE(std::filesystem::exists(host.root() / "demo")) << command;
    }
}

}  // namespace
}  // namespace vsd::testing
