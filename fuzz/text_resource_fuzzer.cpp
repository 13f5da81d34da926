// The text resource file: looked up and localized as the programs do.
#include <cstddef>
#include <cstdint>

#include "common/text_resource.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vsd::fuzz::Device();
    vsd::fuzz::WriteDeviceFile(u"\\Windows\\fuzz.txt", data, size);
    vsd::TextResourceFile file;
    file.SetPath(u"\\Windows\\fuzz.txt");
    WCHAR text[64];
    // The cast gives the braced list one element type; a bare nullptr beside the strings would not
    // compile.
    for (LPCWSTR section : {static_cast<LPCWSTR>(nullptr), u"0x09", u"0x07", u"Names"}) {
        file.GetValue(section, u"Title", u"none", text, 64, TRUE, TRUE);
        // The same buffer is now offered as a single character, with no default text and both
        // flags off.
        file.GetValue(section, u"", nullptr, text, 1, FALSE, FALSE);
    }
    file.GetLocalizedValue(u"Title", text, 64);
    return 0;
}
