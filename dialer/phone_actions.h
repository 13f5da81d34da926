// The dialer's dealings with the rest of the phone: whether the phone is busy with a call, starting the
// settings program, and handing a number to the phone to dial.
#pragma once

#include "platform/core/text.h"

namespace vsd::dialer {

// "Status" of HKLM\System\State\Phone (4 bytes) shows a call; false when it cannot be read.
bool IsPhoneBusy();

// Starts the settings program (the dialer's folder, else \Windows) and waits up to 3 s for its sheet to come
// up (the manual-reset event "KRMSetting"). Nothing when neither program starts.
void LaunchSettings();

// Sets "KRMS_MAKE_CALL" if it exists, asks the phone's cellular library to dial `number` for `name`, waits
// 2 s and gives the audio driver its path back.
void PlaceCall(const WString& number, const WString& name);

// The dialer's own folder ("\Windows" for "\Windows\Quillon.exe").
WString ModuleFolder();

}  // namespace vsd::dialer
