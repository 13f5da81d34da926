/*
 * Turns message requests from one client into kDeliver frames for another and matches the answers
 * back. Post, Send and Broadcast look the window up in the tree, take the owning client from it
 * and go through the private Deliver. Send also records the asker under a fresh token; SendReply
 * or ForgetClient later takes that entry out and keeps the target's sends_waiting in step. Posts
 * and broadcasts record nothing, so no answer follows them.
 */
#include "platform/window/server/routing.h"

#include "platform/core/types.h"
#include "platform/window/window.h"

namespace vsd::window {
namespace {

constexpr std::size_t kMaxSendsWaitingPerClient = 4096;
constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;
// The numbers 0xC000 to 0xFFFF are 16384 in all, so 128 clients would have to use up their full
// share to exhaust them.
constexpr std::size_t kMaxNamesPerClient = 128;  // no client can take the whole range from the others

}  // namespace

std::uint32_t MessageRouter::RegisterMessage(Client& client, const WString& name, std::uint32_t& message) {
    if (name.empty() || name.size() > wire::kMaxNameLength)
        return ERROR_INVALID_PARAMETER;
    const auto key = ToLowerCase(name);
    if (const auto it = messages_.find(key); it != messages_.end()) {
        message = it->second;
        return ERROR_SUCCESS;
    }
    // Known names were answered above, so a client at its limit can still look them up. The
    // counter is wider than 16 bits and rests at 0x10000 once the last number is given out.
    if (next_message_ > kLastRegisteredMessage || client.names_registered >= kMaxNamesPerClient)
        return ERROR_NOT_ENOUGH_QUOTA;
    ++client.names_registered;
    message = next_message_++;
    messages_.emplace(key, message);
    return ERROR_SUCCESS;
}

std::uint32_t MessageRouter::Deliver(const Client& sender, std::uint32_t receiver_id, wire::DeliverType type,
                                     std::uint32_t token, wire::MessageBody body) {
    wire::DeliverRecord deliver{static_cast<std::uint8_t>(type), token, std::move(body)};
    return clients_.Deliver(sender.id, receiver_id, wire::EncodeFrame(wire::Kind::kDeliver, 0, deliver));
}

std::uint32_t MessageRouter::Post(Client& sender, const wire::MessageBody& body) {
    const auto* window = tree_.Find(body.hwnd);
    if (!window)
        return ERROR_INVALID_WINDOW_HANDLE;
    if (body.flags != 0 || !body.data.empty())
        return ERROR_INVALID_PARAMETER;  // blocks travel only with a send
    if (window->info.client_id == 0)
        return ERROR_SUCCESS;  // the desktop takes everything and does nothing
    // Token 0 goes with posts; Send skips it when it picks a token.
    return Deliver(sender, window->info.client_id, wire::DeliverType::kPost, 0, body);
}

std::uint32_t MessageRouter::Send(Client& sender, std::uint32_t request_id, wire::MessageBody& body) {
    const auto* window = tree_.Find(body.hwnd);
    if (!window)
        return ERROR_INVALID_WINDOW_HANDLE;
    if (body.flags & ~wire::kMessageHasCopyData)
        return ERROR_INVALID_PARAMETER;
    // No client stands behind the desktop, so the sender gets a default SendAnswer at once and
    // nothing is recorded.
    if (window->info.client_id == 0) {
        wire::SendAnswer answer;
        Answer(clients_, sender, request_id, ERROR_SUCCESS, answer);
        return ERROR_SUCCESS;
    }
    Client* target = clients_.Find(window->info.client_id);
    if (!target)
        return ERROR_INVALID_WINDOW_HANDLE;
    // A program that answers nothing cannot make the server hoard sends for it without bound.
    if (target->sends_waiting >= kMaxSendsWaitingPerClient)
        return ERROR_TIMEOUT;
    // The counter wraps after 2^32 sends. Skipping 0 and tokens still pending keeps a reply from
    // being matched to the wrong send.
    std::uint32_t token = next_token_++;
    while (token == 0 || sends_.count(token))
        token = next_token_++;
    if (Deliver(sender, target->id, wire::DeliverType::kSend, token, std::move(body)) != ERROR_SUCCESS)
        return ERROR_TIMEOUT;  // its queue is full: as busy as a program that does not answer
    // Recorded only after delivery succeeded, so a refused send leaves neither an entry nor a
    // raised count.
    sends_.emplace(token, PendingSend{sender.id, request_id, target->id});
    ++target->sends_waiting;
    return ERROR_SUCCESS;
}

void MessageRouter::SendReply(Client& target, const wire::SendReplyRecord& reply) {
    const auto it = sends_.find(reply.token);
    if (it == sends_.end() || it->second.target != target.id)
        return;  // late, or not this client's to answer
    // Copied out because the erase below ends the life of the entry.
    const PendingSend send = it->second;
    sends_.erase(it);
    if (target.sends_waiting > 0)
        --target.sends_waiting;
    Client* sender = clients_.Find(send.sender);
    if (!sender)
        return;
    wire::SendAnswer answer{reply.result};
    // The target's own error codes do not reach the sender: every failure becomes this one status.
    const std::uint32_t status = reply.status == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE;
    Answer(clients_, *sender, send.sender_request, status, answer);
}

void MessageRouter::Broadcast(Client& sender, const wire::MessageBody& body) {
    if (body.flags != 0 || !body.data.empty())
        return;
    for (const auto hwnd : tree_.top_level()) {
        const auto client_id = tree_.Find(hwnd)->info.client_id;
        if (client_id == 0 || client_id == sender.id)
            continue;  // the sender posts to its own
        wire::MessageBody copy = body;
        copy.hwnd = hwnd;
        Deliver(sender, client_id, wire::DeliverType::kPost, 0, std::move(copy));  // not to a full queue
    }
}

void MessageRouter::ForgetClient(std::uint32_t client_id) {
    for (auto send = sends_.begin(); send != sends_.end();) {
        // A send from the client to itself also lands here. No count is lowered, since the target
        // is the client that goes.
        if (send->second.target == client_id) {
            if (Client* sender = clients_.Find(send->second.sender))
                AnswerStatus(clients_, *sender, send->second.sender_request, ERROR_INVALID_WINDOW_HANDLE);
            send = sends_.erase(send);
        } else if (send->second.sender == client_id) {
            Client* target = clients_.Find(send->second.target);
            if (target && target->sends_waiting > 0)
                --target->sends_waiting;
            send = sends_.erase(send);
        } else {
            ++send;
        }
    }
}

}  // namespace vsd::window
