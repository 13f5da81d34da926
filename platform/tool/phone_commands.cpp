// Device tool: the phone and its power. phone log, phone state, phone call NUMBER, phone hangup; power off,
// on, state.
#include <cstdio>
#include <string>

#include "platform/cell/phone.h"
#include "platform/cell/tapi.h"
#include "platform/core/text.h"
#include "platform/fs/system.h"
#include "platform/tool/commands.h"
#include "platform/window/window.h"

namespace vsd::tool {
namespace {

std::string DescribeTapiResult(LONG result) {
    switch (result) {
        case TAPIERR_NOREQUESTRECIPIENT:
            return "the phone cannot be reached (is the shell installed? `create --force` makes a new "
                   "device)";
        case TAPIERR_INVALDESTADDRESS:
            return "not a number the phone can dial";
        case TAPIERR_DEVICEINUSE:
            return "a call is in progress";
        case TAPIERR_REQUESTFAILED:
            return "there is no call";
        default:
            return "the phone refused (" + std::to_string(result) + ")";
    }
}

// Prints one line per record, in the order ReadCallLog returns them. Columns are padded, not cut:
// a direction shorter than 8 or a number shorter than 16 is filled with blanks, and a longer one
// pushes the rest to the right.
void PrintLog() {
    const auto records = ReadCallLog();
    if (records.empty())
        std::printf("no calls\n");
    for (const auto& record : records) {
        std::printf("%u  %s  %-8s  %-16s  \"%s\"  %s", record.id, record.start.c_str(),
                    record.direction.c_str(), ToUtf8(record.number).c_str(),
                    ToUtf8(record.called_party).c_str(), record.result.c_str());
        if (record.result != "active" && record.result != "busy")
            std::printf(" after %u s", record.seconds);
        if (!record.application.empty())
            std::printf("  application \"%s\"", ToUtf8(record.application).c_str());
        if (!record.comment.empty())
            std::printf("  comment \"%s\"", ToUtf8(record.comment).c_str());
        std::printf("\n");
    }
}

void PrintState() {
    const DWORD status = ReadPhoneStatus();
    // The first bit that matches wins, in the order talking, calling, incoming: a status with both
    // the talking and the incoming bit prints "talking". The no-SIM bit is tested apart and only
    // adds a suffix, so "idle, no SIM card" is possible.
    const char* words = (status & kPhoneStatusTalking)    ? "talking"
                        : (status & kPhoneStatusCalling)  ? "calling"
                        : (status & kPhoneStatusIncoming) ? "ringing (incoming call)"
                                                          : "idle";
    std::printf("Status 0x%08X: %s%s\n", static_cast<unsigned>(status), words,
                (status & kPhoneStatusNoSim) ? ", no SIM card" : "");
    // The status gives only flags, so the number and name of the call come from the log; a log
    // without an active record adds nothing.
    for (const auto& record : ReadCallLog()) {
        if (record.result == "active")
            std::printf("call %u since %s: %s %s \"%s\"\n", record.id, record.start.c_str(),
                        record.direction.c_str(), ToUtf8(record.number).c_str(),
                        ToUtf8(record.called_party).c_str());
    }
}

// Shared last step of call and hangup: a result of 0 prints nothing, while any other goes to
// stderr as text and makes the tool exit with 1.
void Request(const PhoneRequest& request) {
    const LONG result = SendPhoneRequest(request);
    if (result != 0) {
        std::fprintf(stderr, "vsd-device: phone: %s\n", DescribeTapiResult(result).c_str());
        g_exit_status = 1;
    }
}

void PrintPower() {
    WCHAR name[32];
    DWORD flags = 0;
    GetSystemPowerState(name, 32, &flags);
    std::printf("%s (0x%08X)\n", ToUtf8(name).c_str(), static_cast<unsigned>(flags));
}

// Picks the state by its name, with no state flags. On success the state is read back and printed,
// so the output shows what the device reports and not what was asked for; on failure only the
// error is printed.
void SetPower(LPCWSTR state) {
    if (const DWORD error = SetSystemPowerState(state, 0, POWER_FORCE); error != ERROR_SUCCESS) {
        std::fprintf(stderr, "vsd-device: power: %s\n", DescribeError(error).c_str());
        g_exit_status = 1;
        return;
    }
    PrintPower();
}

}  // namespace

// Returns true only when it has asked for a wake. A state that cannot be read and a device already
// on both give false. The test is for equality, so any flag set beside POWER_STATE_ON also counts
// as not on.
bool WakeOnKey() {
    DWORD flags = 0;
    if (GetSystemPowerState(nullptr, 0, &flags) != ERROR_SUCCESS || flags == POWER_STATE_ON)
        return false;
    SetSystemPowerState(nullptr, POWER_STATE_ON, 0);
    std::printf("the key woke the device\n");
    return true;
}

void AddPowerCommands(CLI::App& app) {
    auto* power =
        app.add_subcommand("power", "the device's power state (GetSystemPowerState): off, on, state");
    power->require_subcommand(1);
    power->add_subcommand("off", "let the phone sleep, as its power button does (state \"suspend\")")
        ->callback([] { SetPower(u"suspend"); });
    power->add_subcommand("on", "wake the phone (state \"on\"); any key does it too")->callback([] {
        SetPower(u"on");
    });
    power->add_subcommand("state", "the state's name and flag")->callback(PrintPower);
}

void AddPhoneCommands(CLI::App& app) {
    auto* phone = app.add_subcommand("phone", "the phone: its call log and state, calls and hanging up");
    phone->require_subcommand(1);
    phone->add_subcommand("log", "every call: number, called party, start, result")->callback(PrintLog);
    phone->add_subcommand("state", "the phone's Status (HKLM\\System\\State\\Phone) and the call in progress")
        ->callback(PrintState);

    struct CallOptions {
        std::string number, name;
        bool outgoing = false;
        unsigned seconds = 0;
    };
    // The parse writes into this object after this function has returned, so the callback's copy
    // of the pointer must keep it alive; a plain local would be gone by then.
    auto options = std::make_shared<CallOptions>();
    auto* call =
        phone->add_subcommand("call", "a call that makes the phone busy: incoming (ringing) by default");
    call->add_option("number", options->number, "the other side's number")->required();
    call->add_option("--name", options->name, "the other side's name");
    call->add_flag("--outgoing", options->outgoing, "an outgoing call, as a program's call request makes");
    // The default of 0 goes into the request when the option is left out, so typing 0 has the same
    // effect. The upper bound is 24 hours: 24 * 3600 = 86400, and 86401 is refused by the parse.
    call->add_option("--seconds", options->seconds,
                     "how long it lasts (default: the device's PhoneCallSeconds)")
        ->check(CLI::Range(0u, 86400u));
    call->callback([options] {
        PhoneRequest request;
        request.kind = options->outgoing ? PhoneRequest::kDial : PhoneRequest::kIncoming;
        request.number = FromUtf8(options->number);
        request.called_party = FromUtf8(options->name);
        request.seconds = options->seconds;
        // Checked before anything is sent, so a bad number gets its own exit status of 2, apart
        // from the 1 of a request that fails.
        if (!IsDialableNumber(request.number)) {
            std::fprintf(stderr, "vsd-device: phone call: \"%s\" is not a number the phone can dial\n",
                         options->number.c_str());
            g_exit_status = 2;
            return;
        }
        Request(request);
    });
    phone->add_subcommand("hangup", "end the call in progress")->callback([] {
        PhoneRequest request;
        request.kind = PhoneRequest::kHangUp;
        Request(request);
    });
}

}  // namespace vsd::tool
