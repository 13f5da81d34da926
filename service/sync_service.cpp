/*
 * Runs the service as one hidden window, whose messages carry contact, SIM, phone status and Start
 * menu changes to their handlers. Creating the window reads the settings and sets a timer; when it
 * fires, the database is opened, notifications are registered and the lists are filled. Work that
 * can wait, such as saving a list, goes through one-shot timers that share OnTimer. At the end
 * OnDestroy takes things down in a fixed order: notifications, the SIM reader thread, card access,
 * the saved lists, the database, the engine and at last the records in memory.
 */
#include "service/sync_service.h"

#include "common/device_state.h"
#include "common/text_resource.h"
#include "contracts/suite_names.h"
#include "platform/fs/system.h"
#include "platform/registry/registry.h"
#include "platform/shell/change_notify.h"
#include "service/service_settings.h"

namespace vsd {
namespace {

constexpr UINT kRedrawOnResize = 0x0003;  // CS_VREDRAW | CS_HREDRAW

}  // namespace

SyncService& SyncService::Get() {
    static SyncService* service = new SyncService;  // static storage of the library, kept to its unload
    return *service;
}

SyncService::SyncService() {
    InitializeCriticalSection(&list_lock_);
    InitializeCriticalSection(&sim_entry_lock_);
    InitializeCriticalSection(&sim_access_lock_);
    sim_message_ = RegisterWindowMessageW(u"Quendar SIMMgr");
}

// Filled on first use and kept; instance_ has to be set before that.
const WCHAR* SyncService::ModuleFolder() {
    if (module_folder_[0] == 0)
        GetModuleDirectory(instance_, module_folder_, MAX_PATH);
    return module_folder_;
}

void SyncService::LocalizedName(WCHAR* text, DWORD capacity) {
    TextResourceFile texts;
    WString path = WString(ModuleFolder()) + u"\\Halvo_COM.ini";
    texts.SetPath(path.c_str());
    // If no path was accepted, the file in the Windows folder is tried.
    if (texts.GetPath() == nullptr)
        texts.SetPath(u"\\Windows\\Halvo_COM.ini");
    texts.GetLocalizedValue(u"VoiceSpeedDial", text, capacity);
}

bool SyncService::CreateServiceWindow() {
    // An existing window of this class means the service already runs, so a second start fails
    // here.
    if (FindWindowW(kServiceWindowClass, nullptr) != nullptr)
        return false;
    WNDCLASSW wc{};
    wc.style = kRedrawOnResize;
    wc.lpfnWndProc = &SyncService::WindowProc;
    wc.hInstance = instance_;
    wc.lpszClassName = kServiceWindowClass;
    // A class left registered by an earlier start is accepted and used again.
    if (RegisterClassW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    // OnCreate runs inside this call, through WM_CREATE, so window_ is already set when it
    // returns.
    HWND window = CreateWindowExW(0, kServiceWindowClass, u"", WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance_, nullptr);
    if (window == nullptr)
        return false;
    ShowWindow(window, SW_HIDE);
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

LRESULT SyncService::WindowProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    SyncService& service = Get();
    switch (msg) {
        case WM_CREATE:
            service.OnCreate(window);
            return 0;
        case WM_DESTROY:
            service.OnDestroy();
            return 0;
        case WM_ACTIVATE:
            service.OnActivate(wparam, lparam);
            return 0;
        case WM_SETTINGCHANGE:
            SHHandleWMSettingChange(window, wparam, lparam, &service.activate_info_);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wparam) == 1) {
                PostMessageW(window, WM_DESTROY, 0, 0);
                return 0;
            }
            break;
        case WM_TIMER:
            // Makes each timer one-shot. It is killed before the handler runs, so that a handler
            // which sets the same timer again does not lose it.
            KillTimer(window, wparam);
            service.OnTimer(wparam);
            return 0;
        case WM_CLOSE:
            return 0;  // only WM_COMMAND 1 ends the service
        case MSG_SERVICE_PING:
            // Not 0, which DefWindowProcW would return for an unknown message, so the sender can
            // tell that the service answered.
            return 1;
        case MSG_START_NOW:
            service.OnStartNow();
            return 0;
        case MSG_PHONE_STATUS:
            service.OnPhoneStatus();
            return 0;
        case MSG_SIM_READER_DONE:
            // The reader posts this just before its thread ends; the 10 ms timer lets it finish,
            // so that the join hardly waits.
            service.RestartTimer(TIMER_JOIN_SIM_READER, 10);
            return 0;
        case MSG_CONTACT_CREATED:
        case MSG_CONTACT_CREATED_DESKTOP:
            service.OnContactEvent(static_cast<DWORD>(wparam), ContactEvent::kCreated);
            return 0;
        case MSG_CONTACT_DELETED:
            // Start menu changes come under the same message number and are told apart by wParam 0
            // with a filled lParam.
            if (lparam != 0 && wparam == 0) {
                service.OnStartMenuChange(lparam);
                return 0;
            }
            service.OnContactEvent(static_cast<DWORD>(wparam), ContactEvent::kDeleted);
            return 0;
        case MSG_CONTACT_DELETED_DESKTOP:
            service.OnContactEvent(static_cast<DWORD>(wparam), ContactEvent::kDeleted);
            return 0;
        case MSG_CONTACT_CHANGED:
        case MSG_CONTACT_CHANGED_DESKTOP:
            service.OnContactEvent(static_cast<DWORD>(wparam), ContactEvent::kChanged);
            return 0;
        case 0x83E9:  // the CDMA card driver: card present (wParam not 0) or gone
            if (service.card_driver_)
                service.OnSimEvent(wparam != 0 ? kSimRadioOn : kSimRadioOff, 0);
            return 0;
        case 0x83EA:  // entry stored at index wParam
            if (service.card_driver_)
                service.OnSimEvent(kSimEntryStored, static_cast<LPARAM>(wparam));
            return 0;
        case 0x83EB:  // entry deleted at index wParam
            if (service.card_driver_)
                service.OnSimEvent(kSimEntryDeleted, static_cast<LPARAM>(wparam));
            return 0;
        default:
            // RegisterWindowMessageW gives the number at run time, so it cannot be a case label; 0
            // means the registration failed.
            if (msg == service.sim_message_ && service.sim_message_ != 0) {
                if (service.support_sim_)
                    service.OnSimEvent(wparam, lparam);
                return 0;
            }
            break;
    }
    return DefWindowProcW(window, msg, wparam, lparam);
}

void SyncService::RestartTimer(UINT_PTR id, DWORD ms) {
    // Starting over pushes the work back, so a run of changes ends in one call after the last.
    KillTimer(window_, id);
    SetTimer(window_, id, ms, nullptr);
}

void SyncService::OnActivate(WPARAM wparam, LPARAM lparam) {
    SHHandleWMActivate(window_, wparam, lparam, &activate_info_, 0);
    // The window must stay out of sight, so each activation hides it and puts it last again.
    if (LOWORD(wparam) != WA_INACTIVE) {
        ShowWindow(window_, SW_HIDE);
        SetWindowPos(window_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void SyncService::OnCreate(HWND window) {
    activate_info_ = SHACTIVATEINFO{};
    activate_info_.cbSize = sizeof activate_info_;
    window_ = window;
    support_sim_ = ReadSpeechNumber(u"SupportSIM", 1) != 0;
    const bool show_sim = ReadSpeechNumber(u"ControlContactShowSIM", 1) != 0;
    DWORD ruim = 0;
    ruim_ = RegistryGetDWORD(HKEY_CURRENT_USER, u"ControlPanel\\PhoneExtendFunction\\CDMA", u"FEATURE_RUIM",
                             &ruim) == S_OK &&
            ruim == 1;
    if (support_sim_ && show_sim && !ruim_)
        RegistrySetDWORD(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"ShowSIM", SimReady() ? 1 : 0);
    WriteControlPanelSettings();
    // The service thread waited before it made the window: the delay it leaves is 0.
    SetTimer(window_, TIMER_INITIALIZE, static_cast<UINT>(InitialisationDelay()), nullptr);
}

// The control panel applet's small settings file: where the settings program is and what it is called.
void SyncService::WriteControlPanelSettings() {
    TextResourceFile file;
    const WString texts = WString(ModuleFolder()) + u"\\Halvo_COM.ini";
    file.SetPath(texts.c_str());
    WCHAR name[MAX_PATH] = {};
    file.GetLocalizedValue(u"VoiceSpeedDial", name, MAX_PATH);
    WCHAR windows[MAX_PATH] = {};
    SHGetSpecialFolderPath(nullptr, windows, CSIDL_WINDOWS, FALSE);
    const WString settings = WString(windows) + u"\\Marlet.ini";
    // The same object is pointed at a second file here, so the localized name had to be read
    // before.
    file.SetPath(settings.c_str());
    const WString program = WString(ModuleFolder()) + u"\\KRMSetting.exe";
    file.SetValue(nullptr, u"KRMSetting", program.c_str());
    file.SetValue(nullptr, u"CPL_DisplayName", name);
}

void SyncService::OnStartNow() {
    // Brings a waiting initialisation forward: the timer id is the same, so the longer wait is
    // replaced, not joined by a second one.
    if (!database_)
        RestartTimer(TIMER_INITIALIZE, 10);
}

void SyncService::OnTimer(UINT_PTR id) {
    switch (id) {
        case TIMER_SAVE_SIM:
            WriteSimList();
            break;
        case TIMER_SAVE_CONTACTS:
            WriteContactList();
            break;
        case TIMER_RESCAN_PROGRAMS:
            ScanPrograms();
            break;
        case TIMER_JOIN_SIM_READER:
            JoinSimReader();
            break;
        case TIMER_INITIALIZE:
            Initialize();
            break;
        default:
            break;
    }
}

void SyncService::Initialize() {
    // An open database means that the start was done; a late timer then changes nothing.
    if (database_)
        return;
    if (ReadSpeechNumber(u"CreateVSDShortcutIfNotExist", 1) != 0)
        EnsureDialerShortcut();
    InstallHelpPage();
    // Has to come before SetUpSim, whose SyncSimContacts reads the saved SIM list from it.
    database_.Reset(VSDDB_Init(ModuleFolder()));
    if (contacts_.Open(window_, true))
        contacts_.SetUseFileAsName(true);
    WCHAR start_menu[MAX_PATH] = {};
    SHGetSpecialFolderPath(nullptr, start_menu, CSIDL_STARTMENU, FALSE);
    SHCHANGENOTIFYENTRY entry{0x2B01F, start_menu, TRUE};
    SHChangeNotifyRegister(window_, &entry);
    ScanPrograms();
    PurgeOrphanTags(false);
    if (support_sim_)
        SetUpSim();
    if (ruim_)
        SyncContactList();
}

void SyncService::OnDestroy() {
    // Notifications end first, so that fewer new events are queued while the rest is taken down.
    if (phone_status_notify_ != nullptr) {
        RegistryCloseNotification(phone_status_notify_);
        phone_status_notify_ = nullptr;
    }
    SHChangeNotifyDeregister(window_);
    contacts_.Close();
    // From here StartSimReader refuses, so no reader can begin after the running one is stopped.
    stop_ = true;
    if (support_sim_) {
        // The reader uses the SIM handle, so it is stopped before the access is closed.
        StopSimReader();
        CloseSimAccess();
        WriteSimList();
    }
    WriteProgramList();
    // Closed only after the lists are written, since WriteSimList saves through it.
    database_.Reset();
    engine_.ReleaseEngine();
    {
        SectionLock lock(list_lock_);
        sim_records_.Clear();
        program_records_.Clear();
        contact_records_.Clear();
    }
    PostQuitMessage(0);
}

}  // namespace vsd
