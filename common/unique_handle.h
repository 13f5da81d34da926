// The owners of the device's resources live with the device (platform/core/unique_resource.h and the headers
// of each kind); the suite includes them from here too: UniqueHandle, UniqueFileHandle, UniqueSearchHandle,
// UniqueModule, RegistryKey and UniqueLocal<T>.
#pragma once

#include "platform/contacts/cedb.h"
#include "platform/core/unique_resource.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"
#include "platform/registry/registry.h"
