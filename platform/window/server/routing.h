// Messages between the device's processes: registered message names, posts, broadcasts, and sends with the
// answers still owed for them. The server never waits for a client: a send is answered when its target's
// SendReply comes, or failed when the target goes; its time-out is kept by the sender.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>

#include "platform/core/text.h"
#include "platform/window/protocol.h"
#include "platform/window/server/clients.h"
#include "platform/window/server/window_tree.h"

namespace vsd::window {

class MessageRouter {
  public:
    MessageRouter(ClientTable& clients, WindowTree& tree) : clients_(clients), tree_(tree) {}

    // A name first registered by this client counts against its share of the message range.
    std::uint32_t RegisterMessage(Client& client, const WString& name, std::uint32_t& message);
    std::uint32_t Post(Client& sender, const wire::MessageBody& body);
    // Success means the send is on its way and the sender is answered later.
    std::uint32_t Send(Client& sender, std::uint32_t request_id, wire::MessageBody& body);
    void Broadcast(Client& sender, const wire::MessageBody& body);
    void SendReply(Client& target, const wire::SendReplyRecord& reply);
    // A client is gone: sends waiting for it fail, and answers owed to it are dropped.
    void ForgetClient(std::uint32_t client_id);

  private:
    struct PendingSend {
        std::uint32_t sender = 0;
        std::uint32_t sender_request = 0;
        std::uint32_t target = 0;
    };
    std::uint32_t Deliver(const Client& sender, std::uint32_t receiver_id, wire::DeliverType type,
                          std::uint32_t token, wire::MessageBody body);

    ClientTable& clients_;
    WindowTree& tree_;
    std::map<WString, std::uint32_t> messages_;  // by lower-case name
    std::uint32_t next_message_ = 0xC000;
    std::unordered_map<std::uint32_t, PendingSend> sends_;
    std::uint32_t next_token_ = 1;
};

// The reply frames of the server.
template <class AnswerRecord>
void Answer(ClientTable& clients, const Client& client, std::uint32_t request_id, std::uint32_t status,
            AnswerRecord& answer) {
    clients.Push(client.id, wire::EncodeReply(request_id, status, answer));
}
inline void AnswerStatus(ClientTable& clients, const Client& client, std::uint32_t request_id,
                         std::uint32_t status) {
    wire::EmptyRecord none;
    Answer(clients, client, request_id, status, none);
}

}  // namespace vsd::window
