/*
 * Converts text between UTF-16 and UTF-8 one code point at a time, and folds case one 16-bit unit
 * at a time by fixed ranges, independent of the locale. CompareNoCase and ToLowerCase both rely on
 * FoldCase, and wcsicmp16 on CompareNoCase, so changing a range there changes equality, ordering
 * and lower-casing together.
 */
#include "platform/core/text.h"

namespace vsd {

std::string ToUtf8(WStringView text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600. A surrogate without its partner becomes U+FFFD below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

WString FromUtf8(std::string_view text) {
    WString out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a sequence.
        int extra = b0 < 0x80             ? 0
                    : (b0 & 0xE0) == 0xC0 ? 1
                    : (b0 & 0xF0) == 0xE0 ? 2
                    : (b0 & 0xF8) == 0xF0 ? 3
                                          : -1;
        char32_t cp = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
        // The last continuation byte must lie inside the text, so the loop below never reads past
        // the end of a cut-off sequence.
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += u'\uFFFD';
            // Only one byte is skipped, so decoding resumes at the very next one: a trailing E2 82
            // yields two U+FFFD.
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

WCHAR FoldCase(WCHAR c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<WCHAR>(c + 32);
    if (c < 0xC0)
        return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<WCHAR>(c + 32);  // Latin-1
    if (c >= 0x100 && c <= 0x17F) {         // Latin Extended-A
        // In these two stretches the capitals are odd (0x139 folds to 0x13A), while in the rest of
        // the block they are even, so this test must come before the general rule.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? static_cast<WCHAR>(c + 1) : c;
        // Its lower case lies in Latin-1; the even rule below would turn it into 0x179.
        if (c == 0x178)
            return 0xFF;
        return (c & 1) ? c : static_cast<WCHAR>(c + 1);
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return static_cast<WCHAR>(c + 32);  // Greek
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<WCHAR>(c + 32);  // Cyrillic
    // These capitals sit 80 below their small letters, not 32: 0x401 folds to 0x451.
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<WCHAR>(c + 80);
    return c;
}

int CompareNoCase(WStringView a, WStringView b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const WCHAR x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

WString ToLowerCase(WStringView text) {
    WString out(text);
    for (auto& c : out)
        c = FoldCase(c);
    return out;
}

}  // namespace vsd

std::size_t wcslen16(LPCWSTR s) {
    return std::char_traits<char16_t>::length(s);
}

int wcsicmp16(LPCWSTR a, LPCWSTR b) {
    // Both pointers become views by scanning for the terminating zero, so neither may be null.
    return vsd::CompareNoCase(a, b);
}
