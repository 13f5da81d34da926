// The device tool's reg commands, run as a person runs them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/testing/child_process.h"

namespace vsd::testing {
namespace {

// What one run of the tool left behind: its exit code, or -1 when it did not exit normally, and
// the text of both output streams.
struct Result {
    int status;
    std::string out;
    std::string err;
};

class RegistryToolTest : public ::testing::Test {
  protected:
    // The tool reports "no device at" when this directory is missing, so it has to exist before a
    // command can reach the registry.
    void SetUp() override { std::filesystem::create_directories(device_.root() / "fs"); }

    // Runs the tool through the shell, with VSD_DEVICE set for that one command. The arguments are
    // pasted in as shell text, so a test quotes its own backslashes, braces and spaces.
    Result Run(const std::string& arguments) {
        const auto err_file = device_.root() / "stderr.txt";
        // popen carries standard output alone, so standard error goes to a file. The redirection
        // empties that file on each run, and the text read back belongs to the latest command.
        const std::string command = "VSD_DEVICE='" + device_.root().string() +
                                    "' '" VSD_BINARY_DIR "/bin/vsd-device' " + arguments + " 2>'" +
                                    err_file.string() + "'";
        Result result{};
        FILE* pipe = popen(command.c_str(), "r");
        std::array<char, 256> buffer{};
        // Takes up to 255 characters at a time, so a longer line arrives in pieces and is joined
        // here. Reading on to the end lets the tool finish writing before pclose waits for it.
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            result.out += buffer.data();
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(err_file);
        result.err.assign(std::istreambuf_iterator<char>(err), {});
        return result;
    }

    TempDevice device_;
};

// The steps share one device and run in order, each in a new process, so a value that a later
// query finds must have been stored on disk.
TEST_F(RegistryToolTest, SetQueryListDelete) {
    struct Step {
        const char* arguments;
        int status;
        const char* out;
        const char* err;  // a part of the message
    };
    // Order matters: the queries read what the first five rows set, and the second delete of
    // Pattern fails because the first one worked. Deleting Microsoft takes its subkeys along,
    // hence the failed list of Names. The lower-case path and the HKCR short form must reach the
    // same keys as the full spellings. 0x64000 is 6 * 65536 + 4 * 4096 = 409600, and 4294967296 is
    // 2^32, one more than a DWORD holds.
    const Step steps[] = {
        {R"(reg set 'HKLM\Software\Microsoft\Speech' ModelSize --dword 0x64000)", 0, "", ""},
        {R"(reg set 'HKLM\Software\Microsoft\Speech' ModelFilePath --sz '\Program Files\SAPI')", 0, "", ""},
        {R"(reg set 'HKLM\Software\Microsoft\Speech' Pattern --binary '00 ff:10')", 0, "", ""},
        {R"(reg set 'HKLM\Software\Microsoft\Speech\Names' Words --multi 'one,two')", 0, "", ""},
        {R"(reg set 'HKEY_CLASSES_ROOT\CLSID\{71D2DA40-5BE7-411D-976E-746238451234}' @ --sz 'Halvo Plugin')",
         0, "", ""},
        {R"(reg query 'hklm\software\microsoft\speech' ModelSize)", 0,
         "ModelSize\tREG_DWORD\t0x00064000 (409600)\n", ""},
        {R"(reg query 'HKLM\Software\Microsoft\Speech')", 0,
         "ModelSize\tREG_DWORD\t0x00064000 (409600)\nModelFilePath\tREG_SZ\t\\Program Files\\SAPI\n"
         "Pattern\tREG_BINARY\t00 ff 10\n",
         ""},
        {R"(reg query 'HKLM\Software\Microsoft\Speech\Names' Words)", 0, "Words\tREG_MULTI_SZ\tone,two\n",
         ""},
        {R"(reg query 'HKCR\CLSID\{71D2DA40-5BE7-411D-976E-746238451234}' @)", 0, "@\tREG_SZ\tHalvo Plugin\n",
         ""},
        {R"(reg list 'HKLM\Software\Microsoft')", 0, "Speech\\\n", ""},
        {R"(reg query 'HKLM\Software\Microsoft\Speech' TrainCount)", 1, "", "not found"},
        {R"(reg query 'HKCU\Software\Microsoft\Speech')", 1, "", "not found"},
        {R"(reg delete 'HKLM\Software\Microsoft\Speech' Pattern)", 0, "", ""},
        {R"(reg delete 'HKLM\Software\Microsoft\Speech' Pattern)", 1, "", "not found"},
        {R"(reg delete 'HKLM\Software\Microsoft')", 0, "", ""},
        {R"(reg list 'HKLM\Software\Microsoft\Speech\Names')", 1, "", "not found"},
        {R"(reg delete HKLM)", 1, "", "root key"},
        {R"(reg set 'Software\X' Y --dword 1)", 1, "", "starts with HKLM"},
        {R"(reg set 'HKLM\X' Y --dword 4294967296)", 1, "", "--dword takes a number"},
        {R"(reg set 'HKLM\X' Y --dword 12ab)", 1, "", "--dword takes a number"},
        {R"(reg set 'HKLM\X' Y --binary 0f0)", 1, "", "two hexadecimal digits"},
        {R"(reg set 'HKLM\X' Y --binary zz)", 1, "", "hexadecimal bytes"},
    };
    for (const auto& s : steps) {
        const Result r = Run(s.arguments);
        EXPECT_EQ(r.status, s.status) << s.arguments << "\n" << r.err;
        EXPECT_EQ(r.out, s.out) << s.arguments;
        // The expected text need only occur somewhere in the message, so its wording around that
        // part may change.
        EXPECT_NE(r.err.find(s.err), std::string::npos) << s.arguments << "\n" << r.err;
    }
}

TEST_F(RegistryToolTest, ExplainsAMissingDeviceAndADamagedRegistry) {
    // Removes fs but keeps the root, because Run still has to create stderr.txt there.
    std::filesystem::remove_all(device_.root() / "fs");
    Result r = Run(R"(reg list HKLM)");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no device at"), std::string::npos) << r.err;

    std::filesystem::create_directories(device_.root() / "fs");
    // The temporary stream closes at the end of the statement, so all 5000 bytes are in the file
    // before the tool opens it. They do not form a database header.
    std::ofstream(device_.root() / "registry.db") << std::string(5000, '#');
    r = Run(R"(reg query 'HKLM\Software')");
    EXPECT_EQ(r.status, 1);
    // Compared whole, unlike the messages above, since the path, the cause and the advice all have
    // to reach the user.
    EXPECT_EQ(
        r.err,
        "vsd-device: the registry " + (device_.root() / "registry.db").string() +
            " is damaged (file is not a database); move it aside to start again with an empty registry\n");
}

}  // namespace
}  // namespace vsd::testing
