// The device server: the one process of a device that owns what its programs share about windows — the
// window list and z-order, the foreground window, registered messages, the desktop window — and that routes
// posted and sent messages between processes. Its parts: the connections (clients.h), the window tree
// (window_tree.h), the routing of messages (routing.h) and one handler per request (requests.cpp).
//
// It is single-threaded around poll(). Each connection is one client process; a client's windows die with its
// connection, so a killed program's windows vanish as soon as the kernel closes its socket. Clients are not
// trusted: every window id and token they send is looked up, a window can only be changed by the client that
// created it, and a client that breaks the protocol or stops reading is cut off. The server never waits for a
// client; sent messages are answered asynchronously and their time-outs are kept by the sender.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "platform/window/protocol.h"
#include "platform/window/server/clients.h"
#include "platform/window/server/routing.h"
#include "platform/window/server/screen.h"
#include "platform/window/server/window_tree.h"
#include "platform/window/socket.h"

namespace vsd::window {

class DeviceServer {
  public:
    struct Options {
        std::filesystem::path run_dir;
        std::chrono::milliseconds idle_exit{10000};  // end this long after the last client left
        int ready_fd = -1;                           // written once listening, then closed
    };
    explicit DeviceServer(Options options);
    // Serves until idle, stopped or signalled; returns the process exit code.
    int Run();

  private:
    // The request table (requests.cpp): one handler per request kind, given the request's decoded record.
    struct Handler {
        wire::Kind kind;
        void (*run)(DeviceServer& server, Client& client, const wire::Frame& frame);
    };
    static const Handler* HandlerFor(wire::Kind kind);
    template <auto Method>
    static void Decode(DeviceServer& server, Client& client, const wire::Frame& frame);

    void OnHello(Client& client, std::uint32_t id, wire::HelloRequest& request);
    void OnCreateWindow(Client& client, std::uint32_t id, wire::CreateWindowRequest& request);
    void OnDestroyWindow(Client& client, std::uint32_t id, wire::HwndRequest& request);
    void OnSetText(Client& client, std::uint32_t id, wire::SetTextRequest& request);
    void OnSetStyle(Client& client, std::uint32_t id, wire::SetStyleRequest& request);
    void OnSetPos(Client& client, std::uint32_t id, wire::SetPosRequest& request);
    void OnSetParent(Client& client, std::uint32_t id, wire::SetParentRequest& request);
    void OnSetForeground(Client& client, std::uint32_t id, wire::HwndRequest& request);
    void OnGetForeground(Client& client, std::uint32_t id, wire::EmptyRecord& request);
    void OnQueryWindow(Client& client, std::uint32_t id, wire::HwndRequest& request);
    void OnFindWindow(Client& client, std::uint32_t id, wire::FindWindowRequest& request);
    void OnListWindows(Client& client, std::uint32_t id, wire::HwndRequest& request);
    void OnRegisterMessage(Client& client, std::uint32_t id, wire::RegisterMessageRequest& request);
    void OnPost(Client& client, std::uint32_t id, wire::MessageBody& request);
    void OnSend(Client& client, std::uint32_t id, wire::MessageBody& request);
    void OnBroadcast(Client& client, std::uint32_t id, wire::MessageBody& request);
    void OnStop(Client& client, std::uint32_t id, wire::StopRequest& request);
    void OnSendReply(Client& client, std::uint32_t id, wire::SendReplyRecord& request);
    void OnAttachSurface(Client& client, std::uint32_t id, wire::SurfaceRequest& request);
    void OnComposeScreen(Client& client, std::uint32_t id, wire::ComposeRequest& request);
    void OnSetCursor(Client& client, std::uint32_t id, wire::CursorRequest& request);
    void OnInput(Client& client, std::uint32_t id, wire::InputRecord& request);

    bool Start();
    void Handle(Client& client, const wire::Frame& frame);
    void Drop(std::uint32_t client_id);
    bool TryEnd(bool forced);
    bool SocketIsOurs() const;  // the socket file is still the one this server listens on

    Options options_;
    wire::FileLock server_lock_;
    int listen_fd_ = -1;
    dev_t socket_device_ = 0;
    ino_t socket_inode_ = 0;
    ClientTable clients_;
    WindowTree tree_;
    MessageRouter router_;
    Screen screen_;
    std::uint32_t stylus_window_ = 0;  // the top-level window the stylus came down on last
    std::vector<std::uint8_t> control_token_;
    bool stop_ = false;
    std::chrono::steady_clock::time_point idle_since_;
};

}  // namespace vsd::window
