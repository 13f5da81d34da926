// The one protocol between the processes of a device and its device server, over a Unix-domain stream socket.
//
// A frame is: u32 size of the rest, u16 kind, u16 zero, u32 request id, then the fields of the kind's record
// in order (little-endian integers; text as u32 count + UTF-16 units; bytes as u32 count + bytes). Every
// request of a client is answered by one Reply with the same request id, which starts with a u32 status
// (ERROR_SUCCESS or a Win32 error code) followed by the request's answer record when the status is success.
// SendReply is never answered. The server pushes Deliver frames (request id 0) to the owner of a window.
//
// Records list their fields once, in Fields(io), for both writing and reading; a reader checks every length,
// so a hostile peer can at worst be cut off, never make the other side read out of bounds.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/text.h"

namespace vsd::wire {

inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::uint32_t kMaxFrameSize = 256 * 1024;
inline constexpr std::uint32_t kHeaderSize = 12;  // size field included
inline constexpr std::uint32_t kMaxNameLength = 256;
inline constexpr std::uint32_t kMaxTextLength = 8192;
inline constexpr std::uint32_t kMaxCopyDataSize = 128 * 1024;
inline constexpr std::uint32_t kMaxListLength = 16384;

enum class Kind : std::uint16_t {
    // Client requests, each answered by a Reply.
    kHello = 1,        // HelloRequest -> HelloAnswer
    kCreateWindow,     // CreateWindowRequest -> HwndAnswer
    kDestroyWindow,    // HwndRequest -> (nothing)
    kSetText,          // SetTextRequest -> (nothing)
    kSetStyle,         // SetStyleRequest -> (nothing)
    kSetPos,           // SetPosRequest -> (nothing)
    kSetForeground,    // HwndRequest -> (nothing)
    kGetForeground,    // EmptyRecord -> HwndAnswer
    kQueryWindow,      // HwndRequest -> WindowInfo
    kFindWindow,       // FindWindowRequest -> HwndAnswer (0 when none)
    kListWindows,      // HwndRequest (parent, 0 for top-level) -> ListAnswer, front to back
    kRegisterMessage,  // RegisterMessageRequest -> MessageAnswer
    kPost,             // MessageBody -> (nothing)
    kSend,             // MessageBody -> SendAnswer, when the window's thread has answered
    kBroadcast,        // MessageBody -> (nothing): posted to every top-level window of other processes
    kStop,           // StopRequest -> (nothing), then the server ends; ERROR_ACCESS_DENIED without the token
    kSetParent,      // SetParentRequest -> HwndAnswer (the previous parent)
    kAttachSurface,  // SurfaceRequest with the surface's memfd passed alongside -> (nothing)
    kComposeScreen,  // ComposeRequest -> ScreenAnswer, once the screen file holds the composed screen
    kInput,          // InputRecord (from the device tool) -> (nothing): taps and keys as the phone's hardware
    kSetCursor,      // CursorRequest -> (nothing): whether the client shows the wait cursor
    // Client messages that are not answered.
    kSendReply = 64,  // SendReplyRecord: the answer to a Deliver of type kSend
    // Server to client.
    kReply = 128,  // u32 status, then the answer record
    kDeliver,      // DeliverRecord
};

// Special insert-after values of SetPosRequest, as the 32-bit forms of HWND_TOP and friends.
inline constexpr std::uint32_t kInsertTop = 0;
inline constexpr std::uint32_t kInsertBottom = 1;
inline constexpr std::uint32_t kInsertTopmost = 0xFFFFFFFF;
inline constexpr std::uint32_t kInsertNoTopmost = 0xFFFFFFFE;

enum class DeliverType : std::uint8_t { kPost = 0, kSend = 1, kNotify = 2 };
inline constexpr std::uint32_t kMessageHasCopyData = 1;  // MessageBody.flags: WM_COPYDATA with its block

// --- Encoding --------------------------------------------------------------------------------------------

class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    template <class... T>
    void operator()(const T&... fields) {
        (Put(fields), ...);
    }

  private:
    void PutRaw(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    template <class T>
    void PutInt(T v) {
        std::uint8_t bytes[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
        PutRaw(bytes, sizeof bytes);
    }
    void Put(std::uint8_t v) { PutRaw(&v, 1); }
    void Put(std::uint32_t v) { PutInt(v); }
    void Put(std::int32_t v) { PutInt(static_cast<std::uint32_t>(v)); }
    void Put(std::uint64_t v) { PutInt(v); }
    void Put(const WString& s) {
        PutInt(static_cast<std::uint32_t>(s.size()));
        for (const char16_t c : s)
            PutInt(static_cast<std::uint16_t>(c));
    }
    void Put(const std::vector<std::uint8_t>& b) {
        PutInt(static_cast<std::uint32_t>(b.size()));
        PutRaw(b.data(), b.size());
    }
    void Put(const std::vector<std::uint32_t>& list) {
        PutInt(static_cast<std::uint32_t>(list.size()));
        for (const auto v : list)
            PutInt(v);
    }
    std::vector<std::uint8_t>& out_;
};

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    template <class... T>
    void operator()(T&... fields) {
        (Get(fields), ...);
    }
    bool ok() const { return ok_; }
    bool AtEnd() const { return ok_ && p_ == end_; }

  private:
    bool Need(std::size_t n) {
        if (!ok_ || static_cast<std::size_t>(end_ - p_) < n)
            ok_ = false;
        return ok_;
    }
    template <class T>
    T GetInt() {
        if (!Need(sizeof(T)))
            return 0;
        T v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<T>(static_cast<T>(p_[i]) << (8 * i));
        p_ += sizeof(T);
        return v;
    }
    std::uint32_t GetCount(std::uint32_t limit) {
        const auto n = GetInt<std::uint32_t>();
        if (n > limit)
            ok_ = false;
        return ok_ ? n : 0;
    }
    void Get(std::uint8_t& v) { v = GetInt<std::uint8_t>(); }
    void Get(std::uint32_t& v) { v = GetInt<std::uint32_t>(); }
    void Get(std::int32_t& v) { v = static_cast<std::int32_t>(GetInt<std::uint32_t>()); }
    void Get(std::uint64_t& v) { v = GetInt<std::uint64_t>(); }
    void Get(WString& s) {
        const auto n = GetCount(kMaxTextLength);
        s.clear();
        if (!Need(std::size_t{n} * 2))
            return;
        s.resize(n);
        for (auto& c : s)
            c = static_cast<char16_t>(GetInt<std::uint16_t>());
    }
    void Get(std::vector<std::uint8_t>& b) {
        const auto n = GetCount(kMaxCopyDataSize);
        b.clear();
        if (!Need(n))
            return;
        b.assign(p_, p_ + n);
        p_ += n;
    }
    void Get(std::vector<std::uint32_t>& list) {
        const auto n = GetCount(kMaxListLength);
        list.clear();
        if (!Need(std::size_t{n} * 4))
            return;
        list.resize(n);
        for (auto& v : list)
            v = GetInt<std::uint32_t>();
    }
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    bool ok_ = true;
};

// --- Records ---------------------------------------------------------------------------------------------

struct EmptyRecord {
    template <class Io>
    void Fields(Io&) {}
};

struct HelloRequest {
    std::uint32_t version = kProtocolVersion;
    template <class Io>
    void Fields(Io& io) {
        io(version);
    }
};

struct HelloAnswer {
    std::uint32_t client_id = 0;
    std::uint32_t desktop = 0;
    template <class Io>
    void Fields(Io& io) {
        io(client_id, desktop);
    }
};

struct HwndRequest {
    std::uint32_t hwnd = 0;
    template <class Io>
    void Fields(Io& io) {
        io(hwnd);
    }
};
using HwndAnswer = HwndRequest;

struct CreateWindowRequest {
    std::uint32_t thread_id = 0;
    std::uint32_t parent = 0;  // for a child window
    std::uint32_t owner = 0;   // for a top-level window
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    std::uint32_t control_id = 0;
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;
    WString class_name;
    WString text;
    template <class Io>
    void Fields(Io& io) {
        io(thread_id, parent, owner, style, ex_style, control_id, x, y, cx, cy, class_name, text);
    }
};

// What the server knows of a window; the answer to kQueryWindow.
struct WindowInfo {
    std::uint32_t hwnd = 0;
    std::uint32_t client_id = 0;  // 0: the server's own (the desktop)
    std::uint32_t process_id = 0;
    std::uint32_t thread_id = 0;
    std::uint32_t parent = 0;
    std::uint32_t owner = 0;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    std::uint32_t control_id = 0;
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;
    WString class_name;
    WString text;
    template <class Io>
    void Fields(Io& io) {
        io(hwnd, client_id, process_id, thread_id, parent, owner, style, ex_style, control_id, x, y, cx, cy,
           class_name, text);
    }
};

struct SetTextRequest {
    std::uint32_t hwnd = 0;
    WString text;
    template <class Io>
    void Fields(Io& io) {
        io(hwnd, text);
    }
};

struct SetStyleRequest {
    std::uint32_t hwnd = 0;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    std::uint8_t activate = 0;  // a top-level window that becomes visible comes to the front
    template <class Io>
    void Fields(Io& io) {
        io(hwnd, style, ex_style, activate);
    }
};

struct SetParentRequest {
    std::uint32_t hwnd = 0;
    std::uint32_t parent = 0;  // 0: the desktop
    template <class Io>
    void Fields(Io& io) {
        io(hwnd, parent);
    }
};

struct SetPosRequest {
    std::uint32_t hwnd = 0;
    std::uint32_t insert_after = kInsertTop;
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t flags = 0;  // SWP_NOSIZE, SWP_NOMOVE, SWP_NOZORDER, SWP_NOACTIVATE
    template <class Io>
    void Fields(Io& io) {
        io(hwnd, insert_after, x, y, cx, cy, flags);
    }
};

struct FindWindowRequest {
    std::uint32_t parent = 0;  // 0: top-level windows
    std::uint32_t after = 0;   // start after this window (0: from the front)
    std::uint8_t match_class = 0;
    std::uint8_t match_text = 0;
    WString class_name;
    WString text;
    template <class Io>
    void Fields(Io& io) {
        io(parent, after, match_class, match_text, class_name, text);
    }
};

struct ListAnswer {
    std::vector<std::uint32_t> hwnds;
    template <class Io>
    void Fields(Io& io) {
        io(hwnds);
    }
};

struct RegisterMessageRequest {
    WString name;
    template <class Io>
    void Fields(Io& io) {
        io(name);
    }
};

struct MessageAnswer {
    std::uint32_t message = 0;
    template <class Io>
    void Fields(Io& io) {
        io(message);
    }
};

struct MessageBody {
    std::uint32_t hwnd = 0;
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::uint64_t lparam = 0;
    std::uint32_t flags = 0;
    std::uint64_t copy_tag = 0;  // COPYDATASTRUCT.dwData
    std::vector<std::uint8_t> data;
    template <class Io>
    void Fields(Io& io) {
        io(hwnd, message, wparam, lparam, flags, copy_tag, data);
    }
};

struct StopRequest {
    std::vector<std::uint8_t> token;  // what the server wrote to kControlFile
    template <class Io>
    void Fields(Io& io) {
        io(token);
    }
};

// A top-level window's pixels: width x height 32-bit pixels, rows `stride` bytes apart, in a sealed memfd
// (it can no longer shrink) passed with the request.
struct SurfaceRequest {
    std::uint32_t hwnd = 0;
    std::int32_t width = 0, height = 0, stride = 0;
    template <class Io>
    void Fields(Io& io) {
        io(hwnd, width, height, stride);
    }
};
struct CursorRequest {
    std::uint8_t wait = 0;
    template <class Io>
    void Fields(Io& io) {
        io(wait);
    }
};
struct ComposeRequest {
    std::uint32_t hwnd = 0;  // 0: the whole screen; else the screen cut to that window
    template <class Io>
    void Fields(Io& io) {
        io(hwnd);
    }
};
// The composed screen lies in kScreenFile: width x height 32-bit pixels, top row first.
struct ScreenAnswer {
    std::int32_t width = 0, height = 0, dpi = 0;
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;  // the part asked for
    template <class Io>
    void Fields(Io& io) {
        io(width, height, dpi, x, y, cx, cy);
    }
};
// What the phone's hardware does: kTap, kHold (a stylus at x, y), kKey (a virtual key down and up), kChar.
struct InputRecord {
    std::uint8_t type = 0;
    std::int32_t x = 0, y = 0;
    std::uint32_t key = 0;
    template <class Io>
    void Fields(Io& io) {
        io(type, x, y, key);
    }
};
// The private message that carries an InputRecord to the foreground window's process: wParam the type,
// lParam the key << 32 | y << 16 | x (window coordinates). The window system turns it into real messages.
inline constexpr std::uint32_t kInputMessage = 0x03F0;
enum class InputType : std::uint8_t {
    kTap = 1,
    kHold = 2,
    kKey = 3,
    kChar = 4,
    kDown = 5,
    kMove = 6,
    kUp = 7,
    kContextMenu = 8  // the stylus held still at x, y long enough (kHoldMilliseconds): WM_CONTEXTMENU there
};
// How long the stylus stays down and still before a tap-and-hold asks for the context menu; the screen shows
// the ring of red dots filling up meanwhile.
inline constexpr int kHoldMilliseconds = 500;

struct SendAnswer {
    std::uint64_t result = 0;
    template <class Io>
    void Fields(Io& io) {
        io(result);
    }
};

struct SendReplyRecord {
    std::uint32_t token = 0;
    std::uint32_t status = 0;  // ERROR_INVALID_WINDOW_HANDLE when the window was gone on arrival
    std::uint64_t result = 0;
    template <class Io>
    void Fields(Io& io) {
        io(token, status, result);
    }
};

struct DeliverRecord {
    std::uint8_t type = 0;    // DeliverType
    std::uint32_t token = 0;  // for kSend: what the SendReply names
    MessageBody body;
    template <class Io>
    void Fields(Io& io) {
        io(type, token);
        body.Fields(io);
    }
};

// --- Frames ----------------------------------------------------------------------------------------------

struct Frame {
    Kind kind{};
    std::uint32_t request_id = 0;
    std::vector<std::uint8_t> payload;
};

// A whole frame of the kind, ready to write.
template <class Record>
std::vector<std::uint8_t> EncodeFrame(Kind kind, std::uint32_t request_id, Record& record) {
    std::vector<std::uint8_t> out;
    out.reserve(256);
    out.resize(kHeaderSize);
    Writer writer(out);
    record.Fields(writer);
    const auto size = static_cast<std::uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(size >> (8 * i));
    out[4] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(kind));
    out[5] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(kind) >> 8);
    out[6] = out[7] = 0;
    for (int i = 0; i < 4; ++i)
        out[8 + i] = static_cast<std::uint8_t>(request_id >> (8 * i));
    return out;
}

// A Reply: the status, then the answer when the status is success.
template <class Record>
struct ReplyRecord {
    std::uint32_t status;
    Record* answer;
    template <class Io>
    void Fields(Io& io) {
        io(status);
        if (status == 0)
            answer->Fields(io);
    }
};

template <class Record>
std::vector<std::uint8_t> EncodeReply(std::uint32_t request_id, std::uint32_t status, Record& answer) {
    ReplyRecord<Record> reply{status, &answer};
    return EncodeFrame(Kind::kReply, request_id, reply);
}

// Reads a record that must fill the payload exactly.
template <class Record>
bool DecodeRecord(const std::uint8_t* data, std::size_t size, Record& record) {
    Reader reader(data, size);
    record.Fields(reader);
    return reader.AtEnd();
}

// Collects bytes from a stream into frames.
class FrameAssembler {
  public:
    void Append(const std::uint8_t* data, std::size_t size) {
        buffer_.insert(buffer_.end(), data, data + size);
    }
    // The next whole frame; std::nullopt when more bytes are needed. Sets bad() for a frame that is too
    // large or too small: the stream cannot be trusted after that.
    std::optional<Frame> Next();
    bool bad() const { return bad_; }

  private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool bad_ = false;
};

// Files of the device server in the device's run folder: its socket, the lock it holds while it runs, the
// lock that a starting client and an ending server take, so that one server runs per device, and the control
// token that the device tool shows to stop it (see MakeControlToken).
inline constexpr const char* kSocketFile = "deviced.sock";
inline constexpr const char* kServerLockFile = "deviced.lock";
inline constexpr const char* kStartLockFile = "deviced.start";
inline constexpr const char* kControlFile = "deviced.control";
// The composed screen, which the server rewrites for every kComposeScreen and only its user may read.
inline constexpr const char* kScreenFile = "screen.pixels";

}  // namespace vsd::wire
