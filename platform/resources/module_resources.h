// The resources of each loaded module of this process, read once from the module's file.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "platform/resources/res_format.h"
#include "platform/resources/resources.h"

namespace vsd::resources {

struct ModuleResources {
    std::vector<std::uint8_t> bytes;
    ResFile file;
};

// The module's resources, or null with the last error set (ERROR_MOD_NOT_FOUND for a handle that is no
// module, ERROR_RESOURCE_TYPE_NOT_FOUND when it has none, ERROR_INVALID_DATA when they are damaged).
std::shared_ptr<const ModuleResources> ResourcesOf(HMODULE module);

// The data of a resource, or an empty span with the last error set.
std::span<const std::uint8_t> FindData(HMODULE module, LPCWSTR name, LPCWSTR type);

}  // namespace vsd::resources
