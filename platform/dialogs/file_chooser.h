// What the open and save dialogs decide, without windows: the entries of a folder as the list shows them
// (".." first unless at the root, then folders, then the files the filter lets through, each group by name),
// the filter's patterns, and what a name typed or tapped means: a folder to enter or the file chosen, with
// the default extension added.
#pragma once

#include <vector>

#include "platform/core/text.h"

namespace vsd::dialogs {

struct FolderEntry {
    WString name;
    bool folder = false;
    bool operator==(const FolderEntry&) const = default;
};

// "*.bin;*.txt" -> {"*.bin", "*.txt"}; '*' and '?' are wildcards, comparisons ignore case.
std::vector<WString> SplitPatterns(WStringView patterns);
bool MatchesPattern(WStringView name, WStringView pattern);

// The pairs of an OPENFILENAME filter ("Voice tags\0*.bin\0All\0*.*\0\0"), cut at the first empty string.
struct FilterPair {
    WString description;
    WString patterns;
};
std::vector<FilterPair> ParseFilter(const WCHAR* filter);

class FileChooser {
  public:
    FileChooser(WString folder, std::vector<WString> patterns, WString default_extension);

    const WString& folder() const { return folder_; }
    // Replaces the entries with what the folder holds, ordered and filtered.
    void SetContents(std::vector<FolderEntry> contents);
    const std::vector<FolderEntry>& entries() const { return entries_; }

    struct Choice {
        enum Kind { kNothing, kEnterFolder, kFile };
        Kind kind = kNothing;
        WString path;
        bool operator==(const Choice&) const = default;
    };
    // A name typed (or an entry tapped): ".." climbs, a folder of the list is entered, anything else names a
    // file of this folder (a name with a backslash is a path of its own); an empty name means nothing.
    Choice Resolve(WStringView name) const;
    // The parent of the folder, or the folder itself at the root.
    WString Parent() const;
    void Enter(WString folder) { folder_ = std::move(folder); }

  private:
    WString folder_;
    std::vector<WString> patterns_;
    WString default_extension_;
    std::vector<FolderEntry> entries_;
};

// Joins a folder and a name with one backslash.
WString JoinPath(WStringView folder, WStringView name);

}  // namespace vsd::dialogs
