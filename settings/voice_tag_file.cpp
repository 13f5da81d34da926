/*
 * Turns voice tag records into the bytes of an export file and back. A file is a 12-byte header, a
 * count and a magic, followed by records that each start at a multiple of 4. The writer keeps a
 * complete file in memory after every Add, while the reader accepts a file whole or not at all.
 * Both test lengths with SoundLengths, so a limit changed there changes for both sides. What the
 * reader returns are views into the caller's bytes, apart from the name, which is copied.
 */
#include "settings/voice_tag_file.h"

#include <cstdio>
#include <cstring>

namespace vsd {
namespace {

constexpr char kMagic[8] = {'Q', 'u', 'e', 'n', 'd', 'a', 'r', '\0'};

// Builds the value from its highest byte down, so neither the byte order of the machine nor the
// alignment of `at` matters: 2C 01 00 00 gives 1, then 0x12C, which is 300. It checks no bounds;
// the caller makes sure that four bytes are there.
std::int32_t ReadInt(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(v);
}

void PutInt(std::vector<std::uint8_t>& out, std::int32_t value) {
    // Shifting the unsigned value gives the two's complement bytes of a negative number, four
    // times FF for -1.
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Takes 64-bit values so that negative lengths from a file and sizes from memory pass through the
// same test unchanged. A recording must be one or more whole frames: 66 bytes are two frames of
// 33, while 16 or 0 fail. The name's length includes its terminator and so is at least 2, but data
// may be empty.
bool SoundLengths(std::int64_t template_bytes, std::int64_t recording_bytes, std::int64_t name_bytes,
                  std::int64_t data_bytes) {
    return template_bytes == kVoiceTagTemplateBytes && recording_bytes > 0 &&
           recording_bytes % kVoiceTagFrameBytes == 0 &&
           recording_bytes <= kVoiceTagMaxFrames * kVoiceTagFrameBytes && name_bytes >= 2 &&
           name_bytes % 2 == 0 && name_bytes <= (kVoiceTagMaxNameChars + 1) * 2 && data_bytes >= 0 &&
           data_bytes <= kVoiceTagMaxDataBytes;
}

WString Utf16(std::span<const std::uint8_t> bytes) {
    WString text;
    // Ends at the first zero unit or at the last whole pair, so text without a terminator is taken
    // in full and an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto c = static_cast<WCHAR>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

}  // namespace

WString VoiceTagRecord::NumberText() const {
    return Utf16(data);
}

const WCHAR* VoiceTagFileErrorKey(VoiceTagFileError error) {
    // Only two messages exist: the file is something else, or it is an export file that is
    // damaged. A value not listed here falls through to the second.
    switch (error) {
        case VoiceTagFileError::kNone:
            return u"";
        case VoiceTagFileError::kTooShort:
        case VoiceTagFileError::kWrongMagic:
            return u"ImportNotTagFile";
        case VoiceTagFileError::kTooManyRecords:
        case VoiceTagFileError::kRecordCut:
        case VoiceTagFileError::kBadRecord:
        case VoiceTagFileError::kTrailingBytes:
            break;
    }
    return u"ImportDamaged";
}

VoiceTagFileContents ReadVoiceTagFile(std::span<const std::uint8_t> file) {
    VoiceTagFileContents contents;
    // Clears what was read so far, so that no caller can store the first records of a file whose
    // later ones are bad.
    const auto refuse = [&contents](VoiceTagFileError error) {
        contents.records.clear();
        contents.error = error;
        return contents;
    };
    if (file.size() < kVoiceTagFileHeaderBytes)
        return refuse(VoiceTagFileError::kTooShort);
    // Compares the seven letters only; the closing zero is written but not checked.
    if (std::memcmp(file.data() + 4, kMagic, 7) != 0)
        return refuse(VoiceTagFileError::kWrongMagic);
    const std::int32_t count = ReadInt(file, 0);
    // Comes before the reserve below, which would otherwise take its size from an unchecked
    // number.
    if (count < 0 || count > kVoiceTagMaxRecords)
        return refuse(VoiceTagFileError::kTooManyRecords);
    contents.records.reserve(static_cast<std::size_t>(count));
    std::size_t at = kVoiceTagFileHeaderBytes;
    for (std::int32_t i = 0; i < count; ++i) {
        // `at` never passes the file's size, as it starts after the size check and is capped at
        // the end of each turn, so this subtraction cannot wrap.
        if (file.size() - at < kVoiceTagRecordHeaderBytes)
            return refuse(VoiceTagFileError::kRecordCut);
        VoiceTagRecord record;
        record.type = ReadInt(file, at);
        record.score = ReadInt(file, at + 4);
        const std::int64_t template_bytes = ReadInt(file, at + 8), recording_bytes = ReadInt(file, at + 12),
                           name_bytes = ReadInt(file, at + 16), data_bytes = ReadInt(file, at + 20);
        if (record.type < 0 || record.type > 11 ||
            !SoundLengths(template_bytes, recording_bytes, name_bytes, data_bytes))
            return refuse(VoiceTagFileError::kBadRecord);
        // Every length is bounded above, so these sums cannot overflow.
        std::size_t part = at + kVoiceTagRecordHeaderBytes;
        // For a record at 12 with 2 frames, "Anna" and a 16-byte number, the template starts at
        // 36, the recording at 1037 and ends at 1103, the name starts at 1104 and the data at
        // 1114, and the record ends at 1130.
        const std::size_t recording = part + static_cast<std::size_t>(template_bytes);
        std::size_t name = recording + static_cast<std::size_t>(recording_bytes);
        name += name % 2;
        const std::size_t data = name + static_cast<std::size_t>(name_bytes);
        const std::size_t end = data + static_cast<std::size_t>(data_bytes);
        // Must come before the subspan calls, which do not check their range.
        if (end > file.size())
            return refuse(VoiceTagFileError::kRecordCut);
        // Rounds up to a multiple of 4, from 1130 to 1132. Only the last record may lack its
        // padding; before another record it has to be there.
        const std::size_t next = (end + 3) / 4 * 4;
        if (next > file.size() && i + 1 < count)
            return refuse(VoiceTagFileError::kRecordCut);
        record.tmpl = file.subspan(part, static_cast<std::size_t>(template_bytes));
        record.recording = file.subspan(recording, static_cast<std::size_t>(recording_bytes));
        const auto name_span = file.subspan(name, static_cast<std::size_t>(name_bytes));
        // The name has at least two bytes by SoundLengths, so both indexes exist.
        if (name_span[name_span.size() - 1] != 0 || name_span[name_span.size() - 2] != 0)
            return refuse(VoiceTagFileError::kBadRecord);  // the name's terminator is missing
        record.name = Utf16(name_span);
        record.data = file.subspan(data, static_cast<std::size_t>(data_bytes));
        contents.records.push_back(std::move(record));
        // For a last record without its padding, `next` lies past the end; the cap lets it pass
        // the trailing bytes check below.
        at = std::min(next, file.size());
    }
    if (at != file.size())
        return refuse(VoiceTagFileError::kTrailingBytes);
    return contents;
}

// The header is there from the start, so a writer that was given no record already holds a valid
// empty export.
VoiceTagFileWriter::VoiceTagFileWriter() : bytes_(Header(0)) {}

std::vector<std::uint8_t> VoiceTagFileWriter::Header(std::int32_t count) {
    std::vector<std::uint8_t> header;
    PutInt(header, count);
    header.insert(header.end(), kMagic, kMagic + sizeof kMagic);
    return header;
}

// Returns an empty vector when a length is out of range, which Add takes as a refusal. A record
// that is written has at least its header, so the two cannot be confused.
std::vector<std::uint8_t> VoiceTagFileWriter::RecordBytes(const VoiceTagRecord& record) {
    const auto name_bytes = static_cast<std::int32_t>((record.name.size() + 1) * 2);
    std::vector<std::uint8_t> out;
    if (!SoundLengths(static_cast<std::int64_t>(record.tmpl.size()),
                      static_cast<std::int64_t>(record.recording.size()), name_bytes,
                      static_cast<std::int64_t>(record.data.size())))
        return out;
    // These six integers must keep the order in which ReadVoiceTagFile fetches them, at offsets 0
    // to 20.
    PutInt(out, record.type);
    PutInt(out, record.score);
    PutInt(out, static_cast<std::int32_t>(record.tmpl.size()));
    PutInt(out, static_cast<std::int32_t>(record.recording.size()));
    PutInt(out, name_bytes);
    PutInt(out, static_cast<std::int32_t>(record.data.size()));
    out.insert(out.end(), record.tmpl.begin(), record.tmpl.end());
    out.insert(out.end(), record.recording.begin(), record.recording.end());
    if (out.size() % 2 != 0)  // records start at a multiple of 4, so the record's own offset decides
        out.push_back(0);
    const std::vector<std::uint8_t> name = Utf16Terminated(record.name);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), record.data.begin(), record.data.end());
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

bool VoiceTagFileWriter::Add(const VoiceTagRecord& record) {
    const std::vector<std::uint8_t> bytes = RecordBytes(record);
    // Both refusals come before bytes_ is touched, so after a false the file is still whole and
    // may be used.
    if (bytes.empty() || count_ >= kVoiceTagMaxRecords)
        return false;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    SetCount(count_ + 1);
    return true;
}

void VoiceTagFileWriter::SetCount(std::int32_t count) {
    count_ = count;
    const std::vector<std::uint8_t> header = Header(count);
    // Overwrites only the count in place; the magic and the records behind it stay.
    std::copy(header.begin(), header.begin() + 4, bytes_.begin());
}

// Writes the low byte of each unit first, as Utf16 reads it. Empty text gives the two zero bytes
// of the terminator, not an empty vector.
std::vector<std::uint8_t> Utf16Terminated(WStringView text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (WCHAR c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

WString VoiceTagFileName(int year, int month, int day) {
    char name[64];
    // Month and day are padded to two digits, so names with four-digit years sort by date: 2024,
    // 11, 3 gives VoiceTag_2024_11_03.bin.
    std::snprintf(name, sizeof name, "VoiceTag_%d_%02d_%02d.bin", year, month, day);
    return FromUtf8(name);
}

}  // namespace vsd
