// Reading contacts from vCard files (versions 2.1 and 3.0): N (last;first), FN (file-as name), ORG (company)
// and TEL with its types: HOME, WORK (a second one of either goes to Home2 / Work2), CELL, CAR, X-RADIO,
// X-ASSISTANT, X-COMPANY; a TEL without a type fills Home, then Home2. Values may be quoted-printable and in
// UTF-8 or ISO-8859-1. Other properties are passed over; a card without any name or number is left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/contacts/contact_database.h"

namespace vsd {

struct VCardResult {
    std::vector<PropertyList> contacts;
    std::string error;  // empty when the text was read; cards before a broken one are kept
};

VCardResult ParseVCards(std::string_view text);

}  // namespace vsd
