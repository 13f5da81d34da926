/*
 * Checks the wave dump writer, the opening of dump files and the operation log by their stored
 * results, not just their return codes. Each test first creates a temporary device, which gives
 * the device paths and registry keys a fresh place to land. The wave tests write through device
 * paths, close or destroy the writer so that the header is final, then read the file's bytes from
 * the host side. The log tests write an entry and query the registry value it should have
 * produced.
 */
#include "engine/diagnostics.h"

#include <gtest/gtest.h>

#include <cctype>

#include "engine/tests/temp_device.h"
#include "platform/fs/files.h"

namespace vsd::engine {
namespace {

using testing::ReadHostFile;
using testing::TempDevice;
using testing::U32At;

// Directory order is unspecified, so the paths are sorted. For two dumps with one stamp this puts
// "X.wav" before "XReal.wav", since '.' sorts before 'R', and the time stamp comparison further
// down relies on that.
std::vector<std::filesystem::path> DumpFiles(const TempDevice& device) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(device.Host(""))) {
        if (entry.path().extension() == ".wav") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// "<base>_MM_DD_hh_mm_ss<suffix>".
bool IsStampedName(const std::string& name, const std::string& base, const std::string& suffix) {
    // Five groups of an underscore and two digits: 5 * 3 = 15 characters.
    const std::size_t stamp = 15;
    // The exact length keeps the indexing below in range and rejects extra text between stamp and
    // suffix, so a "Real.wav" name does not pass as a plain ".wav" one.
    if (name.size() != base.size() + stamp + suffix.size() || !name.starts_with(base) ||
        !name.ends_with(suffix)) {
        return false;
    }
    for (std::size_t i = 0; i < stamp; ++i) {
        const char c = name[base.size() + i];
        // Positions 0, 3, 6, 9 and 12 must be underscores and the others digits. Only the shape is
        // tested, not whether the month or hour is possible. The cast is needed because isdigit is
        // undefined for negative char values.
        if (i % 3 == 0 ? c != '_' : !std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Three blocks of 640 samples are 3 * 1280 = 3840 data bytes. With the 44-byte header the file has
// 3884 bytes, and the RIFF size leaves out the first 8, giving 3876.
TEST(WaveFileWriterTest, ThreeBlocksMakeACanonicalFile) {
    TempDevice device;
    std::vector<std::int16_t> block(640);
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The ramp runs from -9000 to 14643, so it stays within 16 bits, covers both signs and
        // repeats no sample, which makes a shifted or damaged block show up.
        block[i] = static_cast<std::int16_t>(i * 37 - 9000);
    }
    {
        WaveFileWriter writer;
        ASSERT_EQ(writer.CreatePcm(u"\\dump.wav", 1, 16, 8000), 0);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(writer.AppendData(block.data(), 1280), 0);
        }
        writer.Close();
    }
    const auto bytes = ReadHostFile(device.Host("dump.wav"));
    ASSERT_EQ(bytes.size(), 3884u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(U32At(bytes, 4), 3876u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32At(bytes, 16), 16u);
    // Two 16-bit header fields are read as one little-endian word: the first field is the low
    // half, the second the high half.
    EXPECT_EQ(U32At(bytes, 20), 1u | 1u << 16);  // PCM, mono
    EXPECT_EQ(U32At(bytes, 24), 8000u);
    EXPECT_EQ(U32At(bytes, 28), 16000u);
    EXPECT_EQ(U32At(bytes, 32), 2u | 16u << 16);  // block align, bits
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(U32At(bytes, 40), 3840u);
    // Offset 2560 in the data is where the third block starts, so this checks that the last append
    // landed whole and in its place.
    EXPECT_EQ(std::memcmp(bytes.data() + 44 + 2560, block.data(), 1280), 0);
}

// The writer goes out of scope without Close, so its destructor has to complete the header. The
// appends of 200 and 100 bytes must both be counted: 300 data bytes, 344 in the file and 336 as
// RIFF size.
TEST(WaveFileWriterTest, DestroyedWriterLeavesAValidFile) {
    TempDevice device;
    const std::vector<std::int16_t> samples(100, 5);
    {
        WaveFileWriter writer;
        ASSERT_EQ(writer.CreatePcm(u"\\cut.wav", 1, 16, 11025), 0);
        ASSERT_EQ(writer.AppendData(samples.data(), 200), 0);
        // Finalized, then appended again: the header must follow.
        ASSERT_EQ(writer.Finalize(), 0);
        ASSERT_EQ(writer.AppendData(samples.data(), 100), 0);
    }
    const auto bytes = ReadHostFile(device.Host("cut.wav"));
    ASSERT_EQ(bytes.size(), 344u);
    EXPECT_EQ(U32At(bytes, 4), 336u);
    EXPECT_EQ(U32At(bytes, 24), 11025u);
    EXPECT_EQ(U32At(bytes, 40), 300u);
}

// A failed create must leave the writer closed, so later appends report that no file is open.
// Finalize and Close have to be harmless in that state, with Finalize returning 0.
TEST(WaveFileWriterTest, FailuresAreQuiet) {
    TempDevice device;
    WaveFileWriter writer;
    const BYTE data[4] = {};
    EXPECT_EQ(writer.AppendData(data, 4), kWaveNotOpen);
    EXPECT_EQ(writer.CreatePcm(u"\\No Such Folder\\x.wav", 1, 16, 8000), kWaveCreateFailed);
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(writer.AppendData(data, 4), kWaveNotOpen);
    EXPECT_EQ(writer.Finalize(), 0);
    writer.Close();
}

TEST(WaveFileWriterTest, CreateReplacesAnOpenFileAndAnExistingOne) {
    TempDevice device;
    const std::vector<std::int16_t> samples(64, -3);
    WaveFileWriter writer;
    ASSERT_EQ(writer.CreatePcm(u"\\a.wav", 1, 16, 8000), 0);
    ASSERT_EQ(writer.AppendData(samples.data(), 128), 0);
    ASSERT_EQ(writer.CreatePcm(u"\\a.wav", 1, 16, 8000), 0);  // the first one is finalized and overwritten
    ASSERT_EQ(writer.AppendData(samples.data(), 16), 0);
    writer.Close();
    const auto bytes = ReadHostFile(device.Host("a.wav"));
    // 44 + 16 bytes: the second create must have emptied the file, since the first recording alone
    // would have made it 172 bytes long.
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(U32At(bytes, 40), 16u);
}

TEST(DumpFilesTest, NamesFromTheLocalTimeAndTheDeviceRate) {
    TempDevice device;
    // Each case gives the device rate, the two flags, the name they must select and the number of
    // files. A second, raw dump is expected only when the device rate differs from 8000 Hz.
    const struct {
        DWORD rate;
        bool recognition, first;
        const char* base;
        std::size_t files;
    } cases[] = {
        {11025, true, false, "Recog", 2},
        {8000, false, true, "Train1", 1},
        {44100, false, false, "Train2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        // Dumps of the previous case are removed so that the count below covers this case alone.
        for (const auto& file : DumpFiles(device)) {
            std::filesystem::remove(file);
        }
        WaveFileWriter main, raw;
        OpenDumpFiles(main, raw, c.rate, c.recognition, c.first);
        EXPECT_TRUE(main.is_open());
        EXPECT_EQ(raw.is_open(), c.rate != 8000);
        main.Close();
        raw.Close();
        const auto files = DumpFiles(device);
        ASSERT_EQ(files.size(), c.files);
        for (const auto& file : files) {
            const std::string name = file.filename().string();
            const bool real = name.ends_with("Real.wav");
            EXPECT_TRUE(IsStampedName(name, c.base, real ? "Real.wav" : ".wav")) << name;
            const auto bytes = ReadHostFile(file);
            // No audio was appended, so each file is just its header. The main dump's header says
            // 8000 Hz whatever the device rate, while the raw one carries the device rate.
            ASSERT_EQ(bytes.size(), 44u);
            EXPECT_EQ(U32At(bytes, 24), real ? c.rate : 8000u) << name;
        }
        if (c.files == 2) {
            // Both files carry one time stamp.
            const std::string a = files[0].filename().string(), b = files[1].filename().string();
            // Cuts ".wav" (4 characters) from the main name and "Real.wav" (8) from the raw one,
            // leaving base and stamp to compare.
            EXPECT_EQ(a.substr(0, a.size() - 4), b.substr(0, b.size() - 8));
        }
    }
}

TEST(OperationLogTest, RecordsEveryKind) {
    TempDevice device;
    // The log writes into an existing key and does not create it, so the key has to be made first.
    TempDevice::CreateKey(kSpeechKey);
    EXPECT_EQ(WriteOperationLog(kLogLastOperation, u"Recognize", 0x8004503A), ERROR_SUCCESS);
    EXPECT_EQ(TempDevice::QueryText(kSpeechKey, u"LastOperation"), u"Recognize return 0x8004503A");
    EXPECT_EQ(WriteOperationLog(kLogLastOperation, u"Train", 0), ERROR_SUCCESS);
    // The code is printed in hex without leading zeros, so success reads "0x0".
    EXPECT_EQ(TempDevice::QueryText(kSpeechKey, u"LastOperation"), u"Train return 0x0");
    EXPECT_EQ(WriteOperationLog(kLogLastOperation, u"Delete", 0x80045014), ERROR_SUCCESS);
    EXPECT_EQ(TempDevice::QueryText(kSpeechKey, u"LastOperation"), u"Delete return 0x80045014");

    // The numeric kinds take no name and store the code as a DWORD; -2 is kept as its unsigned
    // pattern 0xFFFFFFFE.
    EXPECT_EQ(WriteOperationLog(kLogModelFreeSpace, nullptr, static_cast<std::uint32_t>(-2)), ERROR_SUCCESS);
    auto [type, data] = TempDevice::Query(kSpeechKey, u"ModelFileFreeSpace");
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(U32At(data, 0), 0xFFFFFFFEu);
    EXPECT_EQ(WriteOperationLog(kLogTotalTrainedCount, nullptr, 7), ERROR_SUCCESS);
    std::tie(type, data) = TempDevice::Query(kSpeechKey, u"TotalTrainedCount");
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(U32At(data, 0), 7u);

    // For this kind the text is stored alone, without the " return 0x..." ending.
    EXPECT_EQ(WriteOperationLog(kLogAudioPath, AudioPathName(kAudioPathEngineRegistry), 0), ERROR_SUCCESS);
    EXPECT_EQ(TempDevice::QueryText(kSpeechKey, u"AudioPath"), u"BlueTooth, Quendar Registry");

    // An unknown kind is accepted with success, yet no value of the given name appears.
    EXPECT_EQ(WriteOperationLog(9, u"Nothing", 1), ERROR_SUCCESS);
    EXPECT_EQ(TempDevice::Query(kSpeechKey, u"Nothing").first, 0u);
}

// Without the speech key the log must return an error and must not create the key as a side
// effect, which the failing open confirms.
TEST(OperationLogTest, MissingKeyRecordsNothing) {
    TempDevice device;
    EXPECT_NE(WriteOperationLog(kLogLastOperation, u"Recognize", 0), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeechKey, 0, KEY_READ, &key), ERROR_SUCCESS);
}

}  // namespace
}  // namespace vsd::engine
