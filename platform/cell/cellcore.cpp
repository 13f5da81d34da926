// \Windows\cellcore.dll: the phone's cellular library as programs load it. Its telephony call request is
// found by ordinal 110 (platform/cell/tapi.h); the SIM Manager (platform/cell/simmgr.h) is linked from the
// platform library.
#include <cstdint>

#include "platform/cell/phone.h"
#include "platform/cell/tapi.h"
#include "platform/core/caller_memory.h"
#include "platform/fs/modules.h"

namespace {

constexpr LONG kInvalidPointer = -18;  // TAPIERR_INVALPOINTER

// The caller's text, read one character at a time so that a text ending just before an unreadable page
// still reads; false for an unreadable one. Texts longer than the field are cut.
bool ReadCallerText(LPCWSTR text, std::size_t capacity, vsd::WString& out) {
    out.clear();
    if (text == nullptr)
        return true;
    for (std::size_t i = 0;; ++i) {
        WCHAR c = 0;
        if (!vsd::ReadCallerMemory(&c, text + i, sizeof c))
            return false;
        if (c == 0)
            return true;
        if (out.size() + 1 < capacity)
            out.push_back(c);
        else if (i > 4096)
            return true;
    }
}

}  // namespace

extern "C" {

LONG tapiRequestMakeCall(LPCWSTR destination, LPCWSTR application, LPCWSTR called_party, LPCWSTR comment) {
    try {
        vsd::PhoneRequest request;
        request.kind = vsd::PhoneRequest::kDial;
        // One character more than the field, so that a number too long to dial is refused, not cut.
        if (!ReadCallerText(destination, vsd::kMaxDestinationChars + 1, request.number) ||
            !ReadCallerText(application, vsd::kMaxAppNameChars, request.application) ||
            !ReadCallerText(called_party, vsd::kMaxCalledPartyChars, request.called_party) ||
            !ReadCallerText(comment, vsd::kMaxCommentChars, request.comment))
            return kInvalidPointer;
        if (!vsd::IsDialableNumber(request.number))
            return TAPIERR_INVALDESTADDRESS;
        return vsd::SendPhoneRequest(request);
    } catch (...) {
        return TAPIERR_REQUESTFAILED;
    }
}

// The exports' ordinals, as the phone's library has them.
extern const VSD_ORDINAL_EXPORT VsdOrdinalExports[] = {
    {kTapiRequestMakeCallOrdinal, "tapiRequestMakeCall"},
    {0, nullptr},
};

}  // extern "C"
