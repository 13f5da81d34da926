// The device tool as a person runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "platform/testing/child_process.h"

namespace vsd::testing {
namespace {

struct ToolRun {
    int status;
    std::string output;  // standard output and standard error
};

ToolRun Tool(const std::filesystem::path& device, const std::string& arguments) {
    const std::string command =
        "VSD_DEVICE='" + device.string() + "' '" VSD_BINARY_DIR "/bin/vsd-device' " + arguments + " 2>&1";
    ToolRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(DeviceTool, CreateFilesAndInfo) {
    TempDevice host;
    const auto device = host.root() / "device";
    ToolRun run = Tool(device, "ls");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "no device at " + device.string() + "; create one with `./vsd create`\n");

    EXPECT_EQ(Tool(device, "create").status, 0);
    run = Tool(device, "create");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("--force"), std::string::npos);

    std::ofstream(host.root() / "hello.txt") << "hello device\n";
    EXPECT_EQ(Tool(device, "put '" + (host.root() / "hello.txt").string() + "' '\\temp'").status, 0);
    run = Tool(device, "ls /Temp");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("----a           13 "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" hello.txt\n"), std::string::npos) << run.output;
    run = Tool(device, "cat '\\TEMP\\HELLO.TXT'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "hello device\n");
    EXPECT_EQ(Tool(device, "get /Temp/hello.txt '" + (host.root() / "back.txt").string() + "'").status, 0);
    std::ifstream back(host.root() / "back.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "hello device\n");

    run = Tool(device, "cat /Temp/absent.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("file not found (error 2)"), std::string::npos) << run.output;
    EXPECT_EQ(Tool(device, "rm /Temp/hello.txt").status, 0);
    EXPECT_EQ(Tool(device, "cat /Temp/hello.txt").status, 1);
    EXPECT_EQ(Tool(device, "mkdir '/My Documents/Notes'").status, 0);
    EXPECT_EQ(Tool(device, "rm '/My Documents/Notes'").status, 0);

    run = Tool(device, "info");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("PocketPC"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0x0409"), std::string::npos) << run.output;

    EXPECT_EQ(Tool(device, "put '" + (host.root() / "hello.txt").string() + "' /Windows").status, 0);
    EXPECT_EQ(Tool(device, "create --force").status, 0);
    EXPECT_EQ(Tool(device, "cat /Windows/hello.txt").status, 1) << "a recreated device is fresh";
}

}  // namespace
}  // namespace vsd::testing
