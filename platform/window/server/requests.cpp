// The device server's requests: one handler per request kind, each given its decoded record. A request
// that does not decode, comes before the client's hello, or is of no kind in the table cuts the client off.
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/core/types.h"
#include "platform/window/server/device_server.h"
#include "platform/window/window.h"

namespace vsd::window {
namespace {

template <class Method>
struct RequestOf;
template <class Request>
struct RequestOf<void (DeviceServer::*)(Client&, std::uint32_t, Request&)> {
    using type = Request;
};

}  // namespace

template <auto Method>
void DeviceServer::Decode(DeviceServer& server, Client& client, const wire::Frame& frame) {
    typename RequestOf<decltype(Method)>::type request;
    if (!wire::DecodeRecord(frame.payload.data(), frame.payload.size(), request)) {
        client.cut_off = true;
        return;
    }
    (server.*Method)(client, frame.request_id, request);
}

const DeviceServer::Handler* DeviceServer::HandlerFor(wire::Kind kind) {
    using wire::Kind;
    static const Handler kHandlers[] = {
        {Kind::kHello, &Decode<&DeviceServer::OnHello>},
        {Kind::kCreateWindow, &Decode<&DeviceServer::OnCreateWindow>},
        {Kind::kDestroyWindow, &Decode<&DeviceServer::OnDestroyWindow>},
        {Kind::kSetText, &Decode<&DeviceServer::OnSetText>},
        {Kind::kSetStyle, &Decode<&DeviceServer::OnSetStyle>},
        {Kind::kSetPos, &Decode<&DeviceServer::OnSetPos>},
        {Kind::kSetForeground, &Decode<&DeviceServer::OnSetForeground>},
        {Kind::kGetForeground, &Decode<&DeviceServer::OnGetForeground>},
        {Kind::kQueryWindow, &Decode<&DeviceServer::OnQueryWindow>},
        {Kind::kFindWindow, &Decode<&DeviceServer::OnFindWindow>},
        {Kind::kListWindows, &Decode<&DeviceServer::OnListWindows>},
        {Kind::kRegisterMessage, &Decode<&DeviceServer::OnRegisterMessage>},
        {Kind::kPost, &Decode<&DeviceServer::OnPost>},
        {Kind::kSend, &Decode<&DeviceServer::OnSend>},
        {Kind::kBroadcast, &Decode<&DeviceServer::OnBroadcast>},
        {Kind::kStop, &Decode<&DeviceServer::OnStop>},
        {Kind::kSetParent, &Decode<&DeviceServer::OnSetParent>},
        {Kind::kSendReply, &Decode<&DeviceServer::OnSendReply>},
        {Kind::kAttachSurface, &Decode<&DeviceServer::OnAttachSurface>},
        {Kind::kComposeScreen, &Decode<&DeviceServer::OnComposeScreen>},
        {Kind::kInput, &Decode<&DeviceServer::OnInput>},
        {Kind::kSetCursor, &Decode<&DeviceServer::OnSetCursor>},
    };
    for (const auto& handler : kHandlers) {
        if (handler.kind == kind)
            return &handler;
    }
    return nullptr;
}

void DeviceServer::Handle(Client& client, const wire::Frame& frame) {
    const Handler* handler = HandlerFor(frame.kind);
    if (!handler || (!client.greeted && frame.kind != wire::Kind::kHello)) {
        client.cut_off = true;  // not a request, not one this server knows, or before the hello
        return;
    }
    handler->run(*this, client, frame);
}

void DeviceServer::OnHello(Client& client, std::uint32_t id, wire::HelloRequest& request) {
    if (request.version != wire::kProtocolVersion) {
        AnswerStatus(clients_, client, id, ERROR_NOT_SUPPORTED);
        client.cut_off = true;
        return;
    }
    client.greeted = true;
    wire::HelloAnswer answer{client.id, tree_.desktop()};
    Answer(clients_, client, id, ERROR_SUCCESS, answer);
}

void DeviceServer::OnCreateWindow(Client& client, std::uint32_t id, wire::CreateWindowRequest& request) {
    wire::HwndAnswer answer;
    const auto status = tree_.Create(client.id, static_cast<std::uint32_t>(client.pid), request, answer.hwnd);
    Answer(clients_, client, id, status, answer);
}

void DeviceServer::OnDestroyWindow(Client& client, std::uint32_t id, wire::HwndRequest& request) {
    AnswerStatus(clients_, client, id, tree_.Destroy(client.id, request.hwnd));
    if (!tree_.Find(request.hwnd))
        screen_.Detach(request.hwnd);
}

void DeviceServer::OnSetText(Client& client, std::uint32_t id, wire::SetTextRequest& request) {
    AnswerStatus(clients_, client, id, tree_.SetText(client.id, request));
}

void DeviceServer::OnSetStyle(Client& client, std::uint32_t id, wire::SetStyleRequest& request) {
    AnswerStatus(clients_, client, id, tree_.SetStyle(client.id, request));
}

void DeviceServer::OnSetPos(Client& client, std::uint32_t id, wire::SetPosRequest& request) {
    AnswerStatus(clients_, client, id, tree_.SetPos(client.id, request));
}

void DeviceServer::OnSetParent(Client& client, std::uint32_t id, wire::SetParentRequest& request) {
    wire::HwndAnswer answer;
    const auto status = tree_.SetParent(client.id, request, answer.hwnd);
    Answer(clients_, client, id, status, answer);
}

void DeviceServer::OnSetForeground(Client& client, std::uint32_t id, wire::HwndRequest& request) {
    AnswerStatus(clients_, client, id, tree_.SetForeground(request.hwnd));
}

void DeviceServer::OnGetForeground(Client& client, std::uint32_t id, wire::EmptyRecord&) {
    wire::HwndAnswer answer{tree_.foreground()};
    Answer(clients_, client, id, ERROR_SUCCESS, answer);
}

void DeviceServer::OnQueryWindow(Client& client, std::uint32_t id, wire::HwndRequest& request) {
    auto* window = tree_.Find(request.hwnd);
    if (!window) {
        AnswerStatus(clients_, client, id, ERROR_INVALID_WINDOW_HANDLE);
        return;
    }
    Answer(clients_, client, id, ERROR_SUCCESS, window->info);
}

void DeviceServer::OnFindWindow(Client& client, std::uint32_t id, wire::FindWindowRequest& request) {
    wire::HwndAnswer answer;
    const auto status = tree_.FindWindow(request, answer.hwnd);
    Answer(clients_, client, id, status, answer);
}

void DeviceServer::OnListWindows(Client& client, std::uint32_t id, wire::HwndRequest& request) {
    wire::ListAnswer answer;
    const auto status = tree_.List(request.hwnd, answer.hwnds);
    Answer(clients_, client, id, status, answer);
}

void DeviceServer::OnRegisterMessage(Client& client, std::uint32_t id,
                                     wire::RegisterMessageRequest& request) {
    wire::MessageAnswer answer;
    const auto status = router_.RegisterMessage(client, request.name, answer.message);
    Answer(clients_, client, id, status, answer);
}

void DeviceServer::OnPost(Client& client, std::uint32_t id, wire::MessageBody& request) {
    AnswerStatus(clients_, client, id, router_.Post(client, request));
}

void DeviceServer::OnSend(Client& client, std::uint32_t id, wire::MessageBody& request) {
    const auto status = router_.Send(client, id, request);
    if (status != ERROR_SUCCESS)
        AnswerStatus(clients_, client, id, status);
}

void DeviceServer::OnBroadcast(Client& client, std::uint32_t id, wire::MessageBody& request) {
    router_.Broadcast(client, request);
    AnswerStatus(clients_, client, id, ERROR_SUCCESS);
}

// Only the device tool stops the server: it runs as the server's user (or root) and shows the control token,
// which no program of the device can read. Compared in constant time.
void DeviceServer::OnStop(Client& client, std::uint32_t id, wire::StopRequest& request) {
    std::uint8_t difference = request.token.size() == control_token_.size() ? 0 : 1;
    for (std::size_t i = 0; i < control_token_.size() && i < request.token.size(); ++i)
        difference |= request.token[i] ^ control_token_[i];
    if (difference != 0 || (client.uid != ::geteuid() && client.uid != 0)) {
        AnswerStatus(clients_, client, id, ERROR_ACCESS_DENIED);
        return;
    }
    AnswerStatus(clients_, client, id, ERROR_SUCCESS);
    stop_ = true;
}

void DeviceServer::OnSendReply(Client& client, std::uint32_t, wire::SendReplyRecord& request) {
    router_.SendReply(client, request);
}

// A surface for one of the client's own top-level windows; the memfd came with the request. A request
// without one, or for someone else's window, is refused and whatever was passed is closed.
void DeviceServer::OnAttachSurface(Client& client, std::uint32_t id, wire::SurfaceRequest& request) {
    const int fd = ClientTable::TakePassed(client);
    const auto* window = tree_.Find(request.hwnd);
    std::uint32_t status = ERROR_SUCCESS;
    if (window == nullptr)
        status = ERROR_INVALID_WINDOW_HANDLE;
    else if (window->info.client_id != client.id || window->depth != 0)
        status = ERROR_ACCESS_DENIED;
    if (status != ERROR_SUCCESS) {
        if (fd >= 0)
            ::close(fd);
        AnswerStatus(clients_, client, id, status);
        return;
    }
    AnswerStatus(clients_, client, id, screen_.Attach(client.id, request.hwnd, fd, request));
}

void DeviceServer::OnComposeScreen(Client& client, std::uint32_t id, wire::ComposeRequest& request) {
    wire::ScreenAnswer answer;
    const auto status = screen_.Compose(tree_, request.hwnd, answer);
    Answer(clients_, client, id, status, answer);
}

void DeviceServer::OnSetCursor(Client& client, std::uint32_t id, wire::CursorRequest& request) {
    screen_.SetWaitCursor(client.id, request.wait != 0);
    AnswerStatus(clients_, client, id, ERROR_SUCCESS);
}

// The phone's hardware as the device tool plays it. Keys go to the foreground window; the stylus goes to the
// top-level window under it, which it brings to the foreground (a drag stays with the window it began on);
// the window system of its process hands them to the window under the stylus or with the focus.
void DeviceServer::OnInput(Client& client, std::uint32_t id, wire::InputRecord& request) {
    std::uint32_t target = tree_.foreground();
    const auto type = static_cast<wire::InputType>(request.type);
    const bool stylus = type == wire::InputType::kTap || type == wire::InputType::kHold ||
                        type == wire::InputType::kDown || type == wire::InputType::kMove ||
                        type == wire::InputType::kUp || type == wire::InputType::kContextMenu;
    const bool continues = type == wire::InputType::kMove || type == wire::InputType::kUp ||
                           type == wire::InputType::kContextMenu;
    if (stylus) {
        // The stylus touches the screen: a point beyond its edges is taken at the edge.
        request.x = std::clamp(request.x, 0, screen_.width() - 1);
        request.y = std::clamp(request.y, 0, screen_.height() - 1);
    }
    // A tap on the task bar's "ok" is the foreground window's Done: it hears WM_COMMAND IDOK.
    if ((type == wire::InputType::kTap || type == wire::InputType::kDown) &&
        screen_.OnDoneButton(tree_, request.x, request.y)) {
        stylus_window_ = 0;
        wire::MessageBody done;
        done.hwnd = tree_.foreground();
        done.message = WM_COMMAND;
        done.wparam = IDOK;
        AnswerStatus(clients_, client, id, router_.Post(client, done));
        return;
    }
    if (type == wire::InputType::kDown)
        screen_.StylusDown(request.x, request.y);
    else if (stylus && !(type == wire::InputType::kMove && screen_.StylusNear(request.x, request.y)))
        screen_.StylusGone();
    if (stylus && continues && tree_.Find(stylus_window_)) {
        target = stylus_window_;
    } else if (stylus) {
        const auto under = tree_.TopLevelAt(request.x, request.y);
        if (under != tree_.desktop()) {
            tree_.ClickActivate(under);
            target = under;
        }
        stylus_window_ = target;
    }
    const auto* window = tree_.Find(target);
    if (window == nullptr || target == tree_.desktop()) {
        AnswerStatus(clients_, client, id, ERROR_INVALID_WINDOW_HANDLE);
        return;
    }
    wire::MessageBody body;
    body.hwnd = target;
    body.message = wire::kInputMessage;
    body.wparam = request.type;
    // In the window's coordinates, 16 bits each (a window may lie anywhere in the 32-bit range).
    const auto relative = [](std::int32_t point, std::int32_t origin) {
        return static_cast<std::uint16_t>(static_cast<std::int64_t>(point) - origin);
    };
    body.lparam = (static_cast<std::uint64_t>(request.key) << 32) |
                  (static_cast<std::uint64_t>(relative(request.y, window->info.y)) << 16) |
                  relative(request.x, window->info.x);
    AnswerStatus(clients_, client, id, router_.Post(client, body));
}

}  // namespace vsd::window
