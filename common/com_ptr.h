// ComPtr lives with the device's COM (platform/com/com_ptr.h); the suite includes it from here too.
#pragma once

#include "platform/com/com_ptr.h"
