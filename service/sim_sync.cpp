// The SIM phonebook: read from the card on a background thread (through the SIM Manager, or the CDMA card
// driver "RIM1:" on a RUIM device), or taken from the SIM contacts of the contact store; merged into the SIM
// list, whose voice tags go with the entries that leave the card.
#include <algorithm>
#include <cstring>

#include "common/contact_store.h"
#include "common/mutex_lock.h"
#include "platform/cell/rim_driver.h"
#include "platform/fs/files.h"
#include "platform/fs/stream_device.h"
#include "platform/fs/system.h"
#include "service/sync_service.h"

namespace vsd {
namespace {

constexpr size_t kSimNameMax = 128;
// Keeps the byte count below bit 10 of an entry's flags, where the seen marks begin. Numbers are
// held with their terminator at two bytes a character, so ten digits take 22 bytes.
constexpr size_t kNumberMaxBytes = 1023;
constexpr uint32_t kSimCategory = 11;
constexpr DWORD kReaderJoinMs = 10000;
constexpr DWORD kPauseAfterTurnMs = 15000;
constexpr DWORD kPauseWhenOnMs = 10000;
constexpr int kMostPasses = 3;

// The phonebook mutex the handset's own SIM software shares with the service.
constexpr const WCHAR* kSimPhonebookMutex = u"Quendar SIM Phonebook";

// Handsets whose SIM reads stop once as many entries as are in use have been read (OEM text prefixes).
constexpr const WCHAR* kStopReadAtUsedCountModels[] = {u"QUENDAR FASTSIM", u"QUENDAR VP-2", u"HALVO S1",
                                                       u"HALVO S2",        u"MARLET 100",   u"MARLET 200"};

constexpr uint16_t kSimMarks = VSDDB_SEEN_MASK;

}  // namespace

// Ready means that the Status value has bit 1 clear; a value that cannot be read counts as ready
// too.
bool SyncService::SimReady() {
    DWORD status = 0;
    return RegistryGetDWORD(HKEY_LOCAL_MACHINE, u"System\\State\\Phone", u"Status", &status) != S_OK ||
           (status & 2) == 0;
}

// --- records
// --------------------------------------------------------------------------------------------------

void SyncService::UpdateSimRecord(int32_t id, const WCHAR* name, const WCHAR* number, size_t number_bytes,
                                  bool available, bool schedule) {
    {
        // Merges one entry by its id: an unknown id is appended, a known one is changed in place.
        // Either way the entry is marked as seen, which keeps it through the removal step of
        // OnSimEvent or SyncSimContacts.
        SectionLock lock(list_lock_);
        const size_t n = std::min(number_bytes, kNumberMaxBytes);
        const bool has_number = number != nullptr && number_bytes >= 1;
        const int index = sim_records_.FindById(id);
        if (index < 0) {
            VSDDBObject record{};
            record.id = id;
            record.flags = static_cast<uint16_t>(VSDDB_FLAG_SEEN | VSDDB_FLAG_SIMSOURCE |
                                                 (available ? 0 : VSDDB_FLAG_UNAVAILABLE));
            RecordList::SetName(record, name, TextLength(name), kSimNameMax);
            if (has_number)
                RecordList::SetData(record, reinterpret_cast<const BYTE*>(number), n);
            // Append takes over the name and data only when it succeeds; after a failure they
            // still belong to this local record and must be freed here.
            if (!sim_records_.Append(record))
                RecordList::Free(record);
        } else {
            VSDDBObject& record = sim_records_[index];
            // Drops the marks of an earlier pass but keeps the other bits, among them the data
            // length that the comparison below needs.
            uint16_t flags =
                static_cast<uint16_t>((record.flags & ~kSimMarks) | VSDDB_FLAG_SEEN | VSDDB_FLAG_SIMSOURCE);
            flags = static_cast<uint16_t>(available ? flags & ~VSDDB_FLAG_UNAVAILABLE
                                                    : flags | VSDDB_FLAG_UNAVAILABLE);
            record.flags = flags;
            if (record.name == nullptr || !SameText(record.name, name))
                RecordList::SetName(record, name, TextLength(name), kSimNameMax);
            // The length is compared first, so memcmp runs only over stored data of exactly n
            // bytes; an unchanged number is not copied again.
            const size_t old_size = record.flags & VSDDB_DATALEN_MASK;
            if (!has_number) {
                RecordList::SetData(record, nullptr, 0);
            } else if (old_size != n || record.data == nullptr || std::memcmp(record.data, number, n) != 0) {
                RecordList::SetData(record, reinterpret_cast<const BYTE*>(number), n);
            }
        }
    }
    // Callers that merge many entries pass false and arrange one save at the end.
    if (schedule)
        RestartTimer(TIMER_SAVE_SIM, kSaveDelayMs);
}

// Removes the entry at index, or the one with the given id when index is -1. The tag can be kept,
// which OnSimEvent does while a read is incomplete.
void SyncService::RemoveSimRecord(int index, int32_t id, bool schedule, bool delete_tag) {
    int32_t tag_id = id;
    bool removed = false;
    {
        SectionLock lock(list_lock_);
        // The id is taken from the list before RemoveAt, since callers that pass an index give 0
        // as id and the tag is stored under the entry's own id.
        if (index == -1)
            index = sim_records_.FindById(id);
        else if (index >= 0 && index < sim_records_.count())
            tag_id = sim_records_[index].id;
        if (index >= 0 && index < sim_records_.count()) {
            sim_records_.RemoveAt(index);
            removed = true;
        }
    }
    if (removed && schedule)
        RestartTimer(TIMER_SAVE_SIM, kSaveDelayMs);
    // Runs after list_lock_ is released. Without an engine the entry is still gone from the list
    // and only the tag deletion is skipped.
    if (delete_tag && engine_.EnsureEngine())
        engine_.DeleteStoredTag(static_cast<uint32_t>(tag_id), kSimCategory);
}

void SyncService::WriteSimList() {
    // Sorting reorders the live list, so an index taken before this call may stand for another
    // entry after it. One lock covers both steps so that the saved count and order belong
    // together.
    SectionLock lock(list_lock_);
    sim_records_.SortByName();
    VSDDB_SaveDBObjectFile(database_.get(), VSDDB_KIND_SIM, sim_records_.count(), sim_records_.data());
}

// --- set-up and access -------------------------------------------------------------------------------------

void SyncService::SetUpSim() {
    // Picks one of two sources: direct card access, whose events drive the reader thread, or the
    // SIM contacts of the contact store.
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    // Versions 5.0 and 5.1 read the card directly, 5.2 does not; a RUIM device does so on every
    // version.
    direct_access_ = (version.dwMajorVersion == 5 && version.dwMinorVersion < 2) || ruim_;
    sim_ready_ = SimReady();
    sim_list_complete_ = false;
    if (direct_access_ && OpenSimAccess(window_, true)) {
        const WString list = WString(ModuleFolder()) + u"\\VSDSIMInfor.bin";
        DeleteFileW(list.c_str());
        return;  // the first read starts with the card's first event
    }
    // Reached also when direct access was wanted but could not be opened, so the flag has to be
    // cleared.
    direct_access_ = false;
    RegistryNotifyWindow(HKEY_LOCAL_MACHINE, u"System\\State\\Phone", u"Status", window_, MSG_PHONE_STATUS, 0,
                         nullptr, &phone_status_notify_);
    SyncSimContacts();
}

// Only posts, so the lists are changed later by OnSimEvent in the window's thread and the SIM
// Manager's callback does not wait for list_lock_.
void SyncService::SimCallback(DWORD code, const void* data, DWORD size, DWORD parameter) {
    const auto window = reinterpret_cast<HWND>(static_cast<uintptr_t>(parameter));
    const UINT message = Get().sim_message_;
    switch (code) {
        case SIM_NOTIFY_CARD_REMOVED:
        case SIM_NOTIFY_RADIOOFF:
        case SIM_NOTIFY_RADIOON:
            PostMessageW(window, message, code, 0);
            break;
        case SIM_NOTIFY_PBE_STORED:
        case SIM_NOTIFY_PBE_DELETED: {
            SIMPBECHANGE change{};
            if (data == nullptr || size < sizeof change)
                break;
            std::memcpy(&change, data, sizeof change);
            // Changes in other storages are ignored. The cast through int32_t keeps an entry
            // number of 0xFFFFFFFF as -1, which OnSimEvent answers with a full new read.
            if (change.dwStorage == SIM_PBSTORAGE_SIM)
                PostMessageW(window, message, code,
                             static_cast<LPARAM>(static_cast<int32_t>(change.dwEntry)));
            break;
        }
        case SIM_NOTIFY_RADIOPRESENT: {
            DWORD present = 0;
            if (data != nullptr && size >= sizeof present)
                std::memcpy(&present, data, sizeof present);
            PostMessageW(window, message, code, present == 1 ? 1 : 0);
            break;
        }
        default:
            break;
    }
}

bool SyncService::OpenSimAccess(HWND window, bool events) {
    sim_phonebook_mutex_.Create(kSimPhonebookMutex);
    CloseSimAccess();
    // Where both are held, sim_access_lock_ is taken before the phonebook mutex throughout; the
    // opposite order in one place could deadlock with the reader thread.
    SectionLock lock(sim_access_lock_);
    sim_window_ = window;
    const MutexLock call(sim_phonebook_mutex_, INFINITE);
    if (ruim_) {
        card_driver_.Reset(CreateFileW(u"RIM1:", 0, 0, nullptr, 0, 0, nullptr));
        if (card_driver_ && window != nullptr) {
            const auto handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window));
            DWORD returned = 0;
            // The card events that start the reader come through this registration, so the open
            // counts as failed without it.
            if (!DeviceIoControl(card_driver_.get(), IOCTL_RIM_REGISTER_WINDOW, const_cast<DWORD*>(&handle),
                                 sizeof handle, nullptr, 0, &returned, nullptr))
                card_driver_.Reset();
        }
        return static_cast<bool>(card_driver_);
    }
    const auto parameter = static_cast<DWORD>(reinterpret_cast<uintptr_t>(window));
    return SimInitialize(events ? SIM_INIT_SIMCARD_NOTIFICATIONS : SIM_INIT_NONE,
                         events ? &SimCallback : nullptr, parameter, &sim_) == S_OK;
}

void SyncService::CloseSimAccess() {
    SectionLock lock(sim_access_lock_);
    if (sim_ != nullptr) {
        const MutexLock call(sim_phonebook_mutex_, INFINITE);
        SimDeinitialize(sim_);
        sim_ = nullptr;
    }
    card_driver_.Reset();
    {
        // Nests inside sim_access_lock_, so code holding sim_entry_lock_ must not go on to take
        // sim_access_lock_.
        SectionLock entries(sim_entry_lock_);
        sim_entries_.clear();
    }
    // An empty range makes ReadSimEntry refuse every index until PhonebookReady has set it again.
    sim_first_ = sim_count_ = 0;
}

// Besides answering, a successful call sets sim_first_ and sim_count_, which ReadPass and
// ReadSimEntry depend on.
bool SyncService::PhonebookReady() {
    SectionLock lock(sim_access_lock_);
    if (card_driver_) {
        DWORD state = 1, returned = 0;
        int32_t range[2] = {0, 0};
        if (!DeviceIoControl(card_driver_.get(), IOCTL_RIM_READY, nullptr, 0, &state, sizeof state, &returned,
                             nullptr) ||
            state != 0 ||
            !DeviceIoControl(card_driver_.get(), IOCTL_RIM_RANGE, nullptr, 0, range, sizeof range, &returned,
                             nullptr))
            return false;
        sim_first_ = range[0];
        // Both ends count: 1 to 250 gives 250 entries, and 1 to 0 gives none, which is reported as
        // not ready.
        sim_count_ = range[1] - range[0] + 1;
        return sim_count_ > 0;
    }
    if (sim_ == nullptr)
        return false;
    const MutexLock call(sim_phonebook_mutex_, INFINITE);
    DWORD locked = 0;
    if (SimGetPhoneLockedState(sim_, &locked) != S_OK ||
        (locked != SIM_LOCKEDSTATE_UNKNOWN && locked != SIM_LOCKEDSTATE_READY))
        return false;
    BOOL fixed_dialing = FALSE;
    // Only a query that succeeds and reports fixed dialling on blocks the read; a failed query is
    // passed over.
    if (SimGetLockingStatus(sim_, SIM_LOCKFACILITY_SIM_FIXEDIALING, nullptr, &fixed_dialing) == S_OK &&
        fixed_dialing != FALSE)
        return false;
    DWORD used = 0, total = 0;
    if (SimGetPhonebookStatus(sim_, SIM_PBSTORAGE_SIM, &used, &total) != S_OK)
        return false;
    SIMCAPS caps{};
    caps.cbSize = sizeof caps;
    if (SimGetDevCaps(sim_, SIM_CAPSTYPE_PBINDEXRANGE, &caps) != S_OK ||
        caps.dwMinPBIndex >= caps.dwMaxPBIndex)
        return false;
    sim_first_ = static_cast<int32_t>(caps.dwMinPBIndex);
    sim_count_ = static_cast<int32_t>(caps.dwMaxPBIndex - caps.dwMinPBIndex + 1);
    return true;
}

// Reads one card position. The record id counts down from -1 whatever the first index is: with
// sim_first_ 1, index 1 gives -1 and index 5 gives -5, so the ids made here are always negative.
bool SyncService::ReadSimEntry(int32_t index, SimEntry* entry) {
    SectionLock lock(sim_access_lock_);
    if (index >= sim_first_ + sim_count_ || index < sim_first_)
        return false;
    if (card_driver_) {
        RIMENTRY read{};
        DWORD returned = 0;
        if (!DeviceIoControl(card_driver_.get(), IOCTL_RIM_READ_ENTRY, &index, sizeof index, &read,
                             sizeof read, &returned, nullptr))
            return false;
        *entry = SimEntry{index, sim_first_ - index - 1, WString(read.name), WString(read.number)};
        return true;
    }
    if (sim_ == nullptr)
        return false;
    SIMPHONEBOOKENTRY read{};
    read.cbSize = sizeof read;
    {
        // Held for a single entry, so the other software sharing the mutex can get in between two
        // reads.
        const MutexLock call(sim_phonebook_mutex_, INFINITE);
        if (SimReadPhonebookEntry(sim_, SIM_PBSTORAGE_SIM, static_cast<DWORD>(index), &read) < 0)
            return false;
    }
    read.lpszText[std::size(read.lpszText) - 1] = 0;
    read.lpszAddress[std::size(read.lpszAddress) - 1] = 0;
    *entry = SimEntry{index, sim_first_ - index - 1, WString(read.lpszText), WString(read.lpszAddress)};
    return true;
}

bool SyncService::MatchesStopReadModel() {
    WCHAR oem[256] = {};
    if (!SystemParametersInfoW(SPI_GETOEMINFO, sizeof oem, oem, 0))
        return false;
    // The prefixes are in capitals, so a to z are raised before comparing; other characters stay
    // as they are.
    for (WCHAR& c : oem) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<WCHAR>(c - u'a' + u'A');
    }
    const WStringView text(oem);
    for (const WCHAR* prefix : kStopReadAtUsedCountModels) {
        if (text.starts_with(prefix))
            return true;
    }
    return false;
}

// --- the reader thread
// ---------------------------------------------------------------------------------------

bool SyncService::ReadPass() {
    // The driver is not asked how many entries are in use, so one walk over the range counts as
    // complete. RunSimReader tests the stop flag before it uses that result.
    if (card_driver_) {
        {
            SectionLock entries(sim_entry_lock_);
            sim_entries_.clear();  // a new pass reads the card afresh
        }
        for (int32_t x = sim_first_; x < sim_first_ + sim_count_ && !sim_reader_stop_; ++x) {
            SimEntry entry;
            if (ReadSimEntry(x, &entry)) {
                SectionLock entries(sim_entry_lock_);
                sim_entries_.push_back(std::move(entry));
            }
            Sleep(1);
        }
        return true;
    }
    const bool stop_at_used = MatchesStopReadModel();
    DWORD used = 0, total = 0;
    {
        SectionLock lock(sim_access_lock_);
        const MutexLock call(sim_phonebook_mutex_, INFINITE);
        // Without a usable status, every position counts as used; held can then reach used only if
        // each one is read.
        if (sim_ == nullptr || SimGetPhonebookStatus(sim_, SIM_PBSTORAGE_SIM, &used, &total) != S_OK ||
            total < static_cast<DWORD>(sim_count_))
            used = total = static_cast<DWORD>(sim_count_);
    }
    {
        SectionLock entries(sim_entry_lock_);
        sim_entries_.clear();
    }
    for (int32_t x = sim_first_; x < sim_first_ + sim_count_ && !sim_reader_stop_; ++x) {
        SimEntry entry;
        if (ReadSimEntry(x, &entry)) {
            size_t held = 0;
            {
                SectionLock entries(sim_entry_lock_);
                sim_entries_.push_back(std::move(entry));
                held = sim_entries_.size();
            }
            // With 3 entries in use at indexes 1, 4 and 9, the message goes out after index 9,
            // long before a walk to 250 ends. The value 0 marks the list as provisional, so tags
            // of missing entries stay.
            if (held == used) {
                PostMessageW(window_, sim_message_, kSimReadDone, 0);
                if (stop_at_used)
                    break;
            }
        }
        Sleep(1);
    }
    // Asked again because entries may be stored or deleted while the pass runs. A different number
    // makes the pass incomplete, and RunSimReader then decides about another.
    DWORD used_now = 0;
    {
        SectionLock lock(sim_access_lock_);
        const MutexLock call(sim_phonebook_mutex_, INFINITE);
        if (sim_ == nullptr || SimGetPhonebookStatus(sim_, SIM_PBSTORAGE_SIM, &used_now, &total) != S_OK)
            return false;
    }
    SectionLock entries(sim_entry_lock_);
    return sim_entries_.size() == used_now;
}

DWORD SyncService::SimReaderThread(LPVOID self) {
    static_cast<SyncService*>(self)->RunSimReader();
    return 0;
}

void SyncService::RunSimReader() {
    int passes = 0;
    while (!sim_reader_stop_) {
        DWORD pause = kPauseAfterTurnMs;
        DWORD power = 0;
        // A failed power query counts as on. While the device is not on, the card is left alone
        // and the wait is 15 seconds instead of 10.
        if (GetSystemPowerState(nullptr, 0, &power) != ERROR_SUCCESS || (power & POWER_STATE_ON) != 0) {
            if (!SimReady())
                break;
            // A phonebook that is not ready uses up no pass; the loop waits and asks again,
            // without a limit.
            if (PhonebookReady()) {
                const bool complete = ReadPass();
                if (sim_reader_stop_)
                    break;
                if (complete) {
                    // The value 1 lets OnSimEvent delete the tags of entries that have gone;
                    // sim_list_complete_ then keeps the next radio event from starting another
                    // reader.
                    PostMessageW(window_, sim_message_, kSimReadDone, 1);
                    sim_list_complete_ = true;
                    break;
                }
                // After the third incomplete pass the result is merged as final, but
                // sim_list_complete_ stays false, so a later radio event can read the card again.
                if (++passes >= kMostPasses) {
                    PostMessageW(window_, sim_message_, kSimReadDone, 1);
                    break;
                }
                PostMessageW(window_, sim_message_, kSimReadDone, 0);
            }
            pause = kPauseWhenOnMs;
        }
        // Sleeping in steps of a second lets the thread notice the stop flag well within the 10
        // seconds that JoinSimReader waits.
        for (DWORD waited = 0; waited < pause && !sim_reader_stop_; waited += 1000)
            Sleep(1000);
    }
    PostMessageW(window_, MSG_SIM_READER_DONE, 0, 0);
}

void SyncService::StartSimReader() {
    // A held handle means a reader is running or not yet joined, and stop_ bars a new one during
    // shutdown.
    if (sim_reader_ || stop_)
        return;
    // Must be cleared before the thread exists, or its loop would end at once after an earlier
    // stop.
    sim_reader_stop_ = false;
    sim_reader_.Reset(CreateThread(nullptr, 0, &SimReaderThread, this, 0, nullptr));
    if (sim_reader_)
        SetThreadPriority(sim_reader_.get(), THREAD_PRIORITY_BELOW_NORMAL);
}

void SyncService::StopSimReader() {
    if (!sim_reader_)
        return;
    sim_reader_stop_ = true;
    JoinSimReader();
}

void SyncService::JoinSimReader() {
    if (!sim_reader_)
        return;
    // On a timeout the handle is kept, so StartSimReader refuses a second reader beside the first.
    if (WaitForSingleObject(sim_reader_.get(), kReaderJoinMs) == WAIT_OBJECT_0)
        sim_reader_.Reset();
}

// --- events
// --------------------------------------------------------------------------------------------------

void SyncService::OnSimEvent(WPARAM event, LPARAM value) {
    switch (event) {
        case kSimReadDone: {
            const bool complete = value != 0;
            {
                SectionLock lock(list_lock_);
                // With every mark cleared, the entries read from the card get theirs again, and
                // those left unmarked are the ones to remove.
                sim_records_.ClearSeenMarks();
            }
            {
                // UpdateSimRecord takes list_lock_ while sim_entry_lock_ is held, so the order is
                // entries first, then list.
                SectionLock entries(sim_entry_lock_);
                for (const SimEntry& entry : sim_entries_)
                    UpdateSimRecord(entry.record_id, entry.name.c_str(), entry.number.c_str(),
                                    (entry.number.size() + 1) * sizeof(WCHAR), true, false);
            }
            // Runs from the end because RemoveAt moves later entries down; going forward would
            // skip the entry after each removed one.
            for (int i = sim_records_.count() - 1; i >= 0; --i) {
                bool gone = false;
                {
                    SectionLock lock(list_lock_);
                    gone = i < sim_records_.count() && (sim_records_[i].flags & kSimMarks) == 0;
                }
                // A provisional read may lack entries that come later, so their tags are kept and
                // only a final read deletes them.
                if (gone)
                    RemoveSimRecord(i, 0, false, complete);
            }
            if (complete) {
                WriteSimList();
                PurgeOrphanTags(true);
            } else {
                RestartTimer(TIMER_SAVE_SIM, kSaveDelayMs);
            }
            break;
        }
        case kSimCardRemoved:
        case kSimRadioOff:
            // The records stay in the list; resetting sim_list_complete_ makes the next radio-on
            // event read the card again.
            StopSimReader();
            sim_list_complete_ = false;
            break;
        case kSimRadioPresent:
            if (value != 1) {
                StopSimReader();
                sim_list_complete_ = false;
                break;
            }
            [[fallthrough]];
        case kSimRadioOn:
            if (!sim_list_complete_)
                StartSimReader();
            break;
        case kSimEntryStored: {
            // No single entry is named, so the whole card is read anew; the old reader must be
            // joined first, or StartSimReader does nothing.
            if (static_cast<int32_t>(value) == -1) {
                StopSimReader();
                StartSimReader();
                break;
            }
            SimEntry entry;
            if (!ReadSimEntry(static_cast<int32_t>(value), &entry))
                break;
            {
                SectionLock entries(sim_entry_lock_);
                auto it = std::find_if(sim_entries_.begin(), sim_entries_.end(),
                                       [&](const SimEntry& e) { return e.index == entry.index; });
                if (it != sim_entries_.end())
                    *it = entry;
                else
                    sim_entries_.push_back(entry);
            }
            UpdateSimRecord(entry.record_id, entry.name.c_str(), entry.number.c_str(),
                            (entry.number.size() + 1) * sizeof(WCHAR), true, true);
            break;
        }
        case kSimEntryDeleted: {
            int32_t record_id = 0;
            bool found = false;
            {
                SectionLock entries(sim_entry_lock_);
                // The event names a card index, while the list goes by record id; the held entry
                // gives the id, and an index not held is ignored.
                auto it = std::find_if(sim_entries_.begin(), sim_entries_.end(), [&](const SimEntry& e) {
                    return e.index == static_cast<int32_t>(value);
                });
                if (it != sim_entries_.end()) {
                    record_id = it->record_id;
                    found = true;
                    sim_entries_.erase(it);
                }
            }
            if (found)
                RemoveSimRecord(-1, record_id, true, true);
            break;
        }
        default:
            break;
    }
}

// --- the contact store's SIM contacts
// ---------------------------------------------------------------------------

void SyncService::SyncSimContacts() {
    // Loads the saved list, marks it unseen and unavailable, lets the contact store mark what it
    // still has, then removes the rest along with their tags.
    int32_t count = 0;
    VSDDBObject* objects = nullptr;
    bool any = false;
    {
        SectionLock lock(list_lock_);
        if (VSDDB_GetAllObject(database_.get(), VSDDB_KIND_SIM, &count, &objects, TRUE, TRUE) == VSDDB_OK) {
            // Copies first, because the database's own array is freed on the next line.
            sim_records_.CopyFrom(objects, count);
            VSDDB_FreeAllObject(database_.get(), VSDDB_KIND_SIM);
        }
        any = !sim_records_.empty();
        for (int i = 0; i < sim_records_.count(); ++i)
            sim_records_[i].flags =
                static_cast<uint16_t>((sim_records_[i].flags & ~kSimMarks) | VSDDB_FLAG_UNAVAILABLE);
    }
    if (any)
        WriteSimList();
    const bool read =
        ScanContactsDatabase([&](DWORD item, const WCHAR* name, const WCHAR* number, bool is_sim) {
            if (is_sim)
                UpdateSimRecord(static_cast<int32_t>(item), name, number,
                                (TextLength(number) + 1) * sizeof(WCHAR), false, false);
        });
    if (!read) {
        // Nothing could be read: no record can be told to have gone.
        SectionLock lock(list_lock_);
        for (int i = 0; i < sim_records_.count(); ++i)
            sim_records_[i].flags |= VSDDB_FLAG_SEEN;
    }
    // Read once, so every record and the purge below go by the same answer.
    const bool ready = SimReady();
    for (int i = sim_records_.count() - 1; i >= 0; --i) {
        bool gone = false;
        {
            SectionLock lock(list_lock_);
            VSDDBObject& record = sim_records_[i];
            record.flags = static_cast<uint16_t>(ready ? record.flags & ~VSDDB_FLAG_UNAVAILABLE
                                                       : record.flags | VSDDB_FLAG_UNAVAILABLE);
            gone = (record.flags & kSimMarks) == 0;
        }
        if (gone)
            RemoveSimRecord(i, 0, false, true);
    }
    if (stop_)
        return;
    WriteSimList();
    if (ready)
        PurgeOrphanTags(true);
}

void SyncService::OnPhoneStatus() {
    const bool ready = SimReady();
    // The notification can come without a change of readiness; the list is rewritten only when
    // readiness differs from the last known state.
    if (ready == sim_ready_)
        return;
    sim_ready_ = ready;
    {
        SectionLock lock(list_lock_);
        for (int i = 0; i < sim_records_.count(); ++i) {
            VSDDBObject& record = sim_records_[i];
            // Entries without the SIM source bit keep their availability.
            if ((record.flags & VSDDB_FLAG_SIMSOURCE) == 0)
                continue;
            record.flags = static_cast<uint16_t>(ready ? record.flags & ~VSDDB_FLAG_UNAVAILABLE
                                                       : record.flags | VSDDB_FLAG_UNAVAILABLE);
        }
    }
    WriteSimList();
    if (ready)
        PurgeOrphanTags(true);
}

}  // namespace vsd
