// The phone's requests, call log and state (platform/cell/phone.h).
#include "platform/cell/phone.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/audio/audio_config.h"
#include "platform/cell/sim_card.h"
#include "platform/cell/tapi.h"
#include "platform/core/device.h"
#include "platform/fs/device_path.h"
#include "platform/registry/registry.h"
#include "platform/shell/device_shell.h"
#include "platform/window/window.h"

namespace vsd {
namespace {

// The largest block EncodePhoneRequest can make: two 4-byte words, then four texts of two bytes
// per character. The capacities include the terminating zero.
constexpr std::size_t kMaxRequestBytes =
    8 + 2 * (kMaxDestinationChars + kMaxAppNameChars + kMaxCalledPartyChars + kMaxCommentChars);

// Writes the text as 16-bit units, low byte first, and a zero unit after it. At most capacity - 1
// characters are kept, which leaves room for the zero. The text must not contain a zero of its
// own, since DecodePhoneRequest takes the first one as the end.
void AppendText(std::vector<BYTE>& out, WStringView text, std::size_t capacity) {
    text = text.substr(0, capacity - 1);
    for (const char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// Low byte first, whatever the machine's own order: 0x00000102 becomes 02 01 00 00.
void AppendWord(std::vector<BYTE>& out, DWORD value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<BYTE>(value >> shift));
}

// Tabs and line breaks would break the log's lines.
std::string LogText(WStringView text) {
    std::string utf8 = ToUtf8(text);
    // Going byte by byte is enough in UTF-8, because all bytes of a multi-byte character are 0x80
    // or higher and cannot be mistaken for a tab or line break.
    for (char& c : utf8) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return utf8;
}

// Empty fields are kept, so a line with n tabs gives n + 1 fields and the positions stay fixed
// even when a text is empty.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

bool ReadUnsigned(const std::string& text, unsigned& value) {
    // Nine digits give at most 999999999, which fits into 32 bits, so the sum below cannot
    // overflow. Signs and blanks are refused too.
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// Replaces the whole value. UpdatePhoneStatus calls it with its lock held, so that bits set by
// another process are not overwritten.
bool WriteStatus(DWORD status) {
    RegistryKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPhoneStateKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, key.Receive(), nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(key.get(), kPhoneStatusValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&status),
                          sizeof status) == ERROR_SUCCESS;
}

}  // namespace

// The order of the fields is the format: nothing in the block names them, so a change here needs
// the same change in DecodePhoneRequest and kMaxRequestBytes.
std::vector<BYTE> EncodePhoneRequest(const PhoneRequest& request) {
    std::vector<BYTE> out;
    AppendWord(out, request.kind);
    AppendWord(out, request.seconds);
    AppendText(out, request.number, kMaxDestinationChars);
    AppendText(out, request.application, kMaxAppNameChars);
    AppendText(out, request.called_party, kMaxCalledPartyChars);
    AppendText(out, request.comment, kMaxCommentChars);
    return out;
}

// Accepts only a block that is exactly right. Anything cut short, too long, out of range or with
// bytes left over gives no request at all, not a partly filled one.
std::optional<PhoneRequest> DecodePhoneRequest(const void* data, std::size_t size) {
    // The smallest valid block has 16 bytes: the two words and the zeros of four empty texts. An
    // odd size cannot be made of 16-bit units.
    if (data == nullptr || size < 8 + 4 * 2 || size > kMaxRequestBytes || size % 2 != 0)
        return std::nullopt;
    const auto* bytes = static_cast<const BYTE*>(data);
    // Put together from single bytes, so the block needs no particular alignment.
    const auto word = [&](std::size_t at) {
        return static_cast<DWORD>(bytes[at]) | static_cast<DWORD>(bytes[at + 1]) << 8 |
               static_cast<DWORD>(bytes[at + 2]) << 16 | static_cast<DWORD>(bytes[at + 3]) << 24;
    };
    PhoneRequest request;
    const DWORD kind = word(0);
    // Checked before the cast, so that kind holds one of the three values the rest of the code
    // knows.
    if (kind != PhoneRequest::kDial && kind != PhoneRequest::kIncoming && kind != PhoneRequest::kHangUp)
        return std::nullopt;
    request.kind = static_cast<PhoneRequest::Kind>(kind);
    request.seconds = word(4);
    // A day, 86400 seconds, is the longest time accepted.
    if (request.seconds > 24 * 3600)
        return std::nullopt;
    std::size_t at = 8;
    // Same order and capacities as in EncodePhoneRequest. The pointers lead into request, so the
    // loop fills its fields directly.
    const std::pair<WString*, std::size_t> texts[] = {{&request.number, kMaxDestinationChars},
                                                      {&request.application, kMaxAppNameChars},
                                                      {&request.called_party, kMaxCalledPartyChars},
                                                      {&request.comment, kMaxCommentChars}};
    for (const auto& [text, capacity] : texts) {
        for (;;) {
            if (at + 2 > size)
                return std::nullopt;
            const char16_t c = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
            at += 2;
            if (c == 0)
                break;
            // Leaves room for the zero: with a capacity of 4, three characters pass and a fourth
            // refuses the block. Text is not cut here as it is when encoding.
            if (text->size() + 1 >= capacity)
                return std::nullopt;
            text->push_back(c);
        }
    }
    if (at != size)
        return std::nullopt;
    return request;
}

// Letters and the usual separators may appear anywhere, a plus sign only in front, and at least
// one digit is required, so "*#" alone is refused. The length must stay below the capacity, or
// encoding would cut the number and a different one would be dialled.
bool IsDialableNumber(WStringView number) {
    if (number.empty() || number.size() >= kMaxDestinationChars)
        return false;
    bool digit = false;
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char16_t c = number[i];
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c == u'+' && i == 0)
            continue;
        else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) &&
                 WStringView(u"*#, -./()").find(c) == WStringView::npos)
            return false;
    }
    return digit;
}

std::filesystem::path CallLogFile() {
    return DeviceRoot() / "phone" / "calls.log";
}

// One line of nine fields with eight tabs between them, in the order ParseCallRecord expects.
// Start, direction and result are written unchanged and so must not contain tabs or line breaks;
// the texts go through LogText.
std::string FormatCallRecord(const CallRecord& record) {
    std::ostringstream line;
    line << record.id << '\t' << record.start << '\t' << record.direction << '\t' << LogText(record.number)
         << '\t' << LogText(record.called_party) << '\t' << LogText(record.application) << '\t'
         << LogText(record.comment) << '\t' << record.result << '\t' << record.seconds;
    return line.str();
}

std::optional<CallRecord> ParseCallRecord(const std::string& line) {
    const auto fields = SplitTabs(line);
    if (fields.size() != 9)
        return std::nullopt;
    CallRecord record;
    if (!ReadUnsigned(fields[0], record.id) || !ReadUnsigned(fields[8], record.seconds))
        return std::nullopt;
    // Direction is limited to these two words, while the result is taken over as it stands.
    if (fields[2] != "outgoing" && fields[2] != "incoming")
        return std::nullopt;
    record.start = fields[1];
    record.direction = fields[2];
    record.number = FromUtf8(fields[3]);
    record.called_party = FromUtf8(fields[4]);
    record.application = FromUtf8(fields[5]);
    record.comment = FromUtf8(fields[6]);
    record.result = fields[7];
    return record;
}

// Lines that do not parse are passed over, and a missing file gives an empty list. As WriteCallLog
// writes the whole list, a skipped line disappears with the next save.
std::vector<CallRecord> ReadCallLog() {
    std::vector<CallRecord> records;
    std::ifstream in(CallLogFile());
    std::string line;
    while (std::getline(in, line)) {
        if (auto record = ParseCallRecord(line))
            records.push_back(std::move(*record));
    }
    return records;
}

bool WriteCallLog(const std::vector<CallRecord>& records) {
    std::error_code ec;
    std::filesystem::create_directories(CallLogFile().parent_path(), ec);
    // Written beside the log and then renamed over it. Both names are in one directory, so a
    // reader finds either the old log or the complete new one.
    const auto temp = CallLogFile().string() + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& record : records)
            out << FormatCallRecord(record) << '\n';
        // Buffered output may fail only when it is flushed, so this has to come before the test;
        // otherwise a full disk could go unnoticed and a cut file would replace the log.
        out.flush();
        if (!out)
            return false;
    }
    std::filesystem::rename(temp, CallLogFile(), ec);
    return !ec;
}

// A missing key or value, a wrong type and a wrong size all count as 0, that is, no bit set.
DWORD ReadPhoneStatus() {
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPhoneStateKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return 0;
    DWORD status = 0, type = REG_NONE, size = sizeof status;
    const bool ok = RegQueryValueExW(key.get(), kPhoneStatusValue, nullptr, &type,
                                     reinterpret_cast<LPBYTE>(&status), &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof status;
    return ok ? status : 0;
}

// Changes only the bits in mask and leaves the others to whoever sets them.
bool UpdatePhoneStatus(DWORD mask, DWORD bits) {
    const std::filesystem::path lock_file = DeviceRoot() / "phone" / "status.lock";
    std::error_code ec;
    std::filesystem::create_directories(lock_file.parent_path(), ec);
    const UniqueFd lock(open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    // Waits until other holders are done. Reading, changing and writing must happen under one
    // lock, or two processes could each write back the other's old bits.
    if (lock.get() < 0 || flock(lock.get(), LOCK_EX) != 0)
        return false;
    const DWORD before = ReadPhoneStatus();
    // With 0x5 before, mask 0x6 and bits 0x2, the middle step keeps 0x1 and the result is 0x3.
    // Bits outside the mask are ignored.
    const DWORD status = (before & ~mask) | (bits & mask);
    // An unchanged value is not written again and counts as success.
    return status == before || WriteStatus(status);
}

// If the phone's window is not there, the shell is started and the window looked for once more.
// The result is the phone's own answer, or TAPIERR_NOREQUESTRECIPIENT when it cannot be reached or
// does not answer within 5 seconds.
LONG SendPhoneRequest(const PhoneRequest& request) {
    HWND phone = FindWindowW(kPhoneWindowClass, nullptr);
    if (phone == nullptr && EnsureShellRunning())
        phone = FindWindowW(kPhoneWindowClass, nullptr);
    if (phone == nullptr)
        return TAPIERR_NOREQUESTRECIPIENT;
    std::vector<BYTE> block = EncodePhoneRequest(request);
    COPYDATASTRUCT data{kPhoneRequestCopyData, static_cast<DWORD>(block.size()), block.data()};
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(phone, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000,
                            &answer) == 0)
        return TAPIERR_NOREQUESTRECIPIENT;
    // The answer is a signed 32-bit code in a wider unsigned type. Cutting it to 32 bits first
    // keeps negative codes intact: 0xFFFFFFFE becomes -2.
    return static_cast<LONG>(static_cast<std::uint32_t>(answer));
}

void Phone::Start() {
    log_ = ReadCallLog();
    bool repaired = false;
    // A record still marked active was left by a run that did not end its call. No call is carried
    // over, so it is closed as lost.
    for (auto& record : log_) {
        if (record.result == "active") {
            record.result = "lost";
            repaired = true;
        }
    }
    if (repaired)
        WriteCallLog(log_);
    status_ = 0;
    // Clears call bits left from an earlier run and sets the SIM bit afresh in the same step.
    // status_ holds only the call part.
    UpdatePhoneStatus(kPhoneStatusCallBits | kPhoneStatusNoSim, PhoneSimBits(LoadSimCard().present));
}

// Each call that has a dialable number gets a record, also one refused because the line is busy.
// Only an accepted one becomes the active call.
LONG Phone::Take(const PhoneRequest& request, DWORD now_ms) {
    // Handled before the number is checked, since hanging up needs none.
    if (request.kind == PhoneRequest::kHangUp) {
        if (!active_)
            return TAPIERR_REQUESTFAILED;
        End("hung up", now_ms);
        return 0;
    }
    if (!IsDialableNumber(request.number))
        return TAPIERR_INVALDESTADDRESS;
    CallRecord record;
    // One more than the last record's number, so numbers grow along the log; an empty log starts
    // at 1.
    record.id = log_.empty() ? 1 : log_.back().id + 1;
    record.start = audio::LocalTimeText();
    record.direction = request.kind == PhoneRequest::kDial ? "outgoing" : "incoming";
    record.number = request.number;
    record.called_party = request.called_party;
    record.application = request.application;
    record.comment = request.comment;
    record.result = active_ ? "busy" : "active";
    log_.push_back(std::move(record));
    // Asked of the stored record, as the local one has been moved from. The active call and its
    // status stay untouched by a busy one.
    if (log_.back().result == "busy") {
        WriteCallLog(log_);
        return TAPIERR_DEVICEINUSE;
    }
    // An index and not a pointer, because later busy records are appended to log_ and may move its
    // storage. Nothing is removed from the log, so the index stays right.
    active_ = log_.size() - 1;
    started_ms_ = now_ms;
    WriteCallLog(log_);
    SetStatus(request.kind == PhoneRequest::kDial ? kPhoneStatusCalling : kPhoneStatusIncoming);
    return 0;
}

// Only an outgoing call that is still being set up changes to talking. In every other state this
// does nothing, so a late or repeated call is harmless.
void Phone::Connect() {
    if (active_ && status_ == kPhoneStatusCalling)
        SetStatus(kPhoneStatusTalking);
}

void Phone::TimeUp(DWORD now_ms) {
    if (active_)
        End("ended", now_ms);
}

void Phone::Stop(DWORD now_ms) {
    if (active_)
        End("lost", now_ms);
}

// Needs an active call, as active_ is used without a test; all callers check it first.
void Phone::End(const char* result, DWORD now_ms) {
    CallRecord& record = log_[*active_];
    record.result = result;
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFC18 to
    // 0x000007D0 is 3000 ms, so 3 seconds. Parts of a second are dropped.
    record.seconds = (now_ms - started_ms_) / 1000;
    active_.reset();
    WriteCallLog(log_);
    SetStatus(0);
}

// The mask covers the call bits only, so the SIM bit set in Start survives each change of call
// state.
void Phone::SetStatus(DWORD status) {
    status_ = status;
    UpdatePhoneStatus(kPhoneStatusCallBits, status);
}

}  // namespace vsd
