// contacts list / add / change / delete / sim / import: the device's contacts as a person edits them. Every
// change reaches the windows that listen to the contact store, as a change on the device or, with --desktop,
// as one made by a desktop synchronisation.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/contacts/contact_database.h"
#include "platform/contacts/display_name.h"
#include "platform/contacts/vcard.h"
#include "platform/core/text.h"
#include "platform/device/device_setup.h"
#include "platform/tool/commands.h"

namespace vsd::tool {
namespace {

namespace prop = contact_property;

// 16 << 20 is 16777216 bytes. Import compares the size of the file with this before it parses
// anything.
constexpr std::size_t kMaxVCardBytes = 16 << 20;

// The fields a person types, with their option names.
constexpr struct {
    // The position in this table ties things together: entry i takes its typed value from
    // Options::fields[i]. List also prints the fields in this order, whatever their order in the
    // record.
    const char* option;
    const char* label;
    CEPROPID id;
} kFields[] = {
    {"--first", "first", prop::kFirstName},
    {"--last", "last", prop::kLastName},
    {"--company", "company", prop::kCompany},
    {"--file-as", "file-as", prop::kFileAs},
    {"--home", "home", prop::kHome},
    {"--mobile", "mobile", prop::kMobile},
    {"--work", "work", prop::kWork},
    {"--home2", "home2", prop::kHome2},
    {"--work2", "work2", prop::kWork2},
    {"--car", "car", prop::kCar},
    {"--radio", "radio", prop::kRadio},
    {"--assistant", "assistant", prop::kAssistant},
    {"--company-number", "company-number", prop::kCompanyNumber},
};

// What the command line typed, shared by all the contacts subcommands. Exactly one of them runs,
// so they can bind the same members without disturbing each other.
struct Options {
    // One slot for each entry of kFields. A slot without a value means that the option was not
    // typed, which differs from one that holds an empty text: TypedFields skips the first and
    // passes on the second.
    std::vector<std::optional<std::string>> fields =
        std::vector<std::optional<std::string>>(std::size(kFields));
    std::string id;
    std::string file;
    int sim_index = 1;
    bool sim_off = false;
    bool no_identifier = false;
    bool desktop = false;
};

// The one Options object of the process. It has to outlive AddContactsCommands, because CLI11
// writes into it during parsing and the callbacks read it after that.
Options& TheOptions() {
    static Options options;
    return options;
}

ChangeSource Source() {
    return TheOptions().desktop ? ChangeSource::kDesktop : ChangeSource::kDevice;
}

// "0x80000005", "2147483653" or the short form "5".
std::optional<CEOID> ParseId(const std::string& text) {
    try {
        std::size_t used = 0;
        // Base 0 lets the prefix decide: 0x is hexadecimal, a leading 0 octal, anything else
        // decimal, so "010" means 8.
        const unsigned long long value = std::stoull(text, &used, 0);
        // stoull stops quietly at the first character it cannot use, so "5x" gives 5 with used ==
        // 1 and is refused by the length. Zero is refused as well, since Add takes an identifier
        // of 0 for a failure.
        if (used != text.size() || value > 0xFFFFFFFFull || value == 0)
            return std::nullopt;
        // Setting the bit turns the short form into the full one, 5 into 0x80000005, and leaves a
        // full identifier unchanged.
        return static_cast<CEOID>(value) | kItemIdBit;
    } catch (const std::exception&) {
        // stoull throws when there is no number at all or when it does not fit; both count as no
        // identifier.
        return std::nullopt;
    }
}

// Prints the reason itself when the store does not open, so callers just return 1 on null.
std::unique_ptr<ContactDatabase> OpenContacts() {
    std::string error;
    auto db = ContactDatabase::Open(true, &error);
    if (!db)
        std::cerr << "vsd-device: " << error << '\n';
    return db;
}

// Eight digits with leading zeros, in a form that ParseId reads back. With the prefix and the
// closing zero that takes 11 of the 16 bytes.
std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Prints one line for each record it can read. A record that gives nothing is skipped, and the
// failure is looked at after the loop, so the readable contacts still appear before the status
// becomes 1.
int List() {
    auto db = OpenContacts();
    if (!db)
        return 1;
    for (const CEOID id : db->RecordIds()) {
        const auto record = db->Read(id);
        if (!record)
            continue;
        std::string line = Hex(id);
        bool identified = false;
        DWORD sim_entry = 0, sim_kind = 0;
        for (const auto& field : kFields) {
            // Goes through the whole record for each field, so a property that occurs twice is
            // printed twice.
            for (const auto& value : *record) {
                if (value.id == field.id)
                    line += std::string("  ") + field.label + "=\"" + ToUtf8(value.text) + "\"";
            }
        }
        for (const auto& value : *record) {
            identified |= value.id == prop::kIdentifier;
            if (value.id == prop::kSimEntry)
                sim_entry = value.number;
            if (value.id == prop::kSimKind)
                sim_kind = value.number;
        }
        // Either mark is enough: an entry number other than 0, or the kind 2 that the sim command
        // writes. A record with just the kind prints "SIM 0".
        if (sim_entry || sim_kind == 2)
            line += "  SIM " + std::to_string(sim_entry);
        if (!identified)
            line += "  (no identifier)";
        std::cout << line << '\n';
    }
    if (!db->last_failure().empty()) {
        std::cerr << "vsd-device: " << db->last_failure() << '\n';
        return 1;
    }
    return 0;
}

// Keeps empty texts in the list. The change command hands them to Change, where an empty value
// stands for removing the field, while Add drops them first.
PropertyList TypedFields() {
    PropertyList list;
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        if (TheOptions().fields[i])
            list.push_back({kFields[i].id, 0, FromUtf8(*TheOptions().fields[i])});
    }
    return list;
}

int Add() {
    auto db = OpenContacts();
    if (!db)
        return 1;
    PropertyList list = TypedFields();
    // Must come before the check for an empty list: `contacts add --first ""` would otherwise
    // count as a contact with a name.
    std::erase_if(list, [](const PropertyValue& v) { return v.text.empty(); });
    if (list.empty()) {
        std::cerr << "vsd-device: a contact needs a name or a number\n";
        return 1;
    }
    // Gives an empty text for a field that was not typed, so DefaultFileAs can be called with any
    // of its three parts absent.
    const auto typed = [&](CEPROPID id) {
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const PropertyValue& v) { return v.id == id; });
        return found == list.end() ? WString() : found->text;
    };
    // A typed file-as name wins. Otherwise one is built from first name, last name and company;
    // with just a phone number typed that can come out empty, and then no such property is added.
    if (typed(prop::kFileAs).empty()) {
        if (WString file_as =
                DefaultFileAs(typed(prop::kFirstName), typed(prop::kLastName), typed(prop::kCompany));
            !file_as.empty())
            list.push_back({prop::kFileAs, 0, std::move(file_as)});
    }
    const CEOID id = db->Add(list, !TheOptions().no_identifier, Source());
    // An identifier of 0 means that nothing was added, and the reason is in last_failure().
    if (!id) {
        std::cerr << "vsd-device: " << db->last_failure() << '\n';
        return 1;
    }
    std::cout << Hex(id) << '\n';
    return 0;
}

// Runs a change of one contact named by its identifier.
template <class F>
int WithContact(F&& change) {
    // The identifier is checked before the store is opened, so a mistyped one never reaches it.
    // The change gets the open database and the full identifier and returns false on failure, with
    // the reason left in last_failure().
    const auto id = ParseId(TheOptions().id);
    if (!id) {
        std::cerr << "vsd-device: not a contact identifier: " << TheOptions().id << '\n';
        return 1;
    }
    auto db = OpenContacts();
    if (!db)
        return 1;
    if (!change(*db, *id)) {
        std::cerr << "vsd-device: " << Hex(*id) << ": " << db->last_failure() << '\n';
        return 1;
    }
    return 0;
}

// Reads and parses the whole file before it opens the store, so an unreadable, oversized or
// malformed file leaves the contacts untouched.
int Import() {
    std::ifstream file(TheOptions().file, std::ios::binary);
    if (!file) {
        std::cerr << "vsd-device: cannot read " << TheOptions().file << '\n';
        return 1;
    }
    // One byte more than allowed, to tell a full file from one that is too large: 16777216 bytes
    // pass, while a longer file fills all 16777217 and is refused.
    std::string text(kMaxVCardBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer puts the stream into a failed state, which is normal here;
    // gcount says how much really came.
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxVCardBytes) {
        std::cerr << "vsd-device: " << TheOptions().file << " is larger than 16 MB\n";
        return 1;
    }
    const VCardResult cards = ParseVCards(text);
    if (!cards.error.empty()) {
        std::cerr << "vsd-device: " << TheOptions().file << ": " << cards.error << "; nothing imported\n";
        return 1;
    }
    if (cards.contacts.empty()) {
        std::cerr << "vsd-device: " << TheOptions().file
                  << ": no card with a name or a number (BEGIN:VCARD ... END:VCARD); nothing imported\n";
        return 1;
    }
    auto db = OpenContacts();
    if (!db)
        return 1;
    // All cards or none: a failure or a kill part of the way imports nothing.
    const std::size_t imported = db->AddAll(cards.contacts, true, Source()).size();
    if (imported == 0) {
        std::cerr << "vsd-device: " << db->last_failure() << "; nothing imported\n";
        return 1;
    }
    std::cout << "imported " << imported << " contact" << (imported == 1 ? "" : "s") << '\n';
    return 0;
}

// Used by both add and change. The options write to the same slots, in the order of kFields.
void AddFieldOptions(CLI::App* command) {
    for (std::size_t i = 0; i < std::size(kFields); ++i)
        command->add_option(kFields[i].option, TheOptions().fields[i]);
}

}  // namespace

void AddContactsCommands(CLI::App& app) {
    auto* contacts = app.add_subcommand("contacts", "list and edit the device's contacts");
    // Exactly one subcommand must be named, so one callback runs and sets the exit status.
    contacts->require_subcommand(1);
    Options& options = TheOptions();

    contacts->add_subcommand("list", "list the contacts with their identifiers")->callback([] {
        g_exit_status = List();
    });

    auto* add = contacts->add_subcommand("add", "add a contact; prints its identifier");
    AddFieldOptions(add);
    add->add_flag("--no-identifier", options.no_identifier, "leave out the identifier property (for tests)");
    add->add_flag("--desktop", options.desktop, "report it as a change by desktop synchronisation");
    add->callback([] { g_exit_status = Add(); });

    auto* change =
        contacts->add_subcommand("change", "change fields of a contact; an empty value removes one");
    change->add_option("ID", options.id, "identifier: 0x80000005 or 5")->required();
    AddFieldOptions(change);
    change->add_flag("--desktop", options.desktop, "report it as a change by desktop synchronisation");
    // Fields that were not typed are missing from the list given to Change; the empty braces are
    // the list of properties to remove, which the sim command uses with --off.
    change->callback([] {
        g_exit_status = WithContact(
            [](ContactDatabase& db, CEOID id) { return db.Change(id, TypedFields(), {}, Source()); });
    });

    auto* remove = contacts->add_subcommand("delete", "delete a contact");
    remove->add_option("ID", options.id)->required();
    remove->add_flag("--desktop", options.desktop, "report it as a change by desktop synchronisation");
    remove->callback([] {
        g_exit_status = WithContact([](ContactDatabase& db, CEOID id) { return db.Remove(id, Source()); });
    });

    auto* sim = contacts->add_subcommand("sim", "mark a contact as an entry of the SIM card (or not, --off)");
    sim->add_option("ID", options.id)->required();
    sim->add_option("--index", options.sim_index, "its place in the SIM phonebook")
        ->check(CLI::Range(1, 65535));
    sim->add_flag("--off", options.sim_off, "no longer a SIM contact");
    sim->callback([] {
        // With --off both marks are removed and --index has no effect. Without it both are written
        // together, because List shows a contact as a SIM entry by either of them.
        g_exit_status = WithContact([](ContactDatabase& db, CEOID id) {
            if (TheOptions().sim_off)
                return db.Change(id, {}, {prop::kSimEntry, prop::kSimKind}, Source());
            const PropertyList marks{{prop::kSimEntry, static_cast<DWORD>(TheOptions().sim_index), {}},
                                     {prop::kSimKind, 2, {}}};
            return db.Change(id, marks, {}, Source());
        });
    });

    auto* import = contacts->add_subcommand("import", "add the contacts of a vCard file (.vcf, 2.1 or 3.0)");
    import->add_option("FILE", options.file)->required()->check(CLI::ExistingFile);
    import->add_flag("--desktop", options.desktop, "report them as changes by desktop synchronisation");
    import->callback([] { g_exit_status = Import();
});
}  // namespace vsd::tool

}  // namespace vsd::tool
