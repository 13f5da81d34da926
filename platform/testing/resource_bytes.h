// Builds resource bytes the way a resource compiler lays them out: little-endian words and double words,
// UTF-16 strings with their terminator, names or ordinals, and padding to 32-bit boundaries.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/text.h"

namespace vsd::testing {

class ResourceBytes {
  public:
    ResourceBytes& Word(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    ResourceBytes& Dword(std::uint32_t v) {
        return Word(static_cast<std::uint16_t>(v)).Word(static_cast<std::uint16_t>(v >> 16));
    }
    ResourceBytes& Byte(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    ResourceBytes& Text(WStringView text) {
        for (const WCHAR c : text)
            Word(static_cast<std::uint16_t>(c));
        return Word(0);
    }
    ResourceBytes& Ordinal(std::uint16_t ordinal) { return Word(0xFFFF).Word(ordinal); }
    ResourceBytes& Align() {
        while (bytes_.size() % 4)
            bytes_.push_back(0);
        return *this;
    }
    ResourceBytes& Raw(const std::vector<std::uint8_t>& raw) {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace vsd::testing
