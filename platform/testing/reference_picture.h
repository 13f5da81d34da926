// Pixel tests: a picture compared exactly with its reference PNG under platform/.../tests/reference/.
//
// A mismatch names the first differing pixel and writes the actual picture beside the reference as
// NAME.actual.png. With VSD_UPDATE_REFERENCES=1 in the environment the references are rewritten instead
// (tools/update-reference-pictures runs the pixel tests that way); review them before committing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/picture.h"

namespace vsd::testing {

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `folder` is relative to the source tree ("platform/gdi/tests/reference").
inline void ExpectMatchesReference(const std::string& folder, const std::string& name,
                                   const gdi::Pixels& actual) {
    const std::filesystem::path dir = std::filesystem::path(VSD_SOURCE_DIR) / folder;
    const std::filesystem::path reference = dir / (name + ".png");
    const std::filesystem::path written = dir / (name + ".actual.png");
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(gdi::EncodePng(actual, png)) << name;
    const char* update = std::getenv("VSD_UPDATE_REFERENCES");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(dir);
        WriteFile(reference, png);
        std::filesystem::remove(written);
        return;
    }
    std::ifstream in(reference, std::ios::binary);
    const std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    gdi::Pixels expected;
    if (stored.empty() ||
        gdi::DecodePicture(stored.data(), stored.size(), expected) != gdi::PictureError::kNone) {
        WriteFile(written, png);
        FAIL() << "no reference picture " << reference << " (the actual one is in " << written << ")";
    }
    if (expected.width != actual.width || expected.height != actual.height) {
        WriteFile(written, png);
        FAIL() << name << ": size " << actual.width << "x" << actual.height << ", reference "
               << expected.width << "x" << expected.height << " (actual picture: " << written << ")";
    }
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(actual.width) +
                                  static_cast<std::size_t>(x);
            const std::uint32_t a = actual.argb[i] & 0xFFFFFF;
            const std::uint32_t e = expected.argb[i] & 0xFFFFFF;
            if (a != e) {
                WriteFile(written, png);
                FAIL() << name << ": pixel (" << x << ", " << y << ") is 0x" << std::hex << a
                       << ", reference 0x" << e << std::dec << " (actual picture: " << written << ")";
            }
        }
    }
    std::filesystem::remove(written);
}

}  // namespace vsd::testing
