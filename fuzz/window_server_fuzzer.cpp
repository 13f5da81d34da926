// The device server's requests from two clients at once. The server runs on a thread of the fuzzing process
// for its whole life; each input connects two clients, greets, and sends them a sequence of frames:
//   u8 client (bit 0), u16 kind, u16 payload length, payload
// then waits until each has been answered a last request (or was cut off) and closes both.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/core/device.h"
#include "platform/window/protocol.h"
#include "platform/window/server/device_server.h"
#include "platform/window/socket.h"

namespace {

namespace wire = vsd::wire;

// Only a hung server waits this long (a loaded machine may pause it for seconds).
constexpr auto kAnswerTimeout = std::chrono::seconds(60);

void StartServer() {
    static const bool started = [] {
        vsd::fuzz::Device();
        vsd::window::DeviceServer::Options options;
        options.run_dir = vsd::DeviceRunDir();
        options.idle_exit = std::chrono::hours(24 * 365);
        int ready[2];
        if (::pipe(ready) != 0)
            __builtin_trap();
        options.ready_fd = ready[1];
        std::thread([options] { vsd::window::DeviceServer(options).Run(); }).detach();
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1 || byte != '1')
            __builtin_trap();
        ::close(ready[0]);
        return true;
    }();
    static_cast<void>(started);
}

class Client {
  public:
    Client() : fd_(wire::ConnectTo(vsd::DeviceRunDir() / wire::kSocketFile)) {
        wire::HelloRequest hello;
        Send(wire::EncodeFrame(wire::Kind::kHello, 1, hello));
    }
    ~Client() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void Send(const std::vector<std::uint8_t>& frame) {
        if (fd_ >= 0 && !wire::WriteAll(fd_, frame.data(), frame.size()))
            Drain(0);
    }
    // Reads until the reply to request_id came or the server closed the connection.
    void Drain(std::uint32_t request_id) {
        std::uint8_t buffer[65536];
        while (fd_ >= 0) {
            while (auto frame = input_.Next()) {
                if (frame->kind == wire::Kind::kReply && frame->request_id == request_id && request_id != 0)
                    return;
            }
            WaitForInput();
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || input_.bad()) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            input_.Append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    // Until the server has sent something. A signal only interrupts the wait: libFuzzer's alarm for its
    // time-out of a unit comes every few minutes and must not pass for a server that stopped answering.
    void WaitForInput() const {
        const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0)));
            if (ready > 0)
                return;
            if (ready == 0 || errno != EINTR)
                __builtin_trap();  // the server stopped answering
        }
    }

    int fd_;
    wire::FrameAssembler input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StartServer();
    Client clients[2];
    std::uint32_t request_id = 2;
    for (std::size_t at = 0; at + 5 <= size;) {
        const int which = data[at] & 1;
        const auto kind = static_cast<std::uint16_t>(data[at + 1] | data[at + 2] << 8);
        std::size_t length = static_cast<std::size_t>(data[at + 3] | data[at + 4] << 8);
        at += 5;
        length = std::min(length, size - at);
        std::vector<std::uint8_t> frame(wire::kHeaderSize + length);
        const auto frame_size = static_cast<std::uint32_t>(frame.size() - 4);
        for (int i = 0; i < 4; ++i)
            frame[i] = static_cast<std::uint8_t>(frame_size >> (8 * i));
        frame[4] = static_cast<std::uint8_t>(kind);
        frame[5] = static_cast<std::uint8_t>(kind >> 8);
        const std::uint32_t id = request_id++;
        for (int i = 0; i < 4; ++i)
            frame[8 + i] = static_cast<std::uint8_t>(id >> (8 * i));
        std::copy_n(data + at, length, frame.begin() + wire::kHeaderSize);
        at += length;
        clients[which].Send(frame);
    }
    // A last question to each: once it is answered, everything before it has been handled.
    for (auto& client : clients) {
        wire::EmptyRecord none;
        const std::uint32_t id = request_id++;
        client.Send(wire::EncodeFrame(wire::Kind::kGetForeground, id, none));
        client.Drain(id);
    }
    return 0;
}
