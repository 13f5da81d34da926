// The device server's connections: one Client per connected process, what it has sent that is not a whole
// frame yet, and what the server has queued for it that the socket has not taken yet.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/window/protocol.h"

namespace vsd::window {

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

class ClientTable {
  public:
    using FrameHandler = std::function<void(Client&, const wire::Frame&)>;

    ClientTable() = default;
    ClientTable(const ClientTable&) = delete;
    ClientTable& operator=(const ClientTable&) = delete;
    ~ClientTable();

    // Takes every connection waiting on the listening socket.
    void Accept(int listen_fd);
    // Reads what the client sent and hands each whole frame to the handler, which may drop the client.
    void ReadFrom(Client& client, const FrameHandler& handler);
    void FlushTo(Client& client);
    // Queues a frame for the client (nothing when it is gone or cut off); a client that stops reading is
    // cut off once too much waits for it.
    void Push(std::uint32_t client_id, std::vector<std::uint8_t> frame);
    // Writes out what is still queued, waiting for the sockets (the server is ending).
    void FlushAllBlocking();
    // Closes and forgets the connection; false when there was none.
    bool Close(std::uint32_t client_id);

    Client* Find(std::uint32_t client_id);
    bool empty() const { return clients_.empty(); }
    std::map<std::uint32_t, Client>& all() { return clients_; }

  private:
    std::map<std::uint32_t, Client> clients_;
    std::uint32_t next_client_ = 1;
};

}  // namespace vsd::window
