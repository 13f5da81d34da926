// The device's phone: the calls that programs request and that the tool makes, the call log, and the phone
// state that programs read.
//
// The phone itself runs in the device's shell (\Windows\shell32.exe, a process that outlives the programs
// that ask it to dial): its window of class "PhoneWindow" takes requests as WM_COPYDATA (an encoded
// PhoneRequest), places the call, keeps the call's bits of HKLM\System\State\Phone "Status" up to date
// while it lasts and writes every call to ROOT/phone/calls.log. The SIM card (platform/cell/sim_card.h) keeps
// the no-SIM bit of the same value. A call ends after the device setting "PhoneCallSeconds"
// (HKLM\System\Device, REG_DWORD, default 10; 0: only when hung up) or when it is hung up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "platform/core/types.h"

namespace vsd {

// "Status" of HKLM\System\State\Phone: the bits of a call in progress and whether a SIM card is in.
inline constexpr WCHAR kPhoneStateKey[] = u"System\\State\\Phone";
inline constexpr WCHAR kPhoneStatusValue[] = u"Status";
inline constexpr DWORD kPhoneStatusNoSim = 0x00000002;     // no SIM card in the phone
inline constexpr DWORD kPhoneStatusIncoming = 0x00010000;  // an incoming call rings
inline constexpr DWORD kPhoneStatusCalling = 0x00020000;   // an outgoing call is being set up
inline constexpr DWORD kPhoneStatusTalking = 0x20000000;   // a call is connected
inline constexpr DWORD kPhoneStatusCallBits =
    kPhoneStatusIncoming | kPhoneStatusCalling | kPhoneStatusTalking;

inline constexpr WCHAR kPhoneWindowClass[] = u"PhoneWindow";
inline constexpr std::uintptr_t kPhoneRequestCopyData = 0x50484E31;  // the COPYDATASTRUCT's dwData
inline constexpr WCHAR kPhoneCallSecondsSetting[] = u"PhoneCallSeconds";

// The limits of the telephony call request, terminator included.
inline constexpr std::size_t kMaxDestinationChars = 80;
inline constexpr std::size_t kMaxAppNameChars = 40;
inline constexpr std::size_t kMaxCalledPartyChars = 40;
inline constexpr std::size_t kMaxCommentChars = 80;

// What a program or the tool asks of the phone.
struct PhoneRequest {
    enum Kind : DWORD { kDial = 1, kIncoming = 2, kHangUp = 3 };
    Kind kind = kDial;
    WString number;
    WString application;
    WString called_party;
    WString comment;
    DWORD seconds = 0;  // how long the call lasts; 0: the device setting
};

// The WM_COPYDATA block: kind, seconds, then the four texts, each ended by a 0 character.
std::vector<BYTE> EncodePhoneRequest(const PhoneRequest& request);
// Nothing for a block that is not a well-formed request (any sender may send one).
std::optional<PhoneRequest> DecodePhoneRequest(const void* data, std::size_t size);

// A number the phone can dial: 1 to 79 characters of digits, '+' (only first), '*', '#', ',' and the pause
// letters, the letters of the keypad ("1-800-FLOWERS", "ext"), and the blanks, dashes, dots, slashes and
// parentheses people write between digits; at least one digit.
bool IsDialableNumber(WStringView number);

// One call of the log.
struct CallRecord {
    unsigned id = 0;
    std::string start;      // local time, "2026-12-26 02:40:01"
    std::string direction;  // "outgoing" or "incoming"
    WString number;
    WString called_party;
    WString application;
    WString comment;
    // "active" while it lasts; "ended", "hung up", "busy" (refused during another call), "lost" (the phone
    // stopped during the call).
    std::string result;
    unsigned seconds = 0;  // how long it lasted
};

std::filesystem::path CallLogFile();  // ROOT/phone/calls.log
// The log's lines: ID, START, DIRECTION, NUMBER, CALLED PARTY, APPLICATION, COMMENT, RESULT, SECONDS,
// separated by tabs (tabs and line breaks inside a text become blanks). A line that does not read is skipped.
std::string FormatCallRecord(const CallRecord& record);
std::optional<CallRecord> ParseCallRecord(const std::string& line);
std::vector<CallRecord> ReadCallLog();
// Replaces the log in one rename, so readers see the old or the new file.
bool WriteCallLog(const std::vector<CallRecord>& records);

// The phone's status bits; 0 when the value is missing.
DWORD ReadPhoneStatus();
// Sets the bits of `mask` to those of `bits` and keeps the others: the phone's call and the SIM card change
// the value from different processes, so each changes only its own bits, under ROOT/phone/status.lock. The
// value is written only when it changes (programs watching it hear every write). False when it cannot be
// written.
bool UpdatePhoneStatus(DWORD mask, DWORD bits);
// The no-SIM bit for a card that is in or out.
constexpr DWORD PhoneSimBits(bool card_present) {
    return card_present ? 0 : kPhoneStatusNoSim;
}

// Hands the request to the phone, starting the device's shell when it is not running. The answer of the
// phone (0 or a TAPIERR_ code of platform/cell/tapi.h); TAPIERR_NOREQUESTRECIPIENT when there is no phone.
LONG SendPhoneRequest(const PhoneRequest& request);

// The phone as the shell runs it: one call at a time, the log and the status bits kept in step with it. The
// shell's window gives it the requests and tells it when the call connects and when its time is up.
class Phone {
  public:
    // Reads the log; calls it shows as active were cut off when the phone last stopped: they become "lost",
    // and the call's bits are cleared. The no-SIM bit is set again from the card.
    void Start();
    // A dial or incoming request starts a call (0), unless the number is not dialable
    // (TAPIERR_INVALDESTADDRESS) or a call is in progress (TAPIERR_DEVICEINUSE, logged as "busy"). A hang-up
    // ends the call (0), or answers TAPIERR_REQUESTFAILED without one. `now_ms` is the device's tick count.
    LONG Take(const PhoneRequest& request, DWORD now_ms);
    // The outgoing call is answered: calling becomes talking.
    void Connect();
    // The call's time is up.
    void TimeUp(DWORD now_ms);
    // The phone stops during a call: it is cut off ("lost").
    void Stop(DWORD now_ms);

    bool in_call() const { return active_.has_value(); }
    const std::vector<CallRecord>& log() const { return log_; }
    DWORD status() const { return status_; }  // the call's bits

  private:
    void End(const char* result, DWORD now_ms);
    void SetStatus(DWORD status);

    std::vector<CallRecord> log_;
    std::optional<std::size_t> active_;  // index into log_
    DWORD started_ms_ = 0;
    DWORD status_ = 0;  // the call's bits
};

}  // namespace vsd
