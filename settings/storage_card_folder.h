// FindStorageCardFolder: the phone's storage card folders, as the storage manager's profiles name them.
#pragma once

#include "platform/core/types.h"

namespace vsd {

// Copies the first and the second distinct existing storage card folder ("\Storage Card") into the buffers
// (either may be null), cut to their size and terminated; empty when there is none. The profiles are read
// once ("SDMMC", "SDMemory", "MMC", "MiniSD", "SD", "PCMCIA", "HDProfile": the value Folder of
// HKLM\System\StorageManager\Profiles\<profile>) and kept until a call with both buffers null frees them.
void FindStorageCardFolder(WCHAR* primary, int primary_size, WCHAR* secondary, int secondary_size);

}  // namespace vsd
