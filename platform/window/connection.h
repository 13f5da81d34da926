// A process's one connection to its device's server, made on first use; the server is started when the
// device has none running (see DeviceServer for what it owns).
//
// Any thread may call. A reader thread takes every frame from the server: answers go to the caller waiting
// for them, deliveries to the window system. Never call the server while holding a lock that the delivery
// handler takes: the answer could not be read.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/types.h"
#include "platform/window/protocol.h"

namespace vsd::window {

class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
  public:
    using ReplyHandler = std::function<void(DWORD status, const std::uint8_t* data, std::size_t size)>;
    using DeliverHandler = std::function<void(wire::DeliverRecord& deliver)>;

    // The connection of this process; null (last error ERROR_DEVICE_NOT_CONNECTED) when no server could be
    // reached or started. The delivery handler must be installed before the first call.
    static ServerConnection* Get();
    static void SetDeliverHandler(DeliverHandler handler);
    // A connection to a running server that starts none (for the device tool); null when none runs.
    static std::shared_ptr<ServerConnection> ConnectToRunning();

    // A request and its answer; returns the Reply's status (ERROR_BROKEN_PIPE when the server is gone).
    template <class Request, class Answer>
    DWORD Call(wire::Kind kind, Request& request, Answer& answer) {
        DWORD status = ERROR_BROKEN_PIPE;
        Wait(kind, request, [&](DWORD s, const std::uint8_t* data, std::size_t size) {
            status = s;
            if (s == ERROR_SUCCESS && !wire::DecodeRecord(data, size, answer))
                status = ERROR_INVALID_DATA;
        });
        return status;
    }
    template <class Request>
    DWORD Call(wire::Kind kind, Request& request) {
        wire::EmptyRecord none;
        return Call(kind, request, none);
    }
    // A request that hands the server a file descriptor along with it (which stays the caller's).
    template <class Request>
    DWORD CallPassing(wire::Kind kind, Request& request, int fd) {
        DWORD status = ERROR_BROKEN_PIPE;
        Wait(
            kind, request, [&](DWORD s, const std::uint8_t*, std::size_t) { status = s; }, fd);
        return status;
    }
    // A request whose answer the handler gets on the reader thread (or at once with ERROR_BROKEN_PIPE).
    template <class Request>
    void CallAsync(wire::Kind kind, Request& request, ReplyHandler handler) {
        SubmitFrame(kind, request, std::move(handler));
    }
    // A frame that is never answered.
    template <class Record>
    void Tell(wire::Kind kind, Record& record) {
        const auto frame = wire::EncodeFrame(kind, 0, record);
        Write(frame);
    }

    std::uint32_t desktop() const { return desktop_; }

  private:
    ServerConnection(int fd, std::uint32_t desktop) : fd_(fd), desktop_(desktop) {}
    void StartReader();
    void ReaderLoop();
    bool Write(const std::vector<std::uint8_t>& frame, int pass_fd = -1);

    template <class Request>
    void SubmitFrame(wire::Kind kind, Request& request, ReplyHandler handler, int pass_fd = -1) {
        std::uint32_t id;
        {
            std::lock_guard guard(lock_);
            if (broken_) {
                handler(ERROR_BROKEN_PIPE, nullptr, 0);
                return;
            }
            id = next_request_++;
            if (id == 0)
                id = next_request_++;
            pending_.emplace(id, std::move(handler));
        }
        if (!Write(wire::EncodeFrame(kind, id, request), pass_fd))
            Fail(id);
    }
    template <class Request>
    void Wait(wire::Kind kind, Request& request, ReplyHandler on_answer, int pass_fd = -1) {
        struct Slot {
            std::mutex lock;
            std::condition_variable done_cv;
            bool done = false;
        };
        auto slot = std::make_shared<Slot>();
        SubmitFrame(
            kind, request,
            [slot, on_answer](DWORD status, const std::uint8_t* data, std::size_t size) {
                on_answer(status, data, size);
                std::lock_guard guard(slot->lock);
                slot->done = true;
                slot->done_cv.notify_all();
            },
            pass_fd);
        std::unique_lock guard(slot->lock);
        slot->done_cv.wait(guard, [&] { return slot->done; });
    }
    void Fail(std::uint32_t request_id);

    int fd_;
    std::uint32_t desktop_;
    std::mutex write_lock_;
    std::mutex lock_;
    std::map<std::uint32_t, ReplyHandler> pending_;
    std::uint32_t next_request_ = 1;
    bool broken_ = false;
};

}  // namespace vsd::window
