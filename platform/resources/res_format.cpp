/*
 * Turns compiled resource bytes into a list of entries and answers lookups on them. ParseRes walks
 * the bytes with a Cursor whose reads fail instead of running past the end, and a failure replaces
 * the result with an empty list and an error. Entry data and strings come back as views into the
 * caller's bytes, not as copies.
 */
#include "platform/resources/res_format.h"

#include <cstring>

namespace vsd::resources {
namespace {

constexpr std::size_t kMaxEntries = 65536;

class Cursor {
  public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool Take(std::size_t n, std::size_t* at) {
        // pos_ is at most the size, so this subtraction cannot wrap, while pos_ + n could for a
        // huge n.
        if (bytes_.size() - pos_ < n)
            return false;
        *at = pos_;
        pos_ += n;
        return true;
    }
    bool U16(WORD* v) {
        std::size_t at = 0;
        if (!Take(2, &at))
            return false;
        *v = static_cast<WORD>(bytes_[at] | (bytes_[at + 1] << 8));
        return true;
    }
    bool U32(DWORD* v) {
        WORD lo = 0;
        WORD hi = 0;
        // The low word comes first: bytes 69 00 01 00 give lo 0x0069 and hi 0x0001, so 0x00010069.
        if (!U16(&lo) || !U16(&hi))
            return false;
        *v = lo | (DWORD{hi} << 16);
        return true;
    }
    // A number (0xFFFF, id) or a terminated UTF-16 name.
    bool Id(ResId* id) {
        WORD first = 0;
        if (!U16(&first))
            return false;
        // The name stays empty for a number, which is how Matches tells the two apart.
        if (first == 0xFFFF)
            return U16(&id->number);
        for (WORD c = first; c != 0;) {
            id->name += static_cast<char16_t>(c);
            // A name of more than 256 units fails, and so does one whose bytes end before the
            // zero.
            if (id->name.size() > 256 || !U16(&c))
                return false;
        }
        return true;
    }
    // Rounds up from the start of the bytes, 41 to 44 for instance. Clipping to the size lets the
    // last entry go without its padding and keeps left() from wrapping.
    void Align4() { pos_ = std::min(bytes_.size(), (pos_ + 3) & ~std::size_t{3}); }
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return bytes_.size() - pos_; }
    // Nothing is checked here: the caller must have shown that pos lies within the bytes.
    void Seek(std::size_t pos) { pos_ = pos; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

bool ResId::Matches(LPCWSTR wanted) const {
    if (IsNumber(wanted))
        return name.empty() && number == static_cast<WORD>(reinterpret_cast<std::uintptr_t>(wanted));
    // The digits are compared as text, so "#0105" does not match 105.
    if (wanted[0] == u'#')  // "#105" names the number 105
        return name.empty() && ToUtf8(wanted + 1) == std::to_string(number);
    return !name.empty() && CompareNoCase(name, wanted) == 0;
}

std::span<const std::uint8_t> StringInBlock(std::span<const std::uint8_t> block, UINT index) {
    std::size_t pos = 0;
    for (UINT i = 0; i < 16; ++i) {
        if (pos + 2 > block.size())
            break;
        // With an empty string at index 0 and "Hello" at index 1, the counts are at bytes 0 and 2,
        // and the view starts at byte 4 and is 10 bytes long.
        const std::size_t length = block[pos] | (block[pos + 1] << 8);
        pos += 2;
        if (pos + length * 2 > block.size())
            break;
        if (i == index)
            return block.subspan(pos, length * 2);
        pos += length * 2;
    }
    return {};
}

ResFile ParseRes(std::span<const std::uint8_t> bytes) {
    ResFile file;
    Cursor c(bytes);
    while (c.left() > 0) {
        const std::size_t start = c.pos();
        DWORD data_size = 0;
        DWORD header_size = 0;
        if (!c.U32(&data_size) || !c.U32(&header_size)) {
            file = {{}, ResError::kTruncated};
            return file;
        }
        // 32 is the shortest header: two sizes (8 bytes), a numeric type and name (4 each) and the
        // fixed fields (16). The 8 bytes already read are added back to what is left, so start +
        // header_size cannot pass the end.
        if (header_size < 32 || header_size > c.left() + 8 || header_size % 4 != 0) {
            file = {{}, ResError::kBadHeader};
            return file;
        }
        ResEntry entry;
        if (!c.Id(&entry.type) || !c.Id(&entry.name)) {
            file = {{}, ResError::kBadName};
            return file;
        }
        c.Align4();
        DWORD data_version = 0;
        WORD memory_flags = 0;
        DWORD version = 0;
        DWORD characteristics = 0;
        if (!c.U32(&data_version) || !c.U16(&memory_flags) || !c.U16(&entry.language) || !c.U32(&version) ||
            !c.U32(&characteristics) || c.pos() > start + header_size) {
            file = {{}, ResError::kBadHeader};
            return file;
        }
        // Moves to the declared end of the header, past whatever follows the known fields; the
        // size check above keeps this within the bytes.
        c.Seek(start + header_size);
        std::size_t at = 0;
        if (!c.Take(data_size, &at)) {
            file = {{}, ResError::kTruncated};
            return file;
        }
        entry.data = bytes.subspan(at, data_size);
        c.Align4();
        // The file starts with an empty entry (type 0, name 0) that marks it as 32-bit.
        if (!(entry.type.name.empty() && entry.type.number == 0)) {
            // Entries of type 0 are passed over wherever they stand and do not count towards the
            // limit.
            if (file.entries.size() >= kMaxEntries) {
                file = {{}, ResError::kTooMany};
                return file;
            }
            file.entries.push_back(std::move(entry));
        }
    }
    return file;
}

}  // namespace vsd::resources
