// The open and save dialogs' decisions: patterns, filters, the list's order, and what a name means.
#include <gtest/gtest.h>

#include "platform/dialogs/file_chooser.h"

namespace {

using namespace vsd::dialogs;
using Choice = FileChooser::Choice;

TEST(FileChooser, PatternsAndFilters) {
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        bool matches;
    };
    // Letter case is ignored, and a pattern must cover the whole name: "a.bin.txt" fails "*.bin"
    // because text is left over after ".bin". "?" takes exactly one character, so "tag12.bin" is
    // one too long. "*.*" matches "README" although it has no dot.
    const Case cases[] = {
        {u"VoiceTag_2026_12_25.bin", u"*.bin", true},
        {u"VOICETAG.BIN", u"*.bin", true},
        {u"notes.txt", u"*.bin", false},
        {u"README", u"*.*", true},
        {u"a.bin.txt", u"*.bin", false},
        {u"tag1.bin", u"tag?.bin", true},
        {u"tag12.bin", u"tag?.bin", false},
        {u"VoiceTag_x.bin", u"VoiceTag_*.bin", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches)
            << vsd::ToUtf8(c.name) << " " << vsd::ToUtf8(c.pattern);
    // The blank after the first semicolon is trimmed, and the trailing semicolon adds no empty
    // pattern.
    EXPECT_EQ(SplitPatterns(u"*.bin; *.txt;"), (std::vector<vsd::WString>{u"*.bin", u"*.txt"}));
    // The list ends at an empty string: the written \0 closes "*.*" and the literal's own
    // terminator supplies the second null. It takes both to stop the parser.
    const WCHAR filter[] = u"Voice tags (*.bin)\0*.bin\0All files\0*.*\0";
    const auto pairs = ParseFilter(filter);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].description, u"Voice tags (*.bin)");
    EXPECT_EQ(pairs[1].patterns, u"*.*");
    EXPECT_TRUE(ParseFilter(nullptr).empty());
}

TEST(FileChooser, TheListAndWhatANameMeans) {
    FileChooser chooser(u"\\My Documents", {u"*.bin"}, u"bin");
    // "notes.txt" falls to the filter, while folders are kept whatever their names. The order is
    // "..", then folders, then files, by name within each group.
    chooser.SetContents({{u"zeta.bin", false},
                         {u"Archive", true},
                         {u"alpha.BIN", false},
                         {u"notes.txt", false},
                         {u"..", true},
                         {u"backup", true}});
    EXPECT_EQ(chooser.entries(), (std::vector<FolderEntry>{{u"..", true},
                                                           {u"Archive", true},
                                                           {u"backup", true},
                                                           {u"alpha.BIN", false},
                                                           {u"zeta.bin", false}}));
    struct Case {
        const char16_t* typed;
        Choice expected;
    };
    // "archive" takes the listed folder's spelling. A file name gains ".bin" only if it has no
    // extension, and a path with a leading backslash is not joined to the current folder.
    const Case cases[] = {
        {u"", {}},
        {u"   ", {}},
        {u"..", {Choice::kEnterFolder, u"\\"}},
        {u"archive", {Choice::kEnterFolder, u"\\My Documents\\Archive"}},
        {u"Tags", {Choice::kFile, u"\\My Documents\\Tags.bin"}},
        {u"Tags.dat", {Choice::kFile, u"\\My Documents\\Tags.dat"}},
        {u"\\Storage Card\\t", {Choice::kFile, u"\\Storage Card\\t.bin"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooser.Resolve(c.typed), c.expected) << vsd::ToUtf8(c.typed);
    // With no patterns every file is listed, and with an empty default extension "x" stays "x".
    // Joining to the root must not double the backslash.
    FileChooser root(u"\\", {}, u"");
    root.SetContents({{u"Windows", true}, {u"x", false}});
    EXPECT_EQ(root.entries().front().name, u"Windows");  // no ".." at the root
    EXPECT_EQ(root.Parent(), u"\\");
    EXPECT_EQ(root.Resolve(u"x"), (Choice{Choice::kFile, u"\\x"}));
}

}  // namespace
