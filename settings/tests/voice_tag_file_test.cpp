// The export file's layout as it is written, and the refusal of every file that is not one whole.
#include "settings/voice_tag_file.h"

#include <gtest/gtest.h>

#include <numeric>

#include "settings/tests/table_owners.h"

namespace vsd {
namespace {

// Owns the bytes behind a VoiceTagRecord, whose template, recording and data are spans into these
// vectors. A Parts must outlive the record made from it, and a second call of Record refills
// recording and data, so a test that needs two records at once takes two Parts.
struct Parts {
    std::vector<std::uint8_t> tmpl = std::vector<std::uint8_t>(kVoiceTagTemplateBytes, 0x5A);
    std::vector<std::uint8_t> recording;
    std::vector<std::uint8_t> data;
    VoiceTagRecord Record(std::int32_t type, int frames, WStringView name, WStringView number) {
        recording.assign(static_cast<std::size_t>(frames) * kVoiceTagFrameBytes, 0);
        // The bytes count up from 1 and wrap from 255 to 0, so a recording read back a few bytes
        // off its place would not compare equal.
        std::iota(recording.begin(), recording.end(), std::uint8_t{1});
        data = Utf16Terminated(number);
        VoiceTagRecord r;
        r.type = type;
        // The score depends on the frame count, 1236 for 2 frames, so records of different length
        // also differ here.
        r.score = 1234 + frames;
        r.tmpl = tmpl;
        r.recording = recording;
        r.name = WString(name);
        r.data = data;
        return r;
    }
};

// Reads a little-endian 32-bit value without using the reader under test. The top byte is widened
// to unsigned before its shift, since a byte of 0x80 or more would otherwise be shifted into the
// sign bit of an int. The caller must leave four bytes from `at` on.
std::int32_t IntAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                     static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(VoiceTagFile, EmptyExportIsTheHeaderAlone) {
    VoiceTagFileWriter writer;
    // The count takes the first four bytes and the magic with its closing zero the other eight, so
    // the smallest valid file has 12 bytes.
    const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 'Q', 'u', 'e', 'n', 'd', 'a', 'r', 0};
    EXPECT_EQ(writer.bytes(), expected);
    const VoiceTagFileContents read = ReadVoiceTagFile(writer.bytes());
    EXPECT_EQ(read.error, VoiceTagFileError::kNone);
    EXPECT_TRUE(read.records.empty());
    EXPECT_EQ(VoiceTagFileName(2012, 7, 4), u"VoiceTag_2012_07_04.bin");
}

// Where each part of a record lies: an even frame count leaves the recording at an odd offset (24 + 1001 is
// odd), so one pad byte comes before the name; records end at a multiple of 4.
TEST(VoiceTagFile, RecordLayout) {
    struct Case {
        int frames;
        WStringView name;
        WStringView number;
        std::size_t name_at;  // from the record's start
        std::size_t size;
    };
    // With 2 frames the recording ends at 24 + 1001 + 66 = 1091, so the name starts at 1092 after
    // one pad byte. "Anna" takes 10 bytes with its terminator and the number 16, which ends the
    // data at 1118; two more zeros bring the record to 1120. With 3 frames the recording ends at
    // 1124, already even, and the name follows directly.
    const Case cases[] = {
        {2, u"Anna", u"5551234", 24 + 1001 + 66 + 1, 1092 + 10 + 16 + 2},
        {3, u"Anna", u"5551234", 24 + 1001 + 99, 1124 + 10 + 16 + 2},
        {100, u"B", u"1", 24 + 1001 + 3300 + 1, 4326 + 4 + 4 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        Parts parts;
        const std::vector<std::uint8_t> bytes =
            VoiceTagFileWriter::RecordBytes(parts.Record(2, c.frames, c.name, c.number));
        // The size is asserted before any byte is looked at, because the checks below index into
        // the vector and RecordBytes returns an empty one for a record it will not write.
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes.size() % 4, 0u);
        EXPECT_EQ(IntAt(bytes, 0), 2);
        EXPECT_EQ(IntAt(bytes, 8), 1001);
        EXPECT_EQ(IntAt(bytes, 12), c.frames * 33);
        EXPECT_EQ(IntAt(bytes, 16), static_cast<std::int32_t>((c.name.size() + 1) * 2));
        EXPECT_EQ(IntAt(bytes, 20), static_cast<std::int32_t>((c.number.size() + 1) * 2));
        // Only the low byte of the first UTF-16 unit is compared, which is enough for the ASCII
        // names and numbers in the table.
        EXPECT_EQ(bytes[c.name_at], c.name[0]);
        EXPECT_EQ(bytes[c.name_at + (c.name.size() + 1) * 2], c.number[0]);
    }
}

TEST(VoiceTagFile, WrittenRecordsReadBack) {
    Parts a, b;
    VoiceTagFileWriter writer;
    ASSERT_TRUE(writer.Add(a.Record(3, 2, u"Anna Berg", u"+49 30 1234")));
    // An empty number is still two bytes of data, its terminator, so this record also covers the
    // shortest text the helper can make.
    ASSERT_TRUE(writer.Add(b.Record(11, 7, u"Mailbox", u"")));
    // Add rewrites the count in the header each time, so it must already be 2 without any closing
    // call on the writer.
    EXPECT_EQ(IntAt(writer.bytes(), 0), 2);
    const VoiceTagFileContents read = ReadVoiceTagFile(writer.bytes());
    ASSERT_EQ(read.error, VoiceTagFileError::kNone);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].type, 3);
    EXPECT_EQ(read.records[0].score, 1236);
    EXPECT_EQ(read.records[0].name, u"Anna Berg");
    EXPECT_EQ(read.records[0].NumberText(), u"+49 30 1234");
    EXPECT_EQ(read.records[0].frame_count(), 2);
    EXPECT_TRUE(std::equal(a.recording.begin(), a.recording.end(), read.records[0].recording.begin()));
    EXPECT_EQ(read.records[1].frame_count(), 7);
    EXPECT_EQ(read.records[1].name, u"Mailbox");

    Parts bad;
    // 101 frames are 3333 bytes: whole frames, but one more than the limit, so the length check
    // refuses them. The count staying at 2 shows that a refused Add leaves the file alone.
    VoiceTagRecord too_long = bad.Record(2, 101, u"X", u"1");
    EXPECT_FALSE(writer.Add(too_long)) << "more frames than a tag holds";
    EXPECT_EQ(writer.count(), 2);
}

// Every file that is not one whole export is refused, and nothing of it is handed out.
TEST(VoiceTagFile, DamagedFilesAreRefused) {
    Parts a, b;
    VoiceTagFileWriter writer;
    ASSERT_TRUE(writer.Add(a.Record(2, 4, u"Anna", u"555")));
    ASSERT_TRUE(writer.Add(b.Record(0, 9, u"Calendar", u"")));
    // The first record runs from 12 to 1188 and the second from there to 2532, its last two bytes
    // being padding. The offsets used below follow from this.
    const std::vector<std::uint8_t> good = writer.bytes();
    // Copies the good file and overwrites one little-endian integer in it. Offsets below 12 are in
    // the file header; 12 plus 8, 12, 16 or 20 are the template, recording, name and data lengths
    // of the first record.
    const auto changed = [&](std::size_t at, std::int32_t value) {
        std::vector<std::uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
        return bytes;
    };
    std::vector<std::uint8_t> other_magic = good;
    // Byte 10 is the last letter of the magic. Byte 11, its closing zero, is not compared by the
    // reader, so a change there would not be refused.
    other_magic[10] = 'x';
    std::vector<std::uint8_t> unterminated = good;
    const std::size_t name_end = 12 + 24 + 1001 + 4 * 33 + 1 + 8;  // "Anna" ends before its terminator
    unterminated[name_end] = 'z';
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        VoiceTagFileError error;
    };
    // The expected error also fixes the order of the checks. A count of 3 finds no bytes left for
    // a third header and is a cut record, while a count of 1 stops at 1188 with bytes left over.
    // The huge recording length must fail the length check before it is added to any offset.
    const Case cases[] = {
        {"empty", {}, VoiceTagFileError::kTooShort},
        {"other magic", other_magic, VoiceTagFileError::kWrongMagic},
        {"negative count", changed(0, -1), VoiceTagFileError::kTooManyRecords},
        {"256 records", changed(0, 256), VoiceTagFileError::kTooManyRecords},
        {"a third record announced", changed(0, 3), VoiceTagFileError::kRecordCut},
        {"one record announced", changed(0, 1), VoiceTagFileError::kTrailingBytes},
        {"template of 1000 bytes", changed(12 + 8, 1000), VoiceTagFileError::kBadRecord},
        {"recording of half a frame", changed(12 + 12, 16), VoiceTagFileError::kBadRecord},
        {"no recording", changed(12 + 12, 0), VoiceTagFileError::kBadRecord},
        {"101 frames", changed(12 + 12, 101 * 33), VoiceTagFileError::kBadRecord},
        {"huge recording", changed(12 + 12, 0x7FFFFFFF), VoiceTagFileError::kBadRecord},
        {"odd name length", changed(12 + 16, 9), VoiceTagFileError::kBadRecord},
        {"name without room for a terminator", changed(12 + 16, 0), VoiceTagFileError::kBadRecord},
        {"negative data length", changed(12 + 20, -8), VoiceTagFileError::kBadRecord},
        {"data of 1024 bytes", changed(12 + 20, 1024), VoiceTagFileError::kBadRecord},
        {"type 12", changed(12, 12), VoiceTagFileError::kBadRecord},
        {"name without its terminator", unterminated, VoiceTagFileError::kBadRecord},
        {"a byte after the last record", trailing, VoiceTagFileError::kTrailingBytes},
    };
    for (const Case& c : cases) {
        const VoiceTagFileContents read = ReadVoiceTagFile(c.bytes);
        EXPECT_EQ(read.error, c.error) << c.what;
        EXPECT_TRUE(read.records.empty()) << c.what;
        EXPECT_NE(WStringView(VoiceTagFileErrorKey(read.error)), u"") << c.what;
    }
    // Cut anywhere, the file is refused (a cut in the last record's final padding only loses zeros).
    for (std::size_t size = 0; size + 3 < good.size(); ++size) {
        // The last size tried is 2528, two bytes short of where the second record's data ends at
        // 2530.
        const VoiceTagFileContents read = ReadVoiceTagFile(std::span(good).first(size));
        EXPECT_NE(read.error, VoiceTagFileError::kNone) << "cut at " << size;
    }
}

}  // namespace
}  // namespace vsd
