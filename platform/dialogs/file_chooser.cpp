/*
 * Works out what a file dialog shows and what a name means, from plain strings and without
 * touching the file system. ParseFilter and SplitPatterns cut filter text into wildcards,
 * SetContents uses MatchesPattern to keep and order a folder's entries, and Resolve reads a name
 * against that kept list. Enter changes only the folder, so SetContents has to follow it before
 * the next Resolve, or names are compared with the previous folder's entries.
 */
#include "platform/dialogs/file_chooser.h"

#include <algorithm>

namespace vsd::dialogs {

// Spaces are dropped and empty pieces skipped, so "*.bin; ;*.txt" gives two patterns.
std::vector<WString> SplitPatterns(WStringView patterns) {
    std::vector<WString> out;
    WString current;
    for (const WCHAR c : patterns) {
        if (c == u';') {
            if (!current.empty())
                out.push_back(current);
            current.clear();
        } else if (c != u' ') {
            current.push_back(c);
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

bool MatchesPattern(WStringView name, WStringView pattern) {
    // "*.*" lets everything through, as on the phone (also names without a dot).
    if (pattern == u"*.*" || pattern == u"*")
        return true;
    // star_p is the last '*' met and star_n the end of the text it covers. On a mismatch that star
    // takes one more character and matching resumes behind it: "a.b.c" against "*.c" fails at 'b',
    // then succeeds once the star covers "a.b".
    std::size_t n = 0, p = 0, star_p = WStringView::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star_p = p++;
            star_n = n;
        } else if (star_p != WStringView::npos) {
            p = star_p + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

std::vector<FilterPair> ParseFilter(const WCHAR* filter) {
    std::vector<FilterPair> pairs;
    if (!filter)
        return pairs;
    // A filter is a bounded list: no real one has more than a few dozen entries.
    for (int i = 0; i < 64 && *filter; ++i) {
        FilterPair pair;
        pair.description = filter;
        filter += pair.description.size() + 1;
        // A description without patterns ends the list and gives no pair.
        if (!*filter)
            break;
        pair.patterns = filter;
        filter += pair.patterns.size() + 1;
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

WString JoinPath(WStringView folder, WStringView name) {
    WString path(folder);
    if (path.empty() || path.back() != u'\\')
        path.push_back(u'\\');
    path.append(name);
    return path;
}

FileChooser::FileChooser(WString folder, std::vector<WString> patterns, WString default_extension)
    : folder_(std::move(folder)),
      patterns_(std::move(patterns)),
      default_extension_(std::move(default_extension)) {
    if (folder_.empty())
        folder_ = u"\\";
}

WString FileChooser::Parent() const {
    const auto slash = folder_.find_last_of(u'\\');
    // "\a\b" gives "\a"; "\a" and the root both give "\".
    if (slash == WString::npos || slash == 0)
        return u"\\";
    return folder_.substr(0, slash);
}

void FileChooser::SetContents(std::vector<FolderEntry> contents) {
    std::vector<FolderEntry> folders, files;
    for (auto& entry : contents) {
        // The file system's own dot entries go, because ".." is added below for folders other than
        // the root.
        if (entry.name == u"." || entry.name == u"..")
            continue;
        // Patterns apply to files only, so folders stay reachable under any filter.
        if (entry.folder) {
            folders.push_back(std::move(entry));
        } else if (patterns_.empty() ||
                   std::any_of(patterns_.begin(), patterns_.end(),
                               [&](const WString& p) { return MatchesPattern(entry.name, p); })) {
            files.push_back(std::move(entry));
        }
    }
    auto by_name = [](const FolderEntry& a, const FolderEntry& b) {
        return CompareNoCase(a.name, b.name) < 0;
    };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    entries_.clear();
    if (folder_ != u"\\")
        entries_.push_back({u"..", true});
    entries_.insert(entries_.end(), folders.begin(), folders.end());
    entries_.insert(entries_.end(), files.begin(), files.end());
}

FileChooser::Choice FileChooser::Resolve(WStringView name) const {
    while (!name.empty() && name.back() == u' ')
        name.remove_suffix(1);
    if (name.empty())
        return {};
    if (name == u"..")
        return {Choice::kEnterFolder, Parent()};
    // Listed folders are tried before the default extension is added, so typing the name of a
    // folder enters it.
    for (const auto& entry : entries_) {
        if (entry.folder && EqualsNoCase(entry.name, name))
            return {Choice::kEnterFolder, JoinPath(folder_, entry.name)};
    }
    WString path = name.front() == u'\\' ? WString(name) : JoinPath(folder_, name);
    const auto slash = path.find_last_of(u'\\');
    // The search starts at the last backslash, so a dot in a folder name doesn't count: "\a.b\c"
    // still gets the extension.
    const bool has_extension = path.find(u'.', slash == WString::npos ? 0 : slash) != WString::npos;
    if (!has_extension && !default_extension_.empty())
        path += u"." + default_extension_;
    return {Choice::kFile, path};
}

}  // namespace vsd::dialogs
