/*
 * Reads and edits UTF-16 text files made of [section] headers and key=value lines, and chooses
 * sections and file names by the user's interface language. SetPath settles which file is used and
 * has to come before reading or writing. GetValue answers from a cached copy that is reloaded when
 * the file's write time changes, while SetValue reads the file itself, writes it back whole and
 * drops the cache. Both walk the text with LineReader and treat the lines before the first header
 * as the unnamed section, which a null section name selects.
 */
#include "common/text_resource.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/disk_file.h"
#include "common/unique_handle.h"
#include "platform/fs/files.h"
#include "platform/fs/modules.h"
#include "platform/fs/system.h"

namespace vsd {

namespace {

using vsd::WString;
using vsd::WStringView;

constexpr WCHAR kByteOrderMark = 0xFEFF;
constexpr DWORD kReadShared = DiskFile::OpenRead | DiskFile::ShareDenyWrite;               // 0x0020
constexpr DWORD kReadWriteExclusive = DiskFile::OpenReadWrite | DiskFile::ShareExclusive;  // 0x0012
constexpr DWORD kCreateExclusive =
    DiskFile::OpenCreate | DiskFile::OpenReadWrite | DiskFile::ShareExclusive;  // 0x1012

// One line of the contents: [begin, end) without its CR LF; `next` is where the following line starts.
struct Line {
    // Offsets count WCHARs, not bytes. For the mark followed by "A=1\r\n" the size is 6 and the
    // line is begin 1, end 4, next 6.
    std::size_t begin, end, next;
};

// Reads contents[1, size) (the first code unit is the byte-order mark's place) line by line; lines end in CR
// LF, and a last line without one ends at the end of the contents. Nothing is ever read at or beyond `size`.
class LineReader {
  public:
    LineReader(const WCHAR* contents, std::size_t size) : contents_(contents), size_(size) {}

    bool Next(Line* line) {
        if (begin_ >= size_)
            return false;
        std::size_t end = begin_;
        // CR and LF end a line only as a pair, so a lone one stays part of the text. The test end
        // + 1 < size_ keeps a CR in the last unit from looking beyond the contents.
        while (end < size_ && !(contents_[end] == u'\r' && end + 1 < size_ && contents_[end + 1] == u'\n'))
            ++end;
        *line = {begin_, end, std::min(end + 2, size_)};
        // This may pass size_, which ends the reading at the next call. The line's own `next` is
        // clamped instead, because SetValue uses it as a substr position, and substr throws beyond
        // the end.
        begin_ = end + 2;
        return true;
    }

  private:
    const WCHAR* contents_;
    std::size_t size_;
    std::size_t begin_ = 1;
};

bool IsHeader(const WCHAR* contents, const Line& line) {
    // The length test comes first: on an empty line end - 1 would lie before the line, and
    // HeaderName subtracts 2 from the length. Nothing is trimmed, so "[s] " with a trailing blank
    // is no header.
    return line.end - line.begin >= 2 && contents[line.begin] == u'[' && contents[line.end - 1] == u']';
}

// Call it only for a line that IsHeader accepted; a shorter one would make the unsigned length
// wrap around.
WStringView HeaderName(const WCHAR* contents, const Line& line) {
    return WStringView(contents + line.begin + 1, line.end - line.begin - 2);
}

// Position of the entry's "=", or npos when the line is no entry.
std::size_t EqualsSign(const WCHAR* contents, const Line& line) {
    // The first "=" splits the entry, so "Eq=a=b" has the key Eq and the value "a=b".
    for (std::size_t i = line.begin; i < line.end; ++i) {
        if (contents[i] == u'=')
            return i;
    }
    return WStringView::npos;
}

bool KeyMatches(const WCHAR* contents, const Line& line, std::size_t equals, LPCWSTR key) {
    return vsd::EqualsNoCase(WStringView(contents + line.begin, equals - line.begin), key);
}

// Copies at most capacity - 1 characters and a terminator; the number copied.
DWORD CopyCut(WStringView text, LPWSTR destination, DWORD capacity) {
    // Capacity must be at least 1, since 0 - 1 would wrap to a huge limit. The callers in this
    // file refuse 0 beforehand.
    const auto n = static_cast<DWORD>(std::min<std::size_t>(text.size(), capacity - 1));
    std::copy_n(text.begin(), n, destination);
    destination[n] = 0;
    return n;
}

// Replaces every backslash followed by `letter` with `replacement`, in place.
void ReplaceEscape(LPWSTR text, WCHAR letter, WCHAR replacement) {
    std::size_t out = 0;
    // The write position never overtakes the read position, so editing in place is possible.
    // Looking at text[in + 1] reaches the terminator at most, and the extra ++in skips the letter.
    for (std::size_t in = 0; text[in]; ++in, ++out) {
        if (text[in] == u'\\' && text[in + 1] == letter) {
            text[out] = replacement;
            ++in;
        } else {
            text[out] = text[in];
        }
    }
    text[out] = 0;
}

WString Hex(const char* format, unsigned a, unsigned b = 0) {
    char text[32];
    // A format with one conversion leaves `b` unused, which printf-style functions permit.
    std::snprintf(text, sizeof text, format, a, b);
    return vsd::FromUtf8(text);
}

bool WriteAll(DiskFile& file, const WString& text) {
    const auto bytes = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    // An empty text counts as written without a call; a short write counts as failure.
    return bytes == 0 || file.Write(text.data(), bytes) == bytes;
}

WString EntryLine(LPCWSTR key, LPCWSTR value) {
    return WString(key) + u"=" + value + u"\r\n";
}

WString HeaderLine(LPCWSTR section) {
    return u"[" + WString(section) + u"]\r\n";
}

}  // namespace

TextResourceFile::~TextResourceFile() = default;

void TextResourceFile::DropCache() {
    cache_.reset();
    cached_bytes_ = 0;
}

void TextResourceFile::SetPath(LPCWSTR path) {
    // A null path keeps both the current path and its cached text.
    if (!path)
        return;
    DropCache();
    path_.reset();
    WString chosen = path;
    // ResolveLocalizedFileName returns TRUE even for a name that does not exist, hence the second
    // FileExists. If neither file is there, the given path stays, and SetValue can create it.
    if (!FileExists(path)) {
        WCHAR variant[MAX_PATH];
        if (ResolveLocalizedFileName(path, variant, MAX_PATH) && FileExists(variant))
            chosen = variant;
    }
    path_ = std::move(chosen);
}

LPCWSTR TextResourceFile::GetPath() const {
    return path_ ? path_->c_str() : nullptr;
}

bool TextResourceFile::Load() {
    DiskFile file;
    if (!file.Open(path_->c_str(), kReadShared))
        return false;
    const DWORD raw_length = file.GetLength();
    if (raw_length == INVALID_SET_FILE_POINTER)
        return false;
    // Clears the lowest bit so that only whole units are read: 7 bytes become 6, and 1 becomes 0,
    // which counts as no contents.
    const DWORD length = raw_length & ~DWORD{1};
    if (length == 0)
        return false;
    std::unique_ptr<WCHAR[]> contents(new (std::nothrow) WCHAR[length / sizeof(WCHAR)]);
    if (!contents)
        return false;
    const DWORD got = file.Read(contents.get(), length) & ~DWORD{1};
    if (got == 0)
        return false;
    // The cache is set only here, after everything has succeeded, with the bytes actually read and
    // not the length asked for.
    cache_ = std::move(contents);
    cached_bytes_ = got;
    return true;
}

DWORD TextResourceFile::GetValue(LPCWSTR section, LPCWSTR key, LPCWSTR default_text, LPWSTR destination,
                                 DWORD capacity, BOOL strip_quotes, BOOL strip_blanks) {
    if (destination && capacity > 0)
        destination[0] = 0;
    if (!key || !destination || capacity == 0 || !path_)
        return 0;

    // The time is taken before the load. If the file is written in between, the older time is
    // remembered, and the next call sees a difference and loads again.
    const FILETIME written = GetFileWriteTime(path_->c_str());
    if (CompareFileTime(&written, &write_time_) != 0)
        DropCache();
    // The time is remembered only after a successful load. After a failure cache_ stays empty, so
    // each later call tries again.
    if (!cache_ && Load())
        write_time_ = written;

    if (cache_) {
        const WCHAR* contents = cache_.get();
        const std::size_t size = cached_bytes_ / sizeof(WCHAR);
        bool inside = section == nullptr;
        LineReader lines(contents, size);
        for (Line line; lines.Next(&line);) {
            if (IsHeader(contents, line)) {
                // The wanted section ends at the next header, so a second section of the same name
                // further down is not searched. This also keeps a null section away from the
                // comparison below, since `inside` is then already true.
                if (inside)
                    break;
                inside = vsd::EqualsNoCase(HeaderName(contents, line), section);
                continue;
            }
            const std::size_t equals = EqualsSign(contents, line);
            if (!inside || equals == WStringView::npos || !KeyMatches(contents, line, equals, key))
                continue;
            const DWORD n =
                CopyCut(WStringView(contents + equals + 1, line.end - equals - 1), destination, capacity);
            if (n == 0)
                break;  // an empty value counts as absent
            // Blanks go before quotes, so that a quoted value with blanks around it has its quotes
            // at the ends when they are stripped. `n` stays the count from before these steps.
            if (strip_blanks) {
                TrimLeadingChar(destination, u' ', FALSE);
                TrimTrailingChar(destination, u' ', FALSE);
            }
            if (strip_quotes) {
                TrimLeadingChar(destination, u'"', TRUE);
                TrimTrailingChar(destination, u'"', TRUE);
            }
            ReplaceEscape(destination, u'r', u'\r');
            ReplaceEscape(destination, u'n', u'\n');
            ReplaceEscape(destination, u't', u'\t');
            return n;
        }
    }
    if (!default_text)
        return 0;
    return CopyCut(default_text, destination, capacity);
}

BOOL TextResourceFile::SetValue(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    if (!key || !value || !path_)
        return FALSE;
    const LPCWSTR path = path_->c_str();
    DiskFile file;
    // An existing file is opened first, because kCreateExclusive would empty it before its
    // contents were read.
    if (!file.Open(path, kReadWriteExclusive) && !file.Open(path, kCreateExclusive))
        return FALSE;
    // Without this, a rewrite that leaves the write time the same would let GetValue go on
    // answering with the old text.
    DropCache();
    const DWORD raw_length = file.GetLength();
    if (raw_length == INVALID_SET_FILE_POINTER)
        return FALSE;
    const DWORD length = raw_length & ~DWORD{1};

    const WString fresh_file =
        WString(1, kByteOrderMark) + (section ? HeaderLine(section) : WString()) + EntryLine(key, value);
    if (length == 0)
        return WriteAll(file, fresh_file);

    std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[length / sizeof(WCHAR)]);
    if (!buffer)
        return FALSE;  // nothing has been changed yet
    const std::size_t size = (file.Read(buffer.get(), length) & ~DWORD{1}) / sizeof(WCHAR);
    // The handle is exclusive, so it must be closed before the same path can be opened again. The
    // second open empties the file, and each path below writes the full text.
    file.Close();
    // The file keeps its old contents when they cannot be read or it cannot be opened again.
    if (size == 0 || !file.Open(path, kCreateExclusive))
        return FALSE;
    const WStringView old(buffer.get(), size);

    // Without the mark the old contents are not kept: the file becomes the mark, the header if a
    // section was given, and the one entry.
    if (old[0] != kByteOrderMark)
        return WriteAll(file, fresh_file);

    bool inside = section == nullptr;
    LineReader lines(buffer.get(), size);
    for (Line line; lines.Next(&line);) {
        if (IsHeader(buffer.get(), line)) {
            if (inside) {
                // The next section begins: the new line joins the end of this one, before a blank separator
                // line.
                std::size_t at = line.begin;
                // With the next header at 21 and CR LF CR LF in units 17 to 20, the entry goes in
                // at 19, so the blank line stays in front of the header. The test at >= 4 keeps
                // the subtraction from wrapping when the header is at unit 1.
                if (at >= 4 && old.substr(at - 4, 4) == u"\r\n\r\n")
                    at -= 2;
                return WriteAll(file,
                                WString(old.substr(0, at)) + EntryLine(key, value) + WString(old.substr(at)));
            }
            inside = vsd::EqualsNoCase(HeaderName(buffer.get(), line), section);
            continue;
        }
        const std::size_t equals = EqualsSign(buffer.get(), line);
        // Unlike in GetValue, an entry with an empty value counts as found here, so it is filled
        // in and not added twice.
        if (inside && equals != WStringView::npos && KeyMatches(buffer.get(), line, equals, key)) {
            return WriteAll(
                file, WString(old.substr(0, equals + 1)) + value + u"\r\n" + WString(old.substr(line.next)));
        }
    }
    // Reached when the key was not found and no header follows the wanted section. back() is valid
    // because size is at least 1.
    WString rewritten(old);
    if (rewritten.back() != u'\n')
        rewritten += u"\r\n";
    // `inside` is still true when the wanted section is the last one, and then no second header is
    // written.
    if (section && !inside)
        rewritten += HeaderLine(section);
    rewritten += EntryLine(key, value);
    return WriteAll(file, rewritten);
}

void TextResourceFile::GetLocalizedValue(LPCWSTR key, LPWSTR destination, DWORD capacity) {
    const LANGID language = GetUserDefaultUILanguage();
    // The low ten bits are the primary language and the upper six the sublanguage, so 0x0804 gives
    // 4 and 2 and asks for "0x04, 0x02" first.
    const unsigned primary = language & 0x3FF;
    const unsigned sub = language >> 10;
    const WString sections[] = {Hex("0x%02x, 0x%02x", primary, sub), Hex("0x%02x", primary), u"0x09"};
    for (const WString& section : sections) {
        GetValue(section.c_str(), key, nullptr, destination, capacity, FALSE, FALSE);
        // The text decides, not the count. A miss leaves the buffer empty, because GetValue clears
        // it at the start.
        if (destination && capacity > 0 && destination[0])
            return;
    }
    GetValue(nullptr, key, nullptr, destination, capacity, FALSE, FALSE);
}

BOOL ResolveLocalizedFileName(LPCWSTR path, LPWSTR output, DWORD capacity) {
    if (!path || !output || capacity == 0)
        return FALSE;
    const WString full = path;
    const std::size_t dot = full.rfind(u'.');
    const WString stem = dot == WString::npos ? full : full.substr(0, dot);
    const WString extension = dot == WString::npos ? WString() : full.substr(dot);
    const LANGID language = GetUserDefaultUILanguage();
    const unsigned primary = language & 0x3FF;
    const unsigned sub = language >> 10;
    const auto variant = [&](const WString& suffix) { return stem + suffix + extension; };

    // The order is the priority, and candidates[1] is also the answer when nothing is found.
    std::vector<WString> candidates = {full, variant(Hex("_%04X", language)),
                                       variant(Hex("_%02X_%02X", primary, sub)),
                                       variant(Hex("_%02X", primary))};
    for (unsigned i = 0; i <= 20; ++i) {
        candidates.push_back(variant(Hex("_%02X_%02X", primary, i)));
        // The shift binds tighter than the OR: for primary 4 and i = 3 this is 4 | 0x0C00 =
        // 0x0C04. Names already tried above may come up again, which changes nothing.
        candidates.push_back(variant(Hex("_%04X", primary | i << 10)));
    }
    for (const char* fallback : {"_0409", "_0809", "_09"})
        candidates.push_back(variant(vsd::FromUtf8(fallback)));

    const WString* found = nullptr;
    for (const WString& candidate : candidates) {
        if (FileExists(candidate.c_str())) {
            found = &candidate;
            break;
        }
    }
    WString result;
    if (found) {
        result = *found;
    } else {
        const WString pattern = stem + u"*" + extension;
        WIN32_FIND_DATAW data;
        if (const UniqueSearchHandle search(FindFirstFileW(pattern.c_str(), &data)); search) {
            const std::size_t slash = pattern.rfind(u'\\');
            // The search returns a bare file name, so the folder part of the pattern is put back
            // in front.
            result = (slash == WString::npos ? WString() : pattern.substr(0, slash + 1)) + data.cFileName;
        } else {
            result = candidates[1];
        }
    }
    CopyCut(result, output, capacity);
    return TRUE;
}

BOOL FileExists(LPCWSTR path) {
    if (!path || !*path)
        return FALSE;
    WIN32_FIND_DATAW data;
    // The temporary handle closes the search at the end of this statement.
    return UniqueSearchHandle(FindFirstFileW(path, &data)) ? TRUE : FALSE;
}

FILETIME GetFileWriteTime(LPCWSTR path) {
    if (!path || !*path)
        return FILETIME{};
    WIN32_FIND_DATAW data;
    if (!UniqueSearchHandle(FindFirstFileW(path, &data)))
        return FILETIME{};
    return data.ftLastWriteTime;
}

void GetModuleDirectory(HMODULE module, LPWSTR output, DWORD capacity) {
    if (!output || capacity == 0)
        return;
    output[0] = 0;
    WCHAR name[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
    // A name that fills the whole buffer may have been cut, so the output stays empty rather than
    // naming a wrong folder.
    if (length == 0 || length >= MAX_PATH)
        return;
    WStringView folder(name, length);
    if (const std::size_t slash = folder.rfind(u'\\'); slash != WStringView::npos)
        folder = folder.substr(0, slash);
    CopyCut(folder, output, capacity);
}

void TrimLeadingChar(LPWSTR text, WCHAR c, BOOL once) {
    if (!text)
        return;
    std::size_t skip = 0;
    // Refusing c == 0 stops the loop at the terminator, which would otherwise match and be stepped
    // over.
    while (text[skip] == c && c != 0 && !(once && skip == 1))
        ++skip;
    if (skip == 0)
        return;
    std::size_t i = 0;
    for (; text[i + skip]; ++i)
        text[i] = text[i + skip];
    text[i] = 0;
}

void TrimTrailingChar(LPWSTR text, WCHAR c, BOOL once) {
    if (!text || c == 0)
        return;
    std::size_t length = vsd::WStringView(text).size();
    // The test length > 0 ends the loop when the whole text consists of `c`, as "xxxx" does,
    // leaving an empty string.
    while (length > 0 && text[length - 1] == c) {
        text[--length] = 0;
        if (once)
            break;
    }
}

}  // namespace vsd
