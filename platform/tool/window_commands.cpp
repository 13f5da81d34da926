// Device tool: what the device's window server knows, and stopping it.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/tool/commands.h"
#include "platform/window/connection.h"
#include "platform/window/protocol.h"
#include "platform/window/socket.h"
#include "platform/window/window.h"

namespace vsd::tool {
namespace {

using window::ServerConnection;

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
        if (server.Call(wire::Kind::kQueryWindow, query, info) != ERROR_SUCCESS)
            continue;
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
        if (all)
            ListWindows(server, hwnd, foreground, depth + 1, all);
    }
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
        wire::EmptyRecord none;
        wire::HwndAnswer foreground;
        server->Call(wire::Kind::kGetForeground, none, foreground);
        ListWindows(*server, 0, foreground.hwnd, 0, *all);
    });

    auto* stop =
        app.add_subcommand("stop-server", "stop the device's window server (programs lose their windows)");
    stop->callback([] {
        const auto server = ConnectOrSay();
        if (!server)
            return;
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
