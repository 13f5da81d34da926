// A client of the device server that speaks the protocol by hand, as a hostile or broken program would.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/core/device.h"
#include "platform/window/protocol.h"
#include "platform/window/socket.h"
#include "platform/window/tests/peer.h"
#include "platform/window/window.h"

namespace vsd::window::testing {

class RawClient {
  public:
    RawClient() : fd_(wire::ConnectTo(DeviceRunDir() / wire::kSocketFile)) { EXPECT_GE(fd_, 0); }
    RawClient(const RawClient&) = delete;
    ~RawClient() { Close(); }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // False when the server has closed the connection (the next status says so too).
    template <class Record>
    bool Write(wire::Kind kind, std::uint32_t id, Record& record) {
        const auto frame = wire::EncodeFrame(kind, id, record);
        return wire::WriteAll(fd_, frame.data(), frame.size());
    }
    void WriteBytes(const std::vector<std::uint8_t>& bytes) {
        wire::WriteAll(fd_, bytes.data(), bytes.size());
    }

    // The status of the next reply (its answer, if any, to `answer`), or -1 when the server closed the
    // connection, -2 when nothing came in time.
    template <class Answer = wire::EmptyRecord>
    long NextStatus(Answer* answer = nullptr) {
        for (;;) {
            if (auto frame = input_.Next()) {
                if (frame->kind != wire::Kind::kReply)
                    continue;
                wire::Reader reader(frame->payload.data(), frame->payload.size());
                std::uint32_t status = 0;
                reader(status);
                if (answer && status == 0)
                    wire::DecodeRecord(frame->payload.data() + 4, frame->payload.size() - 4, *answer);
                return status;
            }
            std::uint8_t chunk[16384];
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, kLineTimeoutMs) <= 0)
                return -2;
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0)
                return -1;
            input_.Append(chunk, static_cast<std::size_t>(n));
        }
    }
    // A request and the status of its reply.
    template <class Record, class Answer = wire::EmptyRecord>
    long Call(wire::Kind kind, Record& record, Answer* answer = nullptr) {
        Write(kind, ++last_id_, record);
        return NextStatus(answer);
    }
    // A request that passes a file descriptor along (-1: none), and the status of its reply.
    template <class Record>
    long CallPassing(wire::Kind kind, Record& record, int fd) {
        const auto frame = wire::EncodeFrame(kind, ++last_id_, record);
        if (fd < 0)
            wire::WriteAll(fd_, frame.data(), frame.size());
        else
            wire::WritePassing(fd_, frame.data(), frame.size(), fd);
        return NextStatus();
    }
    long Hello() {
        wire::HelloRequest hello;
        return Call(wire::Kind::kHello, hello);
    }
    // A window of this client (a child of parent when it is not 0); 0 when refused.
    std::uint32_t CreateWindow(std::uint32_t parent, long* status = nullptr) {
        wire::CreateWindowRequest request;
        request.class_name = u"RawWindow";
        request.style = parent ? WS_CHILD : 0u;
        request.parent = parent;
        wire::HwndAnswer answer;
        const long result = Call(wire::Kind::kCreateWindow, request, &answer);
        if (status)
            *status = result;
        return result == 0 ? answer.hwnd : 0;
    }

  private:
    int fd_;
    std::uint32_t last_id_ = 0;
    wire::FrameAssembler input_;
};

}  // namespace vsd::window::testing
