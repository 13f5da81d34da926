// Device tool: the SIM card (ROOT/sim/card), changed the way a person changes the card in the phone. Every
// change reaches the SIM Manager and the CDMA card driver of every process as notifications; taking the card
// out or putting it back also sets or clears the phone's no-SIM bit of HKLM\System\State\Phone "Status".
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "platform/cell/sim_card.h"
#include "platform/core/text.h"
#include "platform/device/device_setup.h"
#include "platform/tool/commands.h"

namespace vsd::tool {
namespace {

// Builds the "sim" command group, whose subcommands show or edit the device's SIM card.
// AddSimCommands registers them; after parsing, CLI11 runs the callback of the chosen one, which
// finds its values in the shared SimOptions. The editing callbacks go through Change, which
// requires a device and lets the callback modify the card inside UpdateSimCard, while List only
// loads and prints. In SimOptions, 0 for index, first or last and -1 for delay stand for an option
// that was not given.
struct SimOptions {
    int index = 0;
    int count = 1;
    std::string name;
    std::string number;
    bool has_name = false;
    bool has_number = false;
    int first = 0;
    int last = 0;
    long delay = -1;
};

// Runs one edit of the card. The callback modifies the card and refuses by filling in the problem
// text; UpdateSimCard's own failure arrives in error. Either one gives a line on stderr, the
// callback's text first, and exit status 1.
void Change(const std::function<bool(SimCard&, std::string&)>& change) {
    if (!RequireDevice()) {
        g_exit_status = 1;
        return;
    }
    std::string problem, error;
    if (!UpdateSimCard([&](SimCard& card) { change(card, problem); }, &error) || !problem.empty()) {
        std::cerr << "vsd-device: sim: " << (problem.empty() ? error : problem) << '\n';
        g_exit_status = 1;
    }
}

// Scans upward, so gaps are filled first: with range 1-5 and entries at 1, 2 and 4 it gives 3. A
// full range gives 0, which lies outside the range because config accepts no first index below 1.
int FirstFree(const SimCard& card) {
    for (int index = card.first; index <= card.last; ++index) {
        if (!card.entries.contains(index))
            return index;
    }
    return 0;
}

void List() {
    if (!RequireDevice()) {
        g_exit_status = 1;
        return;
    }
    const SimCard card = LoadSimCard();
    std::printf("card %s, %s, %s%s, indexes %d-%d, %zu entries, read delay %u ms\n",
                card.present ? "present" : "removed", card.radio ? "radio on" : "radio off",
                card.locked ? "locked" : "unlocked", card.fixed_dialing ? ", fixed dialing" : "", card.first,
                card.last, card.entries.size(), static_cast<unsigned>(card.read_delay_ms));
    for (const auto& [index, entry] : card.entries)
        std::printf("%4d  %-20s %s\n", index, ToUtf8(entry.number).c_str(), ToUtf8(entry.name).c_str());
}

}  // namespace

void AddSimCommands(CLI::App& app) {
    auto* sim = app.add_subcommand("sim", "the SIM card: entries, lock, presence, speed");
    sim->require_subcommand(1);
    // The options write into this struct by reference when the command line is parsed, after this
    // function has returned. The callbacks that use it hold a shared pointer, which keeps the
    // fields alive.
    auto options = std::make_shared<SimOptions>();

    auto* add = sim->add_subcommand("add", "store an entry (at the first free index unless --index)");
    add->add_option("--index", options->index, "phonebook index");
    add->add_option("--name", options->name, "the entry's text")->required();
    add->add_option("--number", options->number, "the phone number")->required();
    add->add_option("--count", options->count, "store COUNT entries at free indexes, numbered names");
    add->callback([options] {
        Change([&](SimCard& card, std::string& problem) {
            for (int i = 0; i < options->count; ++i) {
                // Only the first entry goes to --index; later ones search again and so see the
                // entries just stored. On an empty card with range 1-10, --index 5 --count 3
                // stores at 5, 1 and 2.
                const int index = options->index != 0 && i == 0 ? options->index : FirstFree(card);
                // Catches both an explicit index outside the range and the 0 that FirstFree
                // returns for a full one.
                if (index < card.first || index > card.last) {
                    problem =
                        "no free index in " + std::to_string(card.first) + "-" + std::to_string(card.last);
                    return false;
                }
                std::string name = options->name;
                // With --count 3 the name Test becomes Test 1, Test 2 and Test 3; a single entry
                // keeps its name as given.
                if (options->count > 1)
                    name += " " + std::to_string(i + 1);
                // An explicit --index may already be in use; its entry is then replaced.
                card.entries[index] = SimCardEntry{FromUtf8(options->number), FromUtf8(name)};
                std::printf("%d\n", index);
            }
            return true;
        });
    });

    auto* change = sim->add_subcommand("change", "change the entry at an index");
    change->add_option("index", options->index, "phonebook index")->required();
    // Records that --name was given, so that the callback leaves the stored text alone when it was
    // not.
    change->add_option("--name", options->name, "new text")->each([options](const std::string&) {
        options->has_name = true;
    });
    change->add_option("--number", options->number, "new number")->each([options](const std::string&) {
        options->has_number = true;
    });
    change->callback([options] {
        Change([&](SimCard& card, std::string& problem) {
            // Looks the entry up with find, since operator[] would create an empty entry at an
            // unused index.
            const auto found = card.entries.find(options->index);
            if (found == card.entries.end()) {
                problem = "no entry at index " + std::to_string(options->index);
                return false;
            }
            if (options->has_name)
                found->second.name = FromUtf8(options->name);
            if (options->has_number)
                found->second.number = FromUtf8(options->number);
            return true;
        });
    });

    auto* remove_entry = sim->add_subcommand("delete", "delete the entry at an index");
    remove_entry->add_option("index", options->index, "phonebook index")->required();
    remove_entry->callback([options] {
        Change([&](SimCard& card, std::string& problem) {
            if (card.entries.erase(options->index) == 0)
                problem = "no entry at index " + std::to_string(options->index);
            return true;
        });
    });

    sim->add_subcommand("list", "show the card and its entries")->callback(List);

    // Registers a subcommand that sets one field of the card. The callback copies apply, because
    // it runs after this helper's parameters are gone.
    const auto flag = [&](const char* name, const char* help, auto apply) {
        sim->add_subcommand(name, help)->callback([apply] {
            Change([&](SimCard& card, std::string&) {
                apply(card);
                return true;
            });
        });
    };
    flag("lock", "the card asks for its PIN: nothing can be read", [](SimCard& c) { c.locked = true; });
    flag("unlock", "the PIN was entered", [](SimCard& c) { c.locked = false; });
    flag("remove", "take the card out: the phone reports no SIM card", [](SimCard& c) { c.present = false; });
    flag("insert", "put the card back", [](SimCard& c) { c.present = true; });
    flag("radio-off", "switch the radio off", [](SimCard& c) { c.radio = false; });
    flag("radio-on", "switch the radio on", [](SimCard& c) { c.radio = true; });
    flag("fdn-on", "enable fixed dialing", [](SimCard& c) { c.fixed_dialing = true; });
    flag("fdn-off", "disable fixed dialing", [](SimCard& c) { c.fixed_dialing = false; });

    auto* config = sim->add_subcommand("config", "the phonebook's range and the time each read takes");
    config->add_option("--first", options->first, "first phonebook index");
    config->add_option("--last", options->last, "last phonebook index");
    config->add_option("--delay", options->delay, "milliseconds per phonebook read")
        ->check(CLI::Range(0L, 60000L));
    config->callback([options] {
        Change([&](SimCard& card, std::string& problem) {
            // An omitted bound keeps the card's value: on a 1-250 card, --last 100 gives 1-100,
            // while --first 300 gives 300-250 and is refused. The pair is checked before either
            // bound is written.
            const int first = options->first != 0 ? options->first : card.first;
            const int last = options->last != 0 ? options->last : card.last;
            if (first < 1 || last < first || last > 100000) {
                problem = "bad range " + std::to_string(first) + "-" + std::to_string(last);
                return false;
            }
            card.first = first;
            card.last = last;
            // A given delay is within 0-60000 by the option's check, so 0 can be set and only the
            // default -1 skips this.
            if (options->delay >= 0)
                card.read_delay_ms = static_cast<DWORD>(options->delay);
            return true;
        });
    });
}

}  // namespace vsd::tool
