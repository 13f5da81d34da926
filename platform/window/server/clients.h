// The device server's connections: one Client per connected process, what it has sent that is not a whole
// frame yet, and what the server has queued for it that the socket has not taken yet.
//
// No client can lock the others out or get them cut off: a process has a bounded number of connections, and
// what one client delivers to another (posts, sends, broadcasts) is bounded per sender while it waits in the
// receiver's queue, and in all below the limit at which a receiver that stops reading is cut off. A flood
// fails at its sender (ERROR_NOT_ENOUGH_QUOTA); the busy receiver keeps its connection and its windows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/window/protocol.h"

namespace vsd::window {

struct Client {
    std::uint32_t id = 0;
    int fd = -1;
    pid_t pid = 0;
    uid_t uid = 0;
    bool greeted = false;
    wire::FrameAssembler input;
    std::vector<std::uint8_t> output;
    std::size_t output_sent = 0;
    std::size_t sends_waiting = 0;  // sends delivered to this client and not answered yet
    bool cut_off = false;
    std::size_t names_registered = 0;  // message names this client was the first to register
    std::deque<int> passed_fds;        // descriptors passed with what it sent, not taken by a request yet

    // Deliveries from other clients still in `output`, in order, and this client's own still waiting in the
    // queues of others.
    struct Delivery {
        std::uint64_t end = 0;  // position in the output stream just past the frame
        std::uint32_t sender = 0;
        std::size_t bytes = 0;
    };
    std::deque<Delivery> deliveries;
    std::uint64_t output_flushed = 0;  // bytes the socket has taken since the connection began
    std::size_t delivering = 0;
    std::size_t delivering_bytes = 0;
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
    // Queues a frame from one client for another: ERROR_SUCCESS (also when the receiver is gone), or
    // ERROR_NOT_ENOUGH_QUOTA when the sender has too much waiting or the receiver's queue is full.
    std::uint32_t Deliver(std::uint32_t sender_id, std::uint32_t receiver_id,
                          std::vector<std::uint8_t> frame);
    // Writes out what is still queued, waiting for the sockets (the server is ending).
    void FlushAllBlocking();
    // The oldest descriptor the client passed (which the caller then owns), or -1.
    static int TakePassed(Client& client);
    // Closes and forgets the connection; false when there was none.
    bool Close(std::uint32_t client_id);

    Client* Find(std::uint32_t client_id);
    bool empty() const { return clients_.empty(); }
    std::map<std::uint32_t, Client>& all() { return clients_; }

  private:
    void Queue(Client& client, const std::vector<std::uint8_t>& frame);
    void ForgetDeliveriesUpTo(Client& receiver, std::uint64_t position);

    std::map<std::uint32_t, Client> clients_;
    std::uint32_t next_client_ = 1;
};

}  // namespace vsd::window
