/*
 * Turns the text of a vCard file into one property list per card. The text is first joined into
 * logical lines; each is split into name, parameters and raw value, and the value is decoded to
 * text and cut into components. A Card gathers what lies between BEGIN and END and becomes a
 * property list at END. A structural error stops the reading with a message, and contacts finished
 * before it stay in the result, so callers must look at the error too. All state is local to one
 * call.
 */
#include "platform/contacts/vcard.h"

#include <algorithm>
#include <cctype>

#include "platform/contacts/display_name.h"

namespace vsd {
namespace {

namespace prop = contact_property;

// The cast to unsigned char matters: std::toupper is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Only the letters of text are raised, so upper_word must already be in capitals or it cannot
// match.
bool ContainsNoCase(std::string_view text, std::string_view upper_word) {
    return std::search(text.begin(), text.end(), upper_word.begin(), upper_word.end(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           }) != text.end();
}

// Logical lines: folded lines (a leading blank or tab) join the line before; a quoted-printable line that
// ends in '=' continues on the next. Each byte is looked at a bounded number of times, however the lines
// are folded.
std::vector<std::string> UnfoldLines(std::string_view text) {
    static constexpr std::string_view kQuoted = "QUOTED-PRINTABLE";
    std::vector<std::string> lines;
    bool quoted = false;  // the last logical line names the encoding
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Steps past the newline; without one it passes the end of the text and stops the loop. A
        // newline at the very end therefore adds no empty line.
        at = end + 1;
        const bool folded = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        // The encoding must have been named, because other values may end in '=' as well and must
        // not swallow the line after them.
        const bool soft_break =
            !lines.empty() && !lines.back().empty() && lines.back().back() == '=' && quoted;
        if (soft_break || (folded && !lines.empty())) {
            std::string& joined = lines.back();
            if (soft_break)
                joined.pop_back();
            // Goes back 15 characters, one less than the word's 16, in case the break fell inside
            // it. After "N;ENCODING=QUOTED-PRI" (21 characters) the search starts at 6, and
            // "NTABLE:" completes the word. Searching all of joined each time would make many
            // short folds slow.
            const std::size_t seam = joined.size() - std::min(joined.size(), kQuoted.size() - 1);
            joined += folded ? line.substr(1) : line;
            // Only the new part can complete the word, together with the end of what was there.
            quoted = quoted || ContainsNoCase(std::string_view(joined).substr(seam), kQuoted);
        } else {
            // Also taken by a folded line at the very start, which has no line to join.
            lines.emplace_back(line);
            quoted = ContainsNoCase(line, kQuoted);
        }
    }
    return lines;
}

// Gives 0 to 15, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string DecodeQuotedPrintable(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // An '=' without two hex digits after it is kept as it stands. "=C3" gives 12 * 16 + 3 =
        // 195; the result is bytes, which ToText turns into characters.
        if (value[i] == '=' && i + 2 < value.size() && HexDigit(value[i + 1]) >= 0 &&
            HexDigit(value[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(value[i + 1]) * 16 + HexDigit(value[i + 2]));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

WString ToText(const std::string& bytes, bool latin1) {
    if (!latin1)
        return FromUtf8(bytes);
    WString out;
    // Latin-1 bytes equal the first 256 code points, so widening is enough. Without the unsigned
    // step 0xE9 could be sign-extended to 0xFFE9.
    for (const char c : bytes)
        out += static_cast<WCHAR>(static_cast<unsigned char>(c));
    return out;
}

// Splits a structured value at unescaped ';' and undoes the escapes of version 3.0.
std::vector<WString> Components(const WString& value) {
    // Starting with one part means that even an empty value has a parts[0], which ParseVCards
    // reads unchecked.
    std::vector<WString> parts(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const WCHAR c = value[i];
        // The character after a backslash is taken as it is, so "\;" does not split: "ACME\,
        // Inc.;Sales" gives "ACME, Inc." and "Sales". A backslash at the very end is kept.
        if (c == u'\\' && i + 1 < value.size()) {
            const WCHAR next = value[++i];
            parts.back() += (next == u'n' || next == u'N') ? u'\n' : next;
        } else if (c == u';') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    for (auto& part : parts) {
        // Trims blanks at both ends, and a part of blanks alone becomes empty.
        const auto first = part.find_first_not_of(u' ');
        part =
            first == WString::npos ? WString() : part.substr(first, part.find_last_not_of(u' ') - first + 1);
    }
    return parts;
}

struct Card {
    WString first, last, file_as, company;
    // Holds at most one number for each property, in the order they came.
    std::vector<std::pair<CEPROPID, WString>> numbers;

    bool Has(CEPROPID id) const {
        return std::any_of(numbers.begin(), numbers.end(), [&](const auto& n) { return n.first == id; });
    }
    void AddNumber(CEPROPID first_choice, CEPROPID second_choice, WString number) {
        if (number.empty())
            return;
        // A second choice of 0 means there is none. WORK numbers 123, 456 and 789 fill kWork and
        // kWork2, and the third is dropped.
        const CEPROPID id = !Has(first_choice) ? first_choice : second_choice;
        if (id && !Has(id))
            numbers.emplace_back(id, std::move(number));
    }
    PropertyList Properties() const {
        PropertyList list;
        // A card without FN gets a name made from its other fields. Empty texts are left out
        // below, so a card with nothing to store yields an empty list, which ParseVCards skips.
        const WString filed_as = file_as.empty() ? DefaultFileAs(first, last, company) : file_as;
        for (const auto& [id, text] :
             {std::pair{prop::kFirstName, first}, std::pair{prop::kLastName, last},
              std::pair{prop::kFileAs, filed_as}, std::pair{prop::kCompany, company}}) {
            if (!text.empty())
                list.push_back({id, 0, text});
        }
        for (const auto& [id, text] : numbers)
            list.push_back({id, 0, text});
        return list;
    }
};

// The phone number's property from the TEL parameters ("TYPE=HOME,VOICE" or the bare "HOME" of 2.1).
void AddTelephone(Card& card, const std::vector<std::string>& parameters, WString number) {
    // All types are gathered before one is chosen, so their order does not matter: both
    // "WORK,CELL" and "CELL,WORK" give the mobile number.
    bool work = false, cell = false, car = false, radio = false, assistant = false, company = false;
    for (const auto& raw : parameters) {
        std::string p = Upper(raw);
        if (p.rfind("TYPE=", 0) == 0)
            p = p.substr(5);
        std::size_t at = 0;
        // For "WORK,VOICE" the pieces start at 0 and 5, then at becomes 11, past the size of 10,
        // and the loop ends.
        while (at <= p.size()) {
            std::size_t end = p.find(',', at);
            if (end == std::string::npos)
                end = p.size();
            const std::string type = p.substr(at, end - at);
            work |= type == "WORK";
            cell |= type == "CELL";
            car |= type == "CAR";
            radio |= type == "X-RADIO";
            assistant |= type == "X-ASSISTANT";
            company |= type == "X-COMPANY";
            at = end + 1;
        }
    }
    if (cell)
        card.AddNumber(prop::kMobile, 0, std::move(number));
    else if (car)
        card.AddNumber(prop::kCar, 0, std::move(number));
    else if (radio)
        card.AddNumber(prop::kRadio, 0, std::move(number));
    else if (assistant)
        card.AddNumber(prop::kAssistant, 0, std::move(number));
    else if (company)
        card.AddNumber(prop::kCompanyNumber, 0, std::move(number));
    else if (work)
        card.AddNumber(prop::kWork, prop::kWork2, std::move(number));
    else
        card.AddNumber(prop::kHome, prop::kHome2, std::move(number));  // HOME or no type
}

}  // namespace

VCardResult ParseVCards(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);  // a UTF-8 byte-order mark, as editors on other systems write it
    VCardResult result;
    bool inside = false;
    Card card;
    // Counts logical lines, empty ones included; a folded line counts together with the one it
    // continues.
    int line_number = 0;
    for (const std::string& line : UnfoldLines(text)) {
        ++line_number;
        if (line.empty())
            continue;
        // Checked before inside is, so a line without a colon is refused outside a card as well.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            result.error =
                "line " + std::to_string(line_number) + ": no ':' in \"" + line.substr(0, 40) + "\"";
            return result;
        }
        // NAME;PARAM;PARAM...: the name, then each parameter.
        std::vector<std::string> parameters;
        const std::string_view head = std::string_view(line).substr(0, colon);
        const std::size_t name_end = std::min(head.find(';'), head.size());
        // Here at stands on a ';'. In "TEL;HOME;VOICE" it goes from 3 to 8 to 14, giving "HOME"
        // and "VOICE". Each step goes on from the last ';', so a long run of them is still read
        // once.
        for (std::size_t at = name_end; at < head.size();) {
            const std::size_t next = std::min(head.find(';', at + 1), head.size());
            parameters.emplace_back(head.substr(at + 1, next - at - 1));
            at = next;
        }
        std::string name = Upper(head.substr(0, name_end));
        if (const auto dot = name.find('.'); dot != std::string::npos)
            name = name.substr(dot + 1);  // a group prefix ("item1.TEL")
        const std::string raw_value = line.substr(colon + 1);
        if (name == "BEGIN" && Upper(raw_value) == "VCARD") {
            if (inside) {
                result.error = "line " + std::to_string(line_number) + ": a card inside a card";
                return result;
            }
            inside = true;
            // Clears the fields of the card before, so that nothing carries over into this one.
            card = Card{};
            continue;
        }
        if (!inside)
            continue;
        if (name == "END" && Upper(raw_value) == "VCARD") {
            inside = false;
            PropertyList properties = card.Properties();
            if (!properties.empty())
                result.contacts.push_back(std::move(properties));
            continue;
        }
        bool quoted_printable = false, latin1 = false;
        for (const auto& p : parameters) {
            const std::string upper = Upper(p);
            quoted_printable |= upper == "QUOTED-PRINTABLE" || upper == "ENCODING=QUOTED-PRINTABLE";
            latin1 |= upper == "CHARSET=ISO-8859-1" || upper == "CHARSET=LATIN1";
        }
        // Bytes are restored before the character set is applied, since one UTF-8 character may
        // span several codes: "=C3=BC" is a single "ü". Any character set other than the Latin-1
        // names above is read as UTF-8.
        const WString value = ToText(quoted_printable ? DecodeQuotedPrintable(raw_value) : raw_value, latin1);
        if (name == "N") {
            const auto parts = Components(value);
            // N lists the last name first; parts after the second are ignored.
            card.last = parts[0];
            card.first = parts.size() > 1 ? parts[1] : WString();
        } else if (name == "FN") {
            card.file_as = Components(value)[0];
        } else if (name == "ORG") {
            // Only the company itself is kept; units after the first ';' are passed over.
            card.company = Components(value)[0];
        } else if (name == "TEL") {
            AddTelephone(card, parameters, Components(value)[0]);
        }
    }
    if (inside)
        result.error = "the last card has no END:VCARD";
    return result;
}

}  // namespace vsd
