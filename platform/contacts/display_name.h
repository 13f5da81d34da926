// The name the contact store shows for a contact.
#pragma once

#include "platform/core/text.h"

namespace vsd {

// First name, a blank and last name when the first name starts with a Latin-1, Cyrillic or Thai letter
// (the blank only when both are there); otherwise last name directly followed by first name. Without either,
// the company name; without that, the file-as name.
WString ContactDisplayName(WStringView first, WStringView last, WStringView company, WStringView file_as);

// The file-as name a new contact gets when none is given: "Last, First", the one of them that is there, or
// else the company name.
WString DefaultFileAs(WStringView first, WStringView last, WStringView company);

}  // namespace vsd
