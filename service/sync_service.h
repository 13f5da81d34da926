// The sync service: one thread of its own that owns the hidden window "Quendar Brindle". Every event (start,
// timers, contact store and shell notifications, SIM events, requests of the other programs) arrives as a
// window message and is handled on that thread. SyncService holds the service's shared state; its handlers
// live with their subject: the frame here and in sync_service.cpp, contacts in contact_sync.cpp, the SIM
// phonebook in sim_sync.cpp, programs and shortcuts in program_list.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/contact_store.h"
#include "common/engine_client.h"
#include "common/named_mutex.h"
#include "common/unique_handle.h"
#include "contracts/tag_database.h"
#include "platform/cell/simmgr.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/shell/regext.h"
#include "platform/shell/shell.h"
#include "platform/sync/sync.h"
#include "platform/window/window.h"
#include "service/record_list.h"

namespace vsd {

// Window messages of the service's own window (besides those of contracts/suite_names.h).
inline constexpr UINT MSG_PHONE_STATUS = WM_USER + 50;
inline constexpr UINT MSG_SIM_READER_DONE = WM_USER + 70;  // the SimReader thread has finished
inline constexpr UINT MSG_CONTACT_CREATED = 0x8100;
inline constexpr UINT MSG_CONTACT_DELETED = 0x8101;  // also the shell's WM_FILECHANGEINFO
inline constexpr UINT MSG_CONTACT_CHANGED = 0x8102;
inline constexpr UINT MSG_CONTACT_CREATED_DESKTOP = 0x8105;
inline constexpr UINT MSG_CONTACT_DELETED_DESKTOP = 0x8106;
inline constexpr UINT MSG_CONTACT_CHANGED_DESKTOP = 0x8107;

// One-shot timers.
inline constexpr UINT_PTR TIMER_SAVE_SIM = 1000;
inline constexpr UINT_PTR TIMER_SAVE_CONTACTS = 1001;
inline constexpr UINT_PTR TIMER_RESCAN_PROGRAMS = 1002;
inline constexpr UINT_PTR TIMER_JOIN_SIM_READER = 1003;
inline constexpr UINT_PTR TIMER_INITIALIZE = 1005;

inline constexpr DWORD kSaveDelayMs = 1000;
inline constexpr DWORD kRescanDelayMs = 2000;

// SimMgrMessage wParam values.
inline constexpr WPARAM kSimReadDone = 3;  // lParam: the pass was complete
inline constexpr WPARAM kSimCardRemoved = 256;
inline constexpr WPARAM kSimEntryStored = 260;
inline constexpr WPARAM kSimEntryDeleted = 261;
inline constexpr WPARAM kSimRadioOff = 263;
inline constexpr WPARAM kSimRadioOn = 264;
inline constexpr WPARAM kSimRadioPresent = 265;

enum class ContactEvent { kCreated, kChanged, kDeleted };

// One entry read from the card.
struct SimEntry {
    int32_t index;
    int32_t record_id;
    WString name;
    WString number;
};

// Enters a critical section for a scope.
class SectionLock {
  public:
    explicit SectionLock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~SectionLock() { LeaveCriticalSection(&section_); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

  private:
    CRITICAL_SECTION& section_;
};

class SyncService {
  public:
    static SyncService& Get();

    // --- the frame (sync_service.cpp) ---
    void SetInstance(HINSTANCE instance) { instance_ = instance; }
    HINSTANCE instance() const { return instance_; }
    std::atomic<bool>& stop() { return stop_; }
    HWND window() const { return window_; }
    void ForgetWindow() { window_ = nullptr; }
    UINT sim_message() const { return sim_message_; }
    // Creates the hidden window; false when another copy owns the class or it cannot be made.
    bool CreateServiceWindow();
    static LRESULT WindowProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);

    // --- contacts (contact_sync.cpp) ---
    void OnContactEvent(DWORD item, ContactEvent event);
    void UpdateContactRecord(int32_t id, const WCHAR* name, bool schedule);
    void RemoveContactRecord(int32_t id);
    void WriteContactList();
    void SyncContactList();
    void PurgeOrphanTags(bool check_sim);
    // The engine's stored tags as {category, id}; none without an engine.
    std::vector<std::pair<uint32_t, uint32_t>> StoredTags();
    // Reads every record of the contacts database (yielding 10 ms after each 100, stopping with the service);
    // false when the database cannot be opened.
    bool ScanContactsDatabase(const std::function<void(DWORD item, const WCHAR* name, const WCHAR* sim_number,
                                                       bool is_sim)>& record);

    // --- the SIM phonebook (sim_sync.cpp) ---
    void SetUpSim();
    void OnSimEvent(WPARAM event, LPARAM value);
    void OnPhoneStatus();
    void UpdateSimRecord(int32_t id, const WCHAR* name, const WCHAR* number, size_t number_bytes,
                         bool available, bool schedule);
    void RemoveSimRecord(int index, int32_t id, bool schedule, bool delete_tag);
    void WriteSimList();
    void SyncSimContacts();
    void StopSimReader();
    void CloseSimAccess();
    void JoinSimReader();

    // --- programs and shortcuts (program_list.cpp) ---
    void ScanPrograms();
    void WriteProgramList();
    void EnsureDialerShortcut();
    void InstallHelpPage();
    void OnStartMenuChange(LPARAM notify);

  private:
    SyncService();

    // The window's handlers.
    void OnCreate(HWND window);
    void OnDestroy();
    void OnActivate(WPARAM wparam, LPARAM lparam);
    void OnTimer(UINT_PTR id);
    void OnStartNow();
    void Initialize();
    void WriteControlPanelSettings();
    void RestartTimer(UINT_PTR id, DWORD ms);
    const WCHAR* ModuleFolder();
    void LocalizedName(WCHAR* text, DWORD capacity);

    // SIM side.
    bool SimReady();
    bool OpenSimAccess(HWND window, bool events);
    bool PhonebookReady();
    bool ReadSimEntry(int32_t index, SimEntry* entry);
    bool ReadPass();
    bool MatchesStopReadModel();
    void StartSimReader();
    static DWORD SimReaderThread(LPVOID self);
    void RunSimReader();
    static void SimCallback(DWORD code, const void* data, DWORD size, DWORD parameter);
    int32_t LowestFreeProgramId() const;

    HINSTANCE instance_ = nullptr;
    std::atomic<bool> stop_{false};
    HWND window_ = nullptr;
    SHACTIVATEINFO activate_info_{};
    UINT sim_message_ = 0;
    WCHAR module_folder_[MAX_PATH] = {};

    UniqueTagDatabase database_;
    ContactStore contacts_;
    EngineClient engine_{true};

    CRITICAL_SECTION list_lock_;
    RecordList sim_records_;
    RecordList program_records_;
    RecordList contact_records_;

    bool support_sim_ = true;
    bool ruim_ = false;
    bool direct_access_ = false;

    // The SIM access state (guarded by sim_access_lock_) and the entries read (sim_entry_lock_).
    CRITICAL_SECTION sim_entry_lock_;
    CRITICAL_SECTION sim_access_lock_;
    std::vector<SimEntry> sim_entries_;
    HSIM sim_ = nullptr;
    UniqueFileHandle card_driver_;
    int32_t sim_first_ = 0;
    int32_t sim_count_ = 0;
    HWND sim_window_ = nullptr;
    // Shared with the handset's own SIM software and held (MutexLock) for every SIM Manager call; one left by
    // a holder that died is taken over and given back after the call like any other.
    NamedMutex sim_phonebook_mutex_;
    UniqueHandle sim_reader_;
    std::atomic<bool> sim_reader_stop_{false};
    std::atomic<bool> sim_list_complete_{false};
    bool sim_ready_ = true;
    HREGNOTIFY phone_status_notify_ = nullptr;
};

}  // namespace vsd
