// vCard files as the contacts import reads them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/contacts/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = vsd::ParseVCards(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& contact : result.contacts) {
        for (const auto& value : contact) {
            if (value.text.size() > size)
                __builtin_trap();  // nothing read can be longer than the file
        }
    }
    return 0;
}
