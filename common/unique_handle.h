// The owners of the device's resources live with the device (platform/core/unique_resource.h and the headers
// of each kind); the suite includes them from here too: UniqueHandle, UniqueFileHandle, UniqueSearchHandle,
// UniqueModule, RegistryKey, UniqueLocal<T>, the GDI owners UniqueGdiObject<T>, UniqueDc and UniqueIcon, and
// UniqueMenu. The owners of a mapped view of a file and of a tag database handle are defined here.
#pragma once

#include "contracts/tag_database.h"
#include "platform/contacts/cedb.h"
#include "platform/core/unique_resource.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"
#include "platform/gdi/gdi.h"
#include "platform/menus/menus.h"
#include "platform/registry/registry.h"

namespace vsd {

// A view of a file mapping (MapViewOfFile), unmapped with UnmapViewOfFile.
using UniqueMappedView = UniqueResource<LPVOID, UnmapViewOfFile>;

// A handle of the tag database (VSDDB_Init), released with VSDDB_Release.
using UniqueTagDatabase = UniqueResource<VSDDBHandle, VSDDB_Release>;

}  // namespace vsd
