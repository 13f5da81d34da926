// The telephony call request of the phone's cellular library, \Windows\cellcore.dll, where programs find it
// by ordinal 110 (GetProcAddressW(cellcore, MAKEINTRESOURCEW(110))):
//
//     LONG tapiRequestMakeCall(LPCWSTR destination, LPCWSTR application, LPCWSTR called_party,
//                              LPCWSTR comment);
//
// It hands the number to the device's phone (platform/cell/phone.h) and returns at once; the phone places the
// call, which goes on after the calling program has ended. 0 when the phone took the request;
// TAPIERR_INVALDESTADDRESS for a missing or undialable number (nothing is logged); TAPIERR_DEVICEINUSE when a
// call is already in progress (the phone logs the request as "busy"); TAPIERR_NOREQUESTRECIPIENT when the
// phone cannot be reached. The application name, the called party and the comment may be null; texts longer
// than 39 (application, called party) or 79 (comment) characters are cut.
#pragma once

#include "platform/core/types.h"

inline constexpr LONG TAPIERR_NOREQUESTRECIPIENT = -2;
inline constexpr LONG TAPIERR_INVALDESTADDRESS = -4;
inline constexpr LONG TAPIERR_DEVICEINUSE = -10;
inline constexpr LONG TAPIERR_REQUESTFAILED = -16;

inline constexpr WORD kTapiRequestMakeCallOrdinal = 110;
using TapiRequestMakeCallFunction = LONG (*)(LPCWSTR destination, LPCWSTR application, LPCWSTR called_party,
                                             LPCWSTR comment);
