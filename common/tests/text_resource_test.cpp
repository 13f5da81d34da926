// The text resource file: reading values, writing them back byte for byte, language fallback, file name
// variants and the small string helpers.
#include <fstream>

#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "platform/fs/modules.h"
#include "platform/fs/tests/fs_fixture.h"

namespace vsd::testing {
namespace {

constexpr LPCWSTR kText = u"\\Windows\\Halvo_COM.ini";
constexpr char16_t kBom = 0xFEFF;

// Writes each UTF-16 unit low byte first, so kBom becomes FF FE and "A" becomes 41 00. Load reads
// these bytes straight into WCHARs, which gives the same units back on a little-endian machine.
std::string Bytes(const WString& text) {
    std::string bytes;
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The inverse of Bytes: FF FE gives 0xFEFF again. The condition i + 1 < size leaves out an odd
// last byte instead of reading past the string.
WString Units(const std::string& bytes) {
    WString text;
    // The casts to unsigned char matter where char is signed: 0xFF would otherwise widen to -1 and
    // set the high byte of the unit as well.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return text;
}

// Google Test builds a new fixture object for each test, so file_ starts without a path or a cache
// and a test has to call SetPath itself. SetPath looks for the file at that moment, so whether the
// file was written before or after the call can change the path it settles on.
class TextResourceTest : public FsTest {
  protected:
    void WriteText(const WString& text) { WriteDeviceFile(kText, Bytes(text)); }
    WString ReadText() { return Units(ReadDeviceFile(kText)); }
    void SetLanguage(LANGID language) { SetDeviceSetting(u"UILanguage", language); }
    TextResourceFile file_;
};

// "\\n" in these literals is a backslash and a letter in the file, not a line break. KEY and key
// are one key to the reader, while [ 0x10] differs from [0x10] by its blank. The last line has no
// CR LF, so it ends where the file ends.
const WString kSample = WString(1, kBom) +
                        u"top=unnamed\r\n"
                        u"[0x09]\r\n"
                        u"Title=Voice Dial\r\n"
                        u"Empty=\r\n"
                        u"Lines=one\\ntwo\r\n"
                        u"Escapes=a\\tb\\rc\r\n"
                        u"Spaces=  padded  \r\n"
                        u"Quoted=\"quoted\"\r\n"
                        u"KEY=upper\r\n"
                        u"key=second\r\n"
                        u"Eq=a=b\r\n"
                        u"; comment line\r\n"
                        u"\r\n"
                        u"[0x09, 0x01]\r\n"
                        u"Title=US\r\n"
                        u"[0X04]\r\n"
                        u"Title=Chinese\r\n"
                        u"[ 0x10]\r\n"
                        u"Title=Italian\r\n"
                        u"[last]\r\n"
                        u"Tail=no terminator";

// One file_ serves all rows, so the text is loaded for the first row and the later ones are
// answered from the cache. The repeated Lines row has to stay behind the first one to mean
// anything.
TEST_F(TextResourceTest, GetValue) {
    WriteText(kSample);
    file_.SetPath(kText);
    struct Case {
        LPCWSTR section;
        LPCWSTR key;
        LPCWSTR fallback;
        DWORD capacity;
        BOOL quotes, blanks;
        WString text;
        DWORD result;
    };
    // `result` counts the characters copied before trimming and escape replacement, so it can
    // exceed the length of `text`. Spaces copies 2 + 6 + 2 = 10 units and keeps 6 after trimming;
    // Escapes copies 7 and keeps 5. With capacity 6, five characters and the terminator fit,
    // giving "Voice". With capacity 1 nothing fits, which GetValue treats like an empty value, and
    // the default is then cut to nothing too.
    const Case cases[] = {
        {nullptr, u"top", u"dflt", 64, 0, 0, u"unnamed", 7},
        {nullptr, u"Title", u"dflt", 64, 0, 0, u"dflt", 4},  // the first header ends the unnamed section
        {u"0x09", u"Title", u"dflt", 64, 0, 0, u"Voice Dial", 10},
        {u"0X09", u"title", u"dflt", 64, 0, 0, u"Voice Dial", 10},
        {u"0x09", u"top", u"dflt", 64, 0, 0, u"dflt", 4},
        {u"0x09", u"Empty", u"dflt", 64, 0, 0, u"dflt", 4},  // an empty value counts as absent
        {u"0x09", u"Empty", nullptr, 64, 0, 0, u"", 0},
        {u"0x09", u"Lines", nullptr, 64, 0, 0, u"one\ntwo", 8},  // the count is taken before the replacement
        {u"0x09", u"Escapes", nullptr, 64, 0, 0, u"a\tb\rc", 7},
        {u"0x09", u"Spaces", nullptr, 64, 0, 0, u"  padded  ", 10},
        {u"0x09", u"Spaces", nullptr, 64, 0, 1, u"padded", 10},
        {u"0x09", u"Quoted", nullptr, 64, 0, 0, u"\"quoted\"", 8},
        {u"0x09", u"Quoted", nullptr, 64, 1, 0, u"quoted", 8},
        {u"0x09", u"key", nullptr, 64, 0, 0, u"upper", 5},  // the first match wins
        {u"0x09", u"Eq", nullptr, 64, 0, 0, u"a=b", 3},
        {u"0x09", u"; comment line", u"dflt", 64, 0, 0, u"dflt", 4},
        {u"0x09", u"Title", nullptr, 6, 0, 0, u"Voice", 5},
        {u"0x09", u"Title", u"dflt", 1, 0, 0, u"", 0},
        {u"0x09", u"Missing", u"dflt", 3, 0, 0, u"df", 2},
        {u"0x09, 0x01", u"Title", nullptr, 64, 0, 0, u"US", 2},
        {u"0x04", u"Title", nullptr, 64, 0, 0, u"Chinese", 7},  // headers too are matched without case
        {u"0x10", u"Title", u"dflt", 64, 0, 0, u"dflt", 4},     // a blank inside the brackets is another name
        {u" 0x10", u"Title", nullptr, 64, 0, 0, u"Italian", 7},
        {u"last", u"Tail", nullptr, 64, 0, 0, u"no terminator", 13},
        {u"absent", u"Title", u"dflt", 64, 0, 0, u"dflt", 4},
        {u"0x09", u"Lines", nullptr, 64, 0, 0, u"one\ntwo", 8},  // the cached text is unchanged by reading
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.section ? c.section : u"(none)") + " / " + ToUtf8(c.key));
        WCHAR destination[64];
        // The buffer starts without a terminator, so a matching text below also shows that
        // GetValue ended the string itself.
        std::fill(std::begin(destination), std::end(destination), u'#');
        EXPECT_EQ(file_.GetValue(c.section, c.key, c.fallback, destination, c.capacity, c.quotes, c.blanks),
                  c.result);
        EXPECT_EQ(WString(destination), c.text);
    }
    WCHAR destination[8] = u"junk";
    // The null key is refused after destination has been emptied but before the default is looked
    // at, so "junk" is gone and "dflt" is not copied.
    EXPECT_EQ(file_.GetValue(u"0x09", nullptr, u"dflt", destination, 8, 0, 0), 0u) << "no key, no default";
    EXPECT_EQ(WString(destination), u"");
    EXPECT_EQ(file_.GetValue(u"0x09", u"Title", u"dflt", nullptr, 8, 0, 0), 0u);
}

// LineReader starts at unit 1 whether or not unit 0 is a mark. Here unit 0 is "A", so the first
// line reads as "=1" with an empty key, and A is not found. The second line is whole, and B gives
// its value.
TEST_F(TextResourceTest, AFileWithoutByteOrderMarkLosesItsFirstCharacter) {
    WriteText(u"A=1\r\nB=2\r\n");
    file_.SetPath(kText);
    WCHAR value[16];
    EXPECT_EQ(file_.GetValue(nullptr, u"A", u"none", value, 16, 0, 0), 4u);
    EXPECT_EQ(WString(value), u"none");
    EXPECT_EQ(file_.GetValue(nullptr, u"B", nullptr, value, 16, 0, 0), 1u);
    EXPECT_EQ(WString(value), u"2");
}

TEST_F(TextResourceTest, NeverReadsPastTheFile) {
    // Every prefix of a file, odd lengths and cuts inside a line, a header or a CR LF included; the sanitizer
    // build catches any read beyond the loaded bytes.
    const std::string bytes = Bytes(kSample);
    // Load rounds odd lengths down, so n = 0 and n = 1 both leave no text at all. The shorter
    // prefixes are run for their memory accesses, and their results are not compared.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        SCOPED_TRACE(n);
        WriteDeviceFile(kText, bytes.substr(0, n));
        // A new object for each length starts with no cache. With a shared one, two writes that
        // happen to get the same time would let the previous prefix answer.
        TextResourceFile file;
        file.SetPath(kText);
        WCHAR value[64];
        // Both strip flags are on, so the trimming helpers also run over values that were cut
        // short.
        file.GetValue(u"last", u"Tail", u"dflt", value, 64, 1, 1);
        if (n == bytes.size()) {
            EXPECT_EQ(WString(value), u"no terminator");
        }
        file.GetValue(nullptr, u"top", nullptr, value, 64, 0, 0);
        file.GetValue(u"0x09", u"Tail", nullptr, value, 64, 0, 0);
    }
    // Long lines and a single huge value.
    WriteText(WString(1, kBom) + u"[s]\r\nK=" + WString(100000, u'v'));
    TextResourceFile file;
    file.SetPath(kText);
    WCHAR value[300];
    // The 100000 characters are cut to capacity - 1 = 299, and the count returned is that of the
    // copied part, not of the whole value.
    EXPECT_EQ(file.GetValue(u"s", u"K", nullptr, value, 300, 0, 0), 299u);
}

// GetValue compares the file's write time on each call with the one remembered at the last load.
// The test sets that time on the host file by hand, so the outcome does not depend on how quickly
// the two writes follow each other.
TEST_F(TextResourceTest, TheFileIsReadOnceUntilItChanges) {
    WriteText(WString(1, kBom) + u"[0x09]\r\nTitle=first\r\n");
    file_.SetPath(kText);
    WCHAR value[32];
    file_.GetValue(u"0x09", u"Title", nullptr, value, 32, 0, 0);
    EXPECT_EQ(WString(value), u"first");

    const auto host = HostPath("Windows/Halvo_COM.ini");
    const auto stamp = std::filesystem::last_write_time(host);
    WriteText(WString(1, kBom) + u"[0x09]\r\nTitle=other\r\n");
    // Puts the old time back after the contents have changed. "first" and "other" are equally
    // long, so the length does not give the change away either.
    std::filesystem::last_write_time(host, stamp);
    file_.GetValue(u"0x09", u"Title", nullptr, value, 32, 0, 0);
    EXPECT_EQ(WString(value), u"first") << "same write time: the cache answers";

    std::filesystem::last_write_time(host, stamp + std::chrono::seconds(2));
    file_.GetValue(u"0x09", u"Title", nullptr, value, 32, 0, 0);
    EXPECT_EQ(WString(value), u"other") << "a new write time reloads";

    // With the file gone, GetFileWriteTime returns zero, which differs from the remembered time.
    // The cache is dropped, Load fails, and the default with its 4 characters is the answer.
    ASSERT_TRUE(DeleteFileW(kText));
    EXPECT_EQ(file_.GetValue(u"0x09", u"Title", u"gone", value, 32, 0, 0), 4u);
    WriteText(WString(1, kBom) + u"[0x09]\r\nTitle=back\r\n");
    // The failed load left no cache behind, so this call runs Load again whatever time the new
    // file carries.
    file_.GetValue(u"0x09", u"Title", nullptr, value, 32, 0, 0);
    EXPECT_EQ(WString(value), u"back") << "a missing file is looked for again";
}

TEST_F(TextResourceTest, SetValueKeepsEverythingElseByteForByte) {
    const WString base = WString(1, kBom) + u"[0x09]\r\nA=1\r\nB=2\r\n\r\n[0x04]\r\nA=x\r\n";
    struct Case {
        const char* what;
        WString before;
        LPCWSTR section, key, value;
        WString after;
    };
    const WString bom(1, kBom);
    // For key b the old text is kept up to and including "=", so B keeps its case. For C the next
    // header follows CR LF CR LF, and the line goes in two units earlier. With only the mark, the
    // text does not end in LF, so a CR LF comes before the new header. "[t]\n" has no CR LF, so
    // the LF belongs to the line and it is no header; the text does end in LF, so no break is
    // added.
    const Case cases[] = {
        {"replace", base, u"0x09", u"B", u"3", bom + u"[0x09]\r\nA=1\r\nB=3\r\n\r\n[0x04]\r\nA=x\r\n"},
        {"replace keeps the key's case", base, u"0X09", u"b", u"33",
         bom + u"[0x09]\r\nA=1\r\nB=33\r\n\r\n[0x04]\r\nA=x\r\n"},
        {"add before the blank line", base, u"0x09", u"C", u"new",
         bom + u"[0x09]\r\nA=1\r\nB=2\r\nC=new\r\n\r\n[0x04]\r\nA=x\r\n"},
        {"add to the last section", base, u"0x04", u"C", u"z", base + u"C=z\r\n"},
        {"add a section", base, u"new", u"K", u"v", base + u"[new]\r\nK=v\r\n"},
        {"add to the unnamed section", base, nullptr, u"K", u"v", bom + u"K=v\r\n" + base.substr(1)},
        {"replace in the unnamed section", bom + u"K=old\r\n[s]\r\n", nullptr, u"K", u"new",
         bom + u"K=new\r\n[s]\r\n"},
        {"add after a last line without CR LF", bom + u"[s]\r\nA=1", u"s", u"B", u"2",
         bom + u"[s]\r\nA=1\r\nB=2\r\n"},
        {"replace a last line without CR LF", bom + u"[s]\r\nA=1", u"s", u"A", u"9", bom + u"[s]\r\nA=9\r\n"},
        {"a last line ending in LF only", bom + u"[t]\n", u"s", u"A", u"1", bom + u"[t]\n[s]\r\nA=1\r\n"},
        {"empty file", u"", u"s", u"K", u"v", bom + u"[s]\r\nK=v\r\n"},
        {"empty file, no section", u"", nullptr, u"K", u"v", bom + u"K=v\r\n"},
        {"only the mark", bom, u"s", u"K", u"v", bom + u"\r\n[s]\r\nK=v\r\n"},
        {"no byte-order mark: replaced", u"[s]\r\nA=1\r\n", u"s", u"B", u"2", bom + u"[s]\r\nB=2\r\n"},
        {"an empty value", base, u"0x09", u"A", u"", bom + u"[0x09]\r\nA=\r\nB=2\r\n\r\n[0x04]\r\nA=x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(c.before);
        // SetPath comes after WriteText, so the path exists and no language variant is looked for.
        TextResourceFile file;
        file.SetPath(kText);
        EXPECT_TRUE(file.SetValue(c.section, c.key, c.value));
        EXPECT_EQ(ReadText(), c.after);
    }
}

TEST_F(TextResourceTest, SetValueCreatesAMissingFileAndRefusesWhatItCannotWrite) {
    // Neither this name nor a variant exists, so SetPath keeps the name as given. SetValue's first
    // open fails and its second one creates the file.
    file_.SetPath(u"\\Windows\\Marlet.ini");
    ASSERT_TRUE(file_.SetValue(u"s", u"K", u"v"));
    EXPECT_EQ(Units(ReadDeviceFile(u"\\Windows\\Marlet.ini")), WString(1, kBom) + u"[s]\r\nK=v\r\n");
    WCHAR value[8];
    file_.GetValue(u"s", u"K", nullptr, value, 8, 0, 0);
    EXPECT_EQ(WString(value), u"v") << "the written value is read back";

    const WString before = WString(1, kBom) + u"[s]\r\nK=v\r\n";
    WriteText(before);
    TextResourceFile file;
    file.SetPath(kText);
    EXPECT_FALSE(file.SetValue(u"s", nullptr, u"x"));
    EXPECT_FALSE(file.SetValue(u"s", u"K", nullptr));
    // This handle lets others read but not write, while SetValue asks for reading and writing with
    // no sharing. Both of its opens fail before the contents are touched.
    UniqueFileHandle reader(
        CreateFileW(kText, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(file.SetValue(u"s", u"K", u"x")) << "another handle has the file open";
    // The reader has to be closed first; otherwise the next refusal could still come from it and
    // not from the read-only attribute.
    reader.Reset();
    ASSERT_TRUE(SetFileAttributesW(kText, FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(file.SetValue(u"s", u"K", u"x"));
    ASSERT_TRUE(SetFileAttributesW(kText, FILE_ATTRIBUTE_NORMAL));
    // Compared after both refusals, so a call that emptied the file and then failed would show up
    // here.
    EXPECT_EQ(ReadText(), before);
    TextResourceFile no_path;
    EXPECT_FALSE(no_path.SetValue(u"s", u"K", u"v"));
}

TEST_F(TextResourceTest, LocalizedValuesFallBackToPrimaryEnglishAndUnnamed) {
    WriteText(WString(1, kBom) +
              u"Title=top\r\nOnly=top only\r\n"
              u"[0x09]\r\nTitle=English\r\nEng=english only\r\n"
              u"[0x04]\r\nTitle=Chinese\r\n"
              u"[0x04, 0x02]\r\nTitle=PRC\r\n");
    file_.SetPath(kText);
    struct Case {
        LANGID language;
        LPCWSTR key;
        WString text;
    };
    // 0x0804 splits into primary 0x0804 & 0x3FF = 4 and sub 0x0804 >> 10 = 2, so the order is
    // [0x04, 0x02], [0x04], [0x09], then the unnamed section. 0x0404 has sub 1, for which the file
    // has no section, and gets "Chinese". 0x0410 has primary 0x10, which is absent too, and falls
    // through to "English".
    const Case cases[] = {
        {0x0804, u"Title", u"PRC"},     {0x0804, u"Eng", u"english only"}, {0x0804, u"Only", u"top only"},
        {0x0804, u"Missing", u""},      {0x0404, u"Title", u"Chinese"},    {0x0410, u"Title", u"English"},
        {0x0409, u"Title", u"English"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + " " + ToUtf8(c.key));
        SetLanguage(c.language);
        // "junk" must not survive even for the missing key: GetValue empties the buffer on each of
        // the four tries.
        WCHAR value[32] = u"junk";
        file_.GetLocalizedValue(c.key, value, 32);
        EXPECT_EQ(WString(value), c.text);
    }
}

TEST_F(TextResourceTest, LocalizedFileNames) {
    SetLanguage(0x0404);
    struct Case {
        std::vector<const char*> files;  // in \Windows
        LPCWSTR path;
        WString result;
    };
    // 0x0404 has primary 4 and sub 1, so the suffixes tried after the plain path are _0404, _04_01
    // and _04, then a pair for each i from 0 to 20. In the pair's second form 3 << 10 is 0x0C00,
    // giving _0C04, and 20 << 10 is 0x5000, giving _5004. A row with two files expects the one
    // that is tried earlier, so a changed order shows up as a wrong result.
    const Case cases[] = {
        {{"VSD.htm", "VSD_0404.htm"}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD.htm"},
        {{"VSD_0404.htm", "VSD_04_01.htm"}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD_0404.htm"},
        {{"VSD_04_01.htm", "VSD_04.htm"}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD_04_01.htm"},
        {{"VSD_04.htm", "VSD_04_00.htm"}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD_04.htm"},
        {{"VSD_04_00.htm", "VSD_0004.htm"}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD_04_00.htm"},
        {{"VSD_0004.htm", "VSD_04_02.htm"}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD_0004.htm"},
        {{"VSD_04_05.htm", "VSD_0C04.htm"},
         u"\\Windows\\VSD.htm",
         u"\\Windows\\VSD_0C04.htm"},                                           // i = 3 before 5
        {{"VSD_5004.htm"}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD_5004.htm"},  // i = 20
        {{"VSD_0409.htm", "VSD_09.htm"}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD_0409.htm"},
        {{"VSD_0809.htm", "VSD_09.htm"}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD_0809.htm"},
        {{"VSD_09.htm", "VSD_XYZ.htm"}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD_09.htm"},
        {{"VSD_XYZ.htm"},
         u"\\Windows\\VSD.htm",
         u"\\Windows\\VSD_XYZ.htm"},                              // anything that matches VSD*.htm
        {{}, u"\\Windows\\VSD.htm", u"\\Windows\\VSD_0404.htm"},  // nothing: the first variant
        {{"README_04"}, u"\\Windows\\README", u"\\Windows\\README_04"},
        {{"vsd_0404.HTM"}, u"\\windows\\VSD.htm", u"\\windows\\VSD_0404.htm"},  // the name asked for, found
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.result));
        // The folder is emptied of files before each row, because a leftover from the row before
        // could match, at the latest through the VSD*.htm search.
        for (const auto& entry : std::filesystem::directory_iterator(HostPath("Windows"))) {
            if (entry.is_regular_file())
                std::filesystem::remove(entry.path());
        }
        for (const char* name : c.files)
            std::ofstream(HostPath("Windows") / name) << "x";
        WCHAR result[MAX_PATH] = u"junk";
        EXPECT_TRUE(ResolveLocalizedFileName(c.path, result, MAX_PATH));
        EXPECT_EQ(WString(result), c.result);
    }
    // Seven characters and the terminator fit. The call still returns TRUE, so a caller cannot
    // tell from the result that the name was cut.
    WCHAR cut[8];
    EXPECT_TRUE(ResolveLocalizedFileName(u"\\Windows\\VSD.htm", cut, 8));
    EXPECT_EQ(WString(cut), u"\\Window");
    EXPECT_FALSE(ResolveLocalizedFileName(nullptr, cut, 8));
}

TEST_F(TextResourceTest, SetPathPrefersThePathThenItsVariant) {
    SetLanguage(0x0404);
    file_.SetPath(u"\\Windows\\Halvo_COM.ini");
    EXPECT_EQ(WString(file_.GetPath()), u"\\Windows\\Halvo_COM.ini")
        << "neither exists: the path, for SetValue";
    // The variant for the set language exists now and the plain path still does not, so SetPath
    // switches to the variant.
    std::ofstream(HostPath("Windows/Halvo_COM_0404.ini")) << "x";
    file_.SetPath(u"\\Windows\\Halvo_COM.ini");
    EXPECT_EQ(WString(file_.GetPath()), u"\\Windows\\Halvo_COM_0404.ini");
    // Both files exist from here on. The plain path wins, because SetPath looks for a variant only
    // after failing to find it.
    std::ofstream(HostPath("Windows/Halvo_COM.ini")) << "x";
    file_.SetPath(u"\\Windows\\Halvo_COM.ini");
    EXPECT_EQ(WString(file_.GetPath()), u"\\Windows\\Halvo_COM.ini");
    file_.SetPath(nullptr);
    EXPECT_EQ(WString(file_.GetPath()), u"\\Windows\\Halvo_COM.ini") << "a null path changes nothing";
    EXPECT_EQ(TextResourceFile().GetPath(), nullptr);
}

TEST_F(TextResourceTest, FileHelpers) {
    WriteDeviceFile(u"\\Temp\\a.txt", "a");
    // FileExists hands the path to FindFirstFileW, so a folder and a pattern with a match both
    // count as existing, and letter case makes no difference.
    for (const auto& [path, exists] : std::vector<std::pair<LPCWSTR, BOOL>>{{nullptr, FALSE},
                                                                            {u"", FALSE},
                                                                            {u"\\Temp\\A.TXT", TRUE},
                                                                            {u"\\Temp", TRUE},
                                                                            {u"\\Temp\\b.txt", FALSE},
                                                                            {u"\\Temp\\*.txt", TRUE}}) {
        EXPECT_EQ(FileExists(path), exists) << (path ? ToUtf8(path) : "null");
    }
    WIN32_FIND_DATAW data;
    const UniqueSearchHandle search(FindFirstFileW(u"\\Temp\\a.txt", &data));
    // The expected time comes from a separate search on the same file. Zero for a missing file
    // matters to GetValue, which compares it with the remembered time to notice a deletion.
    EXPECT_EQ(FileTimeToValue(GetFileWriteTime(u"\\Temp\\a.txt")), FileTimeToValue(data.ftLastWriteTime));
    EXPECT_EQ(FileTimeToValue(GetFileWriteTime(u"\\Temp\\none.txt")), 0u);

    // VSD_PROGRAM supplies the file name that the null module reports here. It is unset again
    // below so that later tests in the process do not see it.
    setenv("VSD_PROGRAM", "\\Windows\\Quillon.exe", 1);
    WCHAR folder[MAX_PATH] = u"junk";
    GetModuleDirectory(nullptr, folder, MAX_PATH);
    EXPECT_EQ(WString(folder), u"\\Windows");
    GetModuleDirectory(nullptr, folder, 4);
    EXPECT_EQ(WString(folder), u"\\Wi");
    unsetenv("VSD_PROGRAM");
    // The buffer still holds "\Wi" from the call before, so the empty result shows that the output
    // is cleared even when no name can be had.
    GetModuleDirectory(reinterpret_cast<HMODULE>(0x1234), folder, MAX_PATH);
    EXPECT_EQ(WString(folder), u"") << "an unknown module has no name";
}

TEST(StringHelpers, Trim) {
    struct Case {
        WString text;
        WCHAR c;
        BOOL once;
        WString leading, trailing;
    };
    // `leading` and `trailing` are the results of two separate calls, not of one after the other.
    // With `once` set, "xxabcxx" loses a single x on the trimmed side; without it, both.
    const Case cases[] = {
        {u"xxabcxx", u'x', FALSE, u"abcxx", u"xxabc"},
        {u"xxabcxx", u'x', TRUE, u"xabcxx", u"xxabcx"},
        {u"abc", u'x', FALSE, u"abc", u"abc"},
        {u"xxxx", u'x', FALSE, u"", u""},
        {u"x", u'x', TRUE, u"", u""},
        {u"", u'x', FALSE, u"", u""},
        {u"\"quoted\"", u'"', TRUE, u"quoted\"", u"\"quoted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        // The helpers edit the characters in place and cannot change the size a WString stores.
        // The checks therefore go through c_str(), which stops at the new terminator.
        WString leading = c.text, trailing = c.text;
        TrimLeadingChar(leading.data(), c.c, c.once);
        TrimTrailingChar(trailing.data(), c.c, c.once);
        EXPECT_EQ(WString(leading.c_str()), c.leading);
        EXPECT_EQ(WString(trailing.c_str()), c.trailing);
    }
    TrimLeadingChar(nullptr, u'x', FALSE);
    TrimTrailingChar(nullptr, u'x', FALSE);
}

}  // namespace
}  // namespace vsd::testing
