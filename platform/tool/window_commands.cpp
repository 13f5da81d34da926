// Device tool: what the device's window server knows, and stopping it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/shell/process.h"
#include "platform/tool/commands.h"
#include "platform/window/connection.h"
#include "platform/window/protocol.h"
#include "platform/window/socket.h"
#include "platform/window/window.h"

namespace vsd::tool {
namespace {

using window::ServerConnection;

// Lists the device's windows, starts programs and stops the window server. Listing and stopping
// get their connection from ConnectOrSay, which never starts a server: with none running it prints
// a note, returns null and leaves the exit status alone. The listing walks the window tree from
// parent 0 with one server call per level and one per window. Starting a program needs no
// connection here; RunProgram goes through CreateProcessW with the standard streams redirected for
// the duration of the call.
std::shared_ptr<ServerConnection> ConnectOrSay() {
    auto connection = ServerConnection::ConnectToRunning();
    if (!connection)
        std::printf("no window server runs on this device (no program has windows)\n");
    return connection;
}

std::string Quoted(const WString& text) {
    return "\"" + ToUtf8(text) + "\"";
}

// One line per window, children indented under their parent, front to back.
void ListWindows(ServerConnection& server, std::uint32_t parent, std::uint32_t foreground, int depth,
                 bool all) {
    wire::HwndRequest request{parent};
    wire::ListAnswer list;
    if (server.Call(wire::Kind::kListWindows, request, list) != ERROR_SUCCESS)
        return;
    for (const auto hwnd : list.hwnds) {
        wire::HwndRequest query{hwnd};
        wire::WindowInfo info;
        // The tree can change between the calls, so a window that can no longer be queried is
        // skipped and its siblings are still listed.
        if (server.Call(wire::Kind::kQueryWindow, query, info) != ERROR_SUCCESS)
            continue;
        // Four numbers of up to 11 characters, three separators and the final zero make 48.
        char rect[48];
        std::snprintf(rect, sizeof rect, "%d,%d %dx%d", info.x, info.y, info.cx, info.cy);
        char owner[24] = "";
        if (info.owner != 0)
            std::snprintf(owner, sizeof owner, "  owner 0x%08X", info.owner);
        std::printf("%s%c 0x%08X  pid %-7u %-7s %-16s %-24s %s%s\n",
                    std::string(static_cast<std::size_t>(depth) * 2, ' ').c_str(),
                    hwnd == foreground ? '*' : ' ', hwnd, info.process_id,
                    (info.style & WS_VISIBLE) ? "shown" : "hidden", rect, ToUtf8(info.class_name).c_str(),
                    Quoted(info.text).c_str(), owner);
        // Recursing right after the parent's line keeps children directly below it, two spaces
        // further in for each level.
        if (all)
            ListWindows(server, hwnd, foreground, depth + 1, all);
    }
}

// Starts a program and leaves it running; its standard streams go nowhere, so that it never holds the
// tool's own output open.
bool RunProgram(const std::string& name, const std::vector<std::string>& arguments) {
    // A bare name is looked up in \Windows and gets the extension: KRMSetting becomes
    // \Windows\KRMSetting.exe. A name with a backslash counts as a device path and keeps its
    // folder.
    WString path = FromUtf8(name);
    if (path.find(u'\\') == WString::npos)
        path = u"\\Windows\\" + path;
    if (!path.ends_with(u".exe") && !path.ends_with(u".EXE"))
        path += u".exe";
    std::string command_line;
    for (const std::string& argument : arguments)
        command_line += (command_line.empty() ? "" : " ") + argument;
    const WString wide_line = FromUtf8(command_line);
    // Text still buffered must leave before descriptors 1 and 2 change, or a later flush could
    // send it to /dev/null.
    std::fflush(stdout);
    std::fflush(stderr);
    // The saved copies get numbers from 3 up, clear of the standard streams, and close on exec, so
    // the started program does not inherit them.
    const int saved_out = fcntl(1, F_DUPFD_CLOEXEC, 3), saved_err = fcntl(2, F_DUPFD_CLOEXEC, 3);
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere >= 0) {
        // dup2 clears close-on-exec on the new descriptors, so these three reach the program
        // although nowhere itself does not. Input is not saved: the tool's own stays on /dev/null.
        dup2(nowhere, 0);
        dup2(nowhere, 1);
        dup2(nowhere, 2);
        close(nowhere);
    }
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(path.c_str(), wide_line.empty() ? nullptr : wide_line.c_str(),
                                        nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process);
    // Read before the restoring calls, so that none of them can replace the error of the start.
    const DWORD error = GetLastError();
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    if (!started) {
        std::fprintf(stderr, "vsd-device: run: cannot start %s: %s\n", ToUtf8(path).c_str(),
                     DescribeError(error).c_str());
        return false;
    }
    std::printf("started %s (process %u)\n", ToUtf8(path).c_str(),
                static_cast<unsigned>(process.dwProcessId));
    // Closing the handles does not end the program; it only gives up the tool's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

void AddWindowCommands(CLI::App& app) {
    auto* windows =
        app.add_subcommand("windows", "list the device's top-level windows, front to back (* foreground)");
    auto all = std::make_shared<bool>(false);
    windows->add_flag("--all", *all, "also list child windows");
    windows->callback([all] {
        const auto server = ConnectOrSay();
        if (!server)
            return;
        // The foreground window is asked for once, before the walk, so the whole listing is marked
        // against the same answer.
        wire::EmptyRecord none;
        wire::HwndAnswer foreground;
        server->Call(wire::Kind::kGetForeground, none, foreground);
        ListWindows(*server, 0, foreground.hwnd, 0, *all);
    });

    auto* run = app.add_subcommand("run", "start a program of the device (NAME is \\Windows\\NAME.exe)");
    auto program = std::make_shared<std::string>();
    auto arguments = std::make_shared<std::vector<std::string>>();
    run->add_option("program", *program, "KRMSetting, Quillon, ... or a device path")->required();
    run->add_option("arguments", *arguments, "its command line");
    // The exit status tells whether the program started, not how it ended.
    run->callback([program, arguments] { g_exit_status = RunProgram(*program, *arguments) ? 0 : 1; });

    auto* stop =
        app.add_subcommand("stop-server", "stop the device's window server (programs lose their windows)");
    stop->callback([] {
        const auto server = ConnectOrSay();
        if (!server)
            return;
        // The request carries a token read from the control file in the device's run folder, so
        // the tool has to be able to read that file.
        wire::StopRequest request{wire::ReadControlToken(DeviceRunDir() / wire::kControlFile)};
        const DWORD status = server->Call(wire::Kind::kStop, request);
        if (status != ERROR_SUCCESS) {
            std::fprintf(stderr, "vsd-device: stop-server: %s\n", DescribeError(status).c_str());
            g_exit_status = 1;
            return;
        }
        std::printf("window server stopped\n");
    });
}

}  // namespace vsd::tool
