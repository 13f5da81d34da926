// The voice tag export file ("VoiceTag_%d_%02d_%02d.bin"): every trained tag with the name and number (or
// tag database data) of its owner, so that another phone can find the owner again.
//
// Little-endian int32 throughout. A 12-byte header (record count, "Quendar" and a zero byte), then the
// records without gaps, each at a multiple of 4: six int32 (number type, score, template length 1001,
// recording length = frames x 33, name length in bytes with the UTF-16 terminator, data length), the
// template, the recording, one zero byte when the recording ends at an odd offset, the name, the data, zeros
// up to the next multiple of 4.
//
// Reading checks the whole file before anything is used: a file that is short, has another magic, announces
// more records than a file can hold, or has a record that is cut short or whose lengths are impossible is
// refused whole, with what is wrong.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/text.h"

namespace vsd {

inline constexpr int kVoiceTagFileHeaderBytes = 12;
inline constexpr int kVoiceTagRecordHeaderBytes = 24;
inline constexpr int kVoiceTagTemplateBytes = 1001;
inline constexpr int kVoiceTagFrameBytes = 33;
inline constexpr int kVoiceTagMaxFrames = 100;
inline constexpr int kVoiceTagMaxNameChars = 259;  // without the terminator
inline constexpr int kVoiceTagMaxDataBytes = 1023;
inline constexpr int kVoiceTagMaxRecords = 255;  // what one import indexes

// One tag as the file holds it. The spans point into the bytes the record was read from (or was built from).
struct VoiceTagRecord {
    std::int32_t type = 0;  // 0 program, 1..10 contact number types, 11 SIM entry
    std::int32_t score = 0;
    std::span<const std::uint8_t> tmpl;       // 1001 bytes
    std::span<const std::uint8_t> recording;  // frames x 33 bytes
    WString name;                             // without the terminator
    std::span<const std::uint8_t> data;       // a contact's number (UTF-16 with terminator), or object data

    int frame_count() const { return static_cast<int>(recording.size() / kVoiceTagFrameBytes); }
    // The number text of a contact record: the data's UTF-16 up to its terminator.
    WString NumberText() const;
};

enum class VoiceTagFileError {
    kNone,
    kTooShort,        // shorter than the header
    kWrongMagic,      // not an export file
    kTooManyRecords,  // a negative count, or more than kVoiceTagMaxRecords
    kRecordCut,       // a record runs past the end of the file
    kBadRecord,       // a record's lengths are impossible (template, frames, name, data)
    kTrailingBytes,   // bytes after the last record
};
// The text key of the message that tells the owner why a file was refused.
const WCHAR* VoiceTagFileErrorKey(VoiceTagFileError error);

struct VoiceTagFileContents {
    VoiceTagFileError error = VoiceTagFileError::kNone;
    std::vector<VoiceTagRecord> records;  // empty unless the whole file is sound
};
VoiceTagFileContents ReadVoiceTagFile(std::span<const std::uint8_t> file);

// Builds a file: the header, then one record at a time; SetCount corrects the header's count.
class VoiceTagFileWriter {
  public:
    VoiceTagFileWriter();
    // False (and nothing added) when the record's parts have impossible lengths.
    bool Add(const VoiceTagRecord& record);
    void SetCount(std::int32_t count);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::int32_t count() const { return count_; }
    // The bytes of the header alone, with `count` records announced.
    static std::vector<std::uint8_t> Header(std::int32_t count);
    // The bytes one record takes in a file.
    static std::vector<std::uint8_t> RecordBytes(const VoiceTagRecord& record);

  private:
    std::vector<std::uint8_t> bytes_;
    std::int32_t count_ = 0;
};

// UTF-16LE bytes of the text with its terminator, as names and numbers stand in the file.
std::vector<std::uint8_t> Utf16Terminated(WStringView text);

// The proposed export file name for a local date: "VoiceTag_2012_07_04.bin".
WString VoiceTagFileName(int year, int month, int day);

}  // namespace vsd
