/*
 * Keeps the SIM card as a text file and tells listeners how it changes. A writer locks, loads,
 * changes, formats into a temporary file, sets the phone's no-SIM bit and renames the file into
 * place. In a process that watches, one thread wakes on changes of the folder, loads the card
 * again, compares it with the last state it saw and hands the differences to the listeners. Two
 * mutexes guard that watcher, one its data and the other the calls; where both are taken, the call
 * mutex comes first.
 */
#include "platform/cell/sim_card.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/cell/phone.h"
#include "platform/core/device.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;

fs::path SimFolder() {
    return DeviceRoot() / "sim";
}

bool ReadFlag(const std::string& value) {
    return value == "1";
}

// Lines may come in any order, unknown keys are passed over and a key that is absent leaves the
// default of SimCard. When an index occurs twice, the later line wins.
SimCard ParseSimCard(std::istream& in) {
    SimCard card;
    std::string line;
    while (std::getline(in, line)) {
        const auto blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
        try {
            if (key == "present")
                card.present = ReadFlag(value);
            else if (key == "locked")
                card.locked = ReadFlag(value);
            else if (key == "fixed_dialing")
                card.fixed_dialing = ReadFlag(value);
            else if (key == "radio")
                card.radio = ReadFlag(value);
            else if (key == "first")
                card.first = std::stoi(value);
            else if (key == "last")
                card.last = std::stoi(value);
            else if (key == "read_delay_ms")
                card.read_delay_ms = static_cast<DWORD>(std::stoul(value));
            else if (key == "entry") {
                // For index 5, number +123 and name Ann, the tabs are at 1 and 6, so the number is
                // the 4 characters from 2 and the name starts at 7. With fewer than two tabs the
                // line is skipped.
                const auto tab1 = value.find('\t');
                const auto tab2 = tab1 == std::string::npos ? tab1 : value.find('\t', tab1 + 1);
                if (tab2 == std::string::npos)
                    continue;
                card.entries[std::stoi(value.substr(0, tab1))] = SimCardEntry{
                    FromUtf8(value.substr(tab1 + 1, tab2 - tab1 - 1)), FromUtf8(value.substr(tab2 + 1))};
            }
        } catch (const std::exception&) {
            // A damaged line is skipped; the rest of the card stays readable.
        }
    }
    return card;
}

// The cut counts UTF-16 units, before the conversion, so the result can have more bytes than max.
// Tabs separate the fields of an entry and line breaks end it, so inside a text they become
// blanks.
std::string Clean(const WString& text, size_t max) {
    std::string utf8 = ToUtf8(WStringView(text).substr(0, max));
    for (char& c : utf8) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return utf8;
}

std::string FormatSimCard(const SimCard& card) {
    std::ostringstream out;
    out << "present " << card.present << "\nlocked " << card.locked << "\nfixed_dialing "
        << card.fixed_dialing << "\nradio " << card.radio << "\nfirst " << card.first << "\nlast "
        << card.last << "\nread_delay_ms " << card.read_delay_ms << '\n';
    for (const auto& [index, entry] : card.entries)
        out << "entry " << index << '\t' << Clean(entry.number, kSimNumberMax) << '\t'
            << Clean(entry.name, kSimNameMax) << '\n';
    return out.str();
}

// The watchers of this process: one thread on inotify of ROOT/sim.
class CardWatcher {
  public:
    static CardWatcher& Get() {
        // Never deleted, since the detached thread uses it until the process ends.
        static auto* watcher = new CardWatcher;
        return *watcher;
    }

    int Add(std::function<void(const std::vector<SimCardEvent>&)> listener) {
        std::lock_guard guard(lock_);
        if (!started_) {
            started_ = true;
            last_ = LoadSimCard();
            std::thread([this, folder = SimFolder()] { Run(folder); }).detach();
        }
        const int id = next_id_++;
        listeners_[id] = std::move(listener);
        return id;
    }

    void Remove(int id) {
        // Run holds this mutex through its calls and copies the listeners under it, so once Remove
        // returns the listener is not called again. A listener must not remove itself: it would
        // wait for its own call.
        std::lock_guard calling(call_lock_);  // a call in progress ends first
        std::lock_guard guard(lock_);
        listeners_.erase(id);
    }

  private:
    void Run(const fs::path& folder) {
        const int fd = inotify_init1(IN_CLOEXEC);
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The folder is watched and not the file, because each store puts a new file in place of
        // the old.
        if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0)
            return;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            if (read(fd, buffer, sizeof buffer) <= 0 && errno != EINTR)
                return;
            SimCard now = LoadSimCard();
            std::lock_guard calling(call_lock_);
            std::map<int, std::function<void(const std::vector<SimCardEvent>&)>> listeners;
            std::vector<SimCardEvent> events;
            {
                std::lock_guard guard(lock_);
                events = DiffSimCards(last_, now);
                last_ = std::move(now);
                listeners = listeners_;
            }
            // Writes to the lock file and the temporary file wake the thread too; while the card
            // is the same there is nothing to report.
            if (events.empty())
                continue;
            for (auto& [id, listener] : listeners)
                listener(events);
        }
    }

    std::mutex lock_;
    std::mutex call_lock_;
    bool started_ = false;
    SimCard last_;
    int next_id_ = 1;
    std::map<int, std::function<void(const std::vector<SimCardEvent>&)>> listeners_;
};

}  // namespace

SimCard LoadSimCard() {
    std::ifstream in(SimFolder() / "card");
    return in ? ParseSimCard(in) : SimCard{};
}

bool UpdateSimCard(const std::function<void(SimCard&)>& change, std::string* error) {
    const fs::path folder = SimFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The lock has its own file, since the rename replaces the card and a lock on the old file
    // would not hold off a writer opening the new one.
    const int lock = open((folder / "card.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (error)
            *error = "cannot lock " + (folder / "card.lock").string();
        if (lock >= 0)
            close(lock);
        return false;
    }
    SimCard card = LoadSimCard();
    // Runs under the lock, so it must not call UpdateSimCard, which would wait for it.
    change(card);
    const fs::path temp = folder / ("card.new." + std::to_string(getpid()));
    bool ok = false;
    {
        std::ofstream out(temp, std::ios::trunc);
        out << FormatSimCard(card);
        out.flush();
        ok = static_cast<bool>(out);
    }
    // The phone says whether a card is in before the card's listeners hear of it, so that a reader woken by
    // the card finds the phone's state agreeing with the card.
    const bool phone = ok && UpdatePhoneStatus(kPhoneStatusNoSim, PhoneSimBits(card.present));
    ok = phone && std::rename(temp.c_str(), (folder / "card").c_str()) == 0;
    if (!ok) {
        // The stored card is still the old one, so the bit goes back to what that card says.
        UpdatePhoneStatus(kPhoneStatusNoSim, PhoneSimBits(LoadSimCard().present));
        fs::remove(temp, ec);
        if (error)
            *error =
                "cannot write " + (phone ? (folder / "card").string() : std::string("the phone's state"));
    }
    close(lock);
    return ok;
}

std::vector<SimCardEvent> DiffSimCards(const SimCard& before, const SimCard& after) {
    std::vector<SimCardEvent> events;
    // A removed card is reported alone, without a deletion for each of its entries.
    if (before.present && !after.present) {
        events.push_back({SimCardEvent::kCardRemoved});
        return events;
    }
    if (!before.present && after.present)
        events.push_back({SimCardEvent::kCardInserted});
    if (before.radio && !after.radio) {
        events.push_back({SimCardEvent::kRadioOff});
        return events;
    }
    // The radio coming on, or the card unlocked, makes the phonebook readable again.
    if (after.present && ((!before.radio && after.radio) || (before.locked && !after.locked)))
        events.push_back({SimCardEvent::kRadioOn});
    if (!after.present)
        return events;
    // With entries 3 and 5 before, and 3 changed, 5 gone and 7 new after, the events are stored 3,
    // stored 7 and deleted 5.
    for (const auto& [index, entry] : after.entries) {
        const auto old = before.entries.find(index);
        if (old == before.entries.end() || !(old->second == entry))
            events.push_back({SimCardEvent::kEntryStored, index});
    }
    for (const auto& [index, entry] : before.entries) {
        if (!after.entries.contains(index))
            events.push_back({SimCardEvent::kEntryDeleted, index});
    }
    return events;
}

int WatchSimCard(std::function<void(const std::vector<SimCardEvent>&)> listener) {
    return CardWatcher::Get().Add(std::move(listener));
}

void UnwatchSimCard(int id) {
    CardWatcher::Get().Remove(id);
}

}  // namespace vsd
