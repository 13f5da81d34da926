// The device's SIM card: ROOT/sim/card, one text file that the SIM Manager, the CDMA card driver and the
// device tool share.
//
//   present 1          the card is in the phone
//   locked 0           the card waits for its PIN
//   fixed_dialing 0    fixed dialing is enabled
//   radio 1            the radio is on
//   first 1            the phonebook's index range
//   last 250
//   read_delay_ms 0    how long each phonebook read takes (device milliseconds), as slow cards do
//   entry INDEX<TAB>NUMBER<TAB>NAME   (UTF-8), one per stored entry
//
// A missing file is a present, unlocked, empty card of indexes 1 to 250. Writers replace the file in one
// rename under ROOT/sim/card.lock, so a reader always sees a whole card, and keep the phone's no-SIM bit
// (kPhoneStatusNoSim of platform/cell/phone.h) in step with `present`.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/core/text.h"
#include "platform/core/types.h"

namespace vsd {

struct SimCardEntry {
    WString number;
    WString name;
    bool operator==(const SimCardEntry&) const = default;
};

struct SimCard {
    bool present = true;
    bool locked = false;
    bool fixed_dialing = false;
    bool radio = true;
    int first = 1;
    int last = 250;
    DWORD read_delay_ms = 0;
    std::map<int, SimCardEntry> entries;  // by index

    // The card can be read: present, radio on, unlocked.
    bool Readable() const { return present && radio && !locked; }
};

// Entries longer than these are cut when stored.
inline constexpr size_t kSimNumberMax = 255;
inline constexpr size_t kSimNameMax = 255;

SimCard LoadSimCard();
// Applies `change` to the current card under the card's lock and stores the result, the phone's no-SIM bit
// first; false with a message in `error` when the card cannot be written.
bool UpdateSimCard(const std::function<void(SimCard&)>& change, std::string* error = nullptr);

// What changed between two states of the card, as the SIM Manager reports it.
struct SimCardEvent {
    enum Kind { kCardRemoved, kCardInserted, kRadioOff, kRadioOn, kEntryStored, kEntryDeleted } kind;
    int index = 0;  // for entries
};
std::vector<SimCardEvent> DiffSimCards(const SimCard& before, const SimCard& after);

// Calls `listener` on a thread of the device with the events of every change of the card (by any process).
// Returns an id for UnwatchSimCard, which waits for a call in progress to finish.
int WatchSimCard(std::function<void(const std::vector<SimCardEvent>&)> listener);
void UnwatchSimCard(int id);

}  // namespace vsd
