/*
 * Joins a contact's name parts into the text shown for it and into its default file-as text,
 * falling back to the company when both name parts are empty.
 */
#include "platform/contacts/display_name.h"

namespace vsd {
namespace {

bool StartsWithAlphabeticLetter(WStringView name) {
    if (name.empty())
        return false;
    // Only the first character counts, so a mixed name is judged by how it begins.
    const WCHAR c = name.front();
    return c <= 0x00FF || c == 0x0401 || (c >= 0x0410 && c <= 0x044F) || c == 0x0451 ||
           (c >= 0x0E00 && c <= 0x0E7F);
}

}  // namespace

WString ContactDisplayName(WStringView first, WStringView last, WStringView company, WStringView file_as) {
    WString name;
    if (StartsWithAlphabeticLetter(first)) {
        name = first;
        if (!last.empty()) {
            name += u' ';
            name += last;
        }
    } else {
        // An empty first name also comes here, which yields the last name alone.
        name = last;
        name += first;
    }
    if (name.empty())
        name = company;
    if (name.empty())
        name = file_as;
    return name;
}

WString DefaultFileAs(WStringView first, WStringView last, WStringView company) {
    WString name(last);
    if (!last.empty() && !first.empty())
        name += u", ";
    name += first;
    return name.empty() ? WString(company) : name;
}

}  // namespace vsd
