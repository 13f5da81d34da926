// The device server: the one process of a device that owns what its programs share about windows — the
// window list and z-order, the foreground window, registered messages, the desktop window — and that routes
// posted and sent messages between processes.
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
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/window/protocol.h"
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
    struct Client {
        std::uint32_t id = 0;
        int fd = -1;
        pid_t pid = 0;
        bool greeted = false;
        wire::FrameAssembler input;
        std::vector<std::uint8_t> output;
        std::size_t output_sent = 0;
        std::size_t sends_waiting = 0;  // sends delivered to this client and not answered yet
        bool cut_off = false;
    };
    struct Window {
        wire::WindowInfo info;
        std::vector<std::uint32_t> children;  // front to back
    };
    struct PendingSend {
        std::uint32_t sender = 0;
        std::uint32_t sender_request = 0;
        std::uint32_t target = 0;
    };

    bool Start();
    void Accept();
    void ReadFrom(Client& client);
    void FlushTo(Client& client);
    void Drop(std::uint32_t client_id);
    void Handle(Client& client, const wire::Frame& frame);
    template <class Answer>
    void Answer(Client& client, std::uint32_t request_id, std::uint32_t status, Answer& answer);
    void AnswerStatus(Client& client, std::uint32_t request_id, std::uint32_t status);
    void Push(std::uint32_t client_id, std::vector<std::uint8_t> frame);
    bool TryEnd(bool forced);
    bool SocketIsOurs() const;  // the socket file is still the one this server listens on

    // Requests; each returns the status of its Reply.
    std::uint32_t CreateWindow(Client& client, wire::CreateWindowRequest& request, std::uint32_t& hwnd);
    std::uint32_t DestroyWindow(Client& client, std::uint32_t hwnd);
    std::uint32_t SetStyle(Client& client, const wire::SetStyleRequest& request);
    std::uint32_t SetPos(Client& client, const wire::SetPosRequest& request);
    std::uint32_t FindWindow(const wire::FindWindowRequest& request, std::uint32_t& hwnd);
    std::uint32_t RegisterMessage(const WString& name, std::uint32_t& message);
    std::uint32_t Post(Client& client, const wire::MessageBody& body);
    std::uint32_t Send(Client& client, std::uint32_t request_id, wire::MessageBody& body);
    void Broadcast(Client& client, const wire::MessageBody& body);
    void SendReply(Client& client, const wire::SendReplyRecord& reply);

    // Window tree and activation.
    Window* Find(std::uint32_t hwnd);
    Window* Owned(Client& client, std::uint32_t hwnd);  // the client's own window, else null
    std::vector<std::uint32_t>& Siblings(const Window& window);
    void PlaceInZOrder(Window& window, std::uint32_t insert_after);
    void RemoveWindow(std::uint32_t hwnd);
    std::uint32_t TopLevelOf(std::uint32_t hwnd);
    void Activate(std::uint32_t hwnd);
    void ActivateNextAfterLosing(std::uint32_t lost, std::uint32_t owner);
    void Notify(std::uint32_t hwnd, std::uint32_t message, std::uint64_t wparam, std::uint64_t lparam);

    Options options_;
    wire::FileLock server_lock_;
    int listen_fd_ = -1;
    dev_t socket_device_ = 0;
    ino_t socket_inode_ = 0;
    std::map<std::uint32_t, Client> clients_;
    std::unordered_map<std::uint32_t, Window> windows_;
    std::vector<std::uint32_t> top_level_;  // front to back; topmost windows first, the desktop last
    std::uint32_t desktop_ = 0;
    std::uint32_t foreground_ = 0;
    std::uint32_t next_client_ = 1;
    std::uint32_t next_hwnd_ = 0x10000;
    std::uint32_t next_token_ = 1;
    std::map<WString, std::uint32_t> messages_;  // by lower-case name
    std::uint32_t next_message_ = 0xC000;
    std::unordered_map<std::uint32_t, PendingSend> sends_;
    bool stop_ = false;
    std::chrono::steady_clock::time_point idle_since_;
};

}  // namespace vsd::window
