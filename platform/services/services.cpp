/*
 * Reads and writes service registrations in the registry, and starts, stops and queries services
 * through a separate host process. Requests reach that process as WM_COPYDATA messages to its
 * window, so finding the window is the test for a running host throughout. Status takes another
 * path: it is read from state and lock files in the run directory, without asking the host.
 * ActivateService joins these parts: it finds the registration, makes sure a host is up, sends
 * "start" and returns a handle that carries the service's name. DeregisterService goes from that
 * handle back to a "stop" request.
 */
#include "platform/services/services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/core/device.h"
#include "platform/fs/stream_device.h"
#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "platform/window/window.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;

fs::path ServicesRunDir() {
    return DeviceRunDir() / "services";
}

WString ReadText(HKEY key, LPCWSTR name) {
    WCHAR buffer[MAX_PATH] = {};
    // The size passed leaves out the buffer's last WCHAR, which stays zero, so a value stored
    // without a terminator still ends inside the buffer. A value too long for the rest makes the
    // query fail and reads as empty, like a missing one.
    DWORD type = REG_NONE, size = sizeof buffer - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return WString(buffer);
}

DWORD ReadNumber(HKEY key, LPCWSTR name, DWORD fallback) {
    BYTE buffer[64] = {};
    DWORD type = REG_NONE, size = sizeof buffer - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, buffer, &size) != ERROR_SUCCESS)
        return fallback;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD value = 0;
        std::memcpy(&value, buffer, sizeof value);
        return value;
    }
    // A number stored as text counts too, read as decimal: "12" gives 12. The zeroed last WCHAR of
    // the buffer ends the text here as well. When no digits can be read, strtoul leaves end at the
    // start and the fallback is used.
    if (type == REG_SZ) {
        const std::string text = ToUtf8(reinterpret_cast<const WCHAR*>(buffer));
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str(), &end, 10);
        if (end != text.c_str())
            return static_cast<DWORD>(value);
    }
    return fallback;
}

std::optional<ServiceRegistration> ReadRegistration(HKEY services, const WString& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(services, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    ServiceRegistration service{name,
                                ReadText(key, u"Dll"),
                                ReadText(key, u"Prefix"),
                                ReadNumber(key, u"Index", 0),
                                ReadNumber(key, u"Order", 0),
                                ReadNumber(key, u"Keep", 1),
                                ReadNumber(key, u"Context", 0)};
    RegCloseKey(key);
    // A key without a Dll, or whose Prefix is not exactly three characters, is treated as no
    // registration at all, so callers need not check these two fields again.
    if (service.dll.empty() || service.prefix.size() != 3)
        return std::nullopt;
    return service;
}

HWND FindHost() {
    return FindWindowW(kServiceHostClass, nullptr);
}

// Sends "COMMAND\tNAME" to the host; its answer is a Win32 error code (0 for success).
DWORD AskHost(WStringView command, WStringView name) {
    const HWND host = FindHost();
    if (host == nullptr)
        return ERROR_SERVICE_NOT_ACTIVE;
    WString text = WString(command) + u"\t" + WString(name);
    // The byte count includes the terminator: "stop\tSDM" is 8 characters, so 9 * 2 = 18 bytes are
    // sent. The call below waits for the answer, which keeps text alive for as long as the host
    // reads it.
    COPYDATASTRUCT data{1, static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)), text.data()};
    DWORD_PTR answer = 0;
    // Zero means that no answer came, so answer must not be used then. A timeout after 30 seconds
    // is kept apart from other failures, such as a window that went away; it does not tell whether
    // the host carried out the command.
    if (SendMessageTimeoutW(host, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 30000,
                            &answer) == 0)
        return GetLastError() == ERROR_TIMEOUT ? ERROR_TIMEOUT : ERROR_SERVICE_NOT_ACTIVE;
    return static_cast<DWORD>(answer);
}

// The handle ActivateService gives: its service's name, and the status word the service answered.
class ServiceHandle : public StreamDevice {
  public:
    explicit ServiceHandle(WString name) : name_(std::move(name)) {}
    const WString& name() const { return name_; }

    BOOL IoControl(DWORD code, const void*, DWORD, void* out, DWORD out_size, DWORD* returned) override {
        if (code != IOCTL_SERVICE_STATUS) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        // The handle stores a name and no status, so the files are read again on each query and a
        // service that has stopped since activation is noticed.
        const ServiceState state = ReadServiceState(name_);
        if (state.kind != ServiceState::kRunning) {
            SetLastError(ERROR_SERVICE_NOT_ACTIVE);
            return FALSE;
        }
        // A caller's buffer smaller than a DWORD gets just the bytes that fit, and returned tells
        // how many.
        const DWORD n = std::min<DWORD>(out_size, sizeof state.status);
        if (out != nullptr)
            std::memcpy(out, &state.status, n);
        *returned = out != nullptr ? n : 0;
        return TRUE;
    }

  private:
    WString name_;
};

}  // namespace

std::vector<ServiceRegistration> ListRegisteredServices() {
    std::vector<ServiceRegistration> list;
    HKEY services = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &services) != ERROR_SUCCESS)
        return list;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256] = {};
        DWORD size = 256;
        if (RegEnumKeyExW(services, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (auto service = ReadRegistration(services, name))
            list.push_back(std::move(*service));
    }
    RegCloseKey(services);
    // Stable, so services with the same order keep the sequence in which the registry listed them.
    std::stable_sort(
        list.begin(), list.end(),
        [](const ServiceRegistration& a, const ServiceRegistration& b) { return a.order < b.order; });
    return list;
}

std::optional<ServiceRegistration> FindRegisteredService(WStringView name) {
    HKEY services = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &services) != ERROR_SUCCESS)
        return std::nullopt;
    // The key name is tried first and wins over a prefix. When several services share a prefix,
    // the loop below takes the first in start order, the one with the lowest Order.
    auto service = ReadRegistration(services, WString(name));
    RegCloseKey(services);
    if (service)
        return service;
    // Programs name a service by its prefix too ("SDM").
    for (auto& registered : ListRegisteredServices()) {
        if (EqualsNoCase(registered.prefix, name))
            return registered;
    }
    return std::nullopt;
}

bool RegisterService(const ServiceRegistration& service) {
    const WString path = WString(kServicesKey) + u"\\" + service.name;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const auto text = [&](LPCWSTR name, const WString& value) {
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
    };
    const auto number = [&](LPCWSTR name, DWORD value) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
               ERROR_SUCCESS;
    };
    // The chain stops at the first value that cannot be written; the values before it stay in the
    // key.
    const bool ok = text(u"Dll", service.dll) && text(u"Prefix", service.prefix) &&
                    number(u"Index", service.index) && number(u"Order", service.order) &&
                    number(u"Keep", service.keep) && number(u"Context", service.context);
    RegCloseKey(key);
    return ok;
}

ServiceState ReadServiceState(WStringView name) {
    ServiceState state;
    const std::string base = ToUtf8(name);
    std::ifstream in(ServicesRunDir() / (base + ".state"));
    std::string word;
    if (!(in >> word))
        return state;
    if (word == "failed") {
        state.kind = ServiceState::kFailed;
        std::getline(in >> std::ws, state.detail);
        return state;
    }
    // The pid is read as decimal before std::hex takes effect on the status: "running 1234 1f"
    // gives pid 1234 and status 31. A line that does not parse leaves kind at kStopped.
    if (word != "running" || !(in >> state.pid >> std::hex >> state.status))
        return state;
    // The service holds its lock while it runs; a lock nobody holds is left from a killed host.
    const int lock = open((ServicesRunDir() / (base + ".lock")).c_str(), O_RDONLY | O_CLOEXEC);
    if (lock < 0)
        return ServiceState{};
    // Getting the lock proves that no service holds it, and closing the descriptor gives it up
    // again. A fresh ServiceState is returned so that the stale pid and status from the file do
    // not reach the caller.
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
        close(lock);
        return ServiceState{};
    }
    close(lock);
    state.kind = ServiceState::kRunning;
    return state;
}

bool ServiceHostRunning() {
    return FindHost() != nullptr;
}

// Starting the process is not enough, since AskHost needs the host's window. This polls for it
// every 20 ms for up to 20 seconds, and gives up early when the new process exits.
bool StartServiceHost() {
    if (ServiceHostRunning())
        return true;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(kServiceHostProgram, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &process))
        return false;
    CloseHandle(process.hThread);
    // Host time, whatever pace the device's clock keeps.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ServiceHostRunning()) {
            CloseHandle(process.hProcess);
            return true;
        }
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
            break;  // another host won the start, or this one failed
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    CloseHandle(process.hProcess);
    // Looks once more, because a host started by someone else may have opened its window after the
    // last check in the loop.
    if (ServiceHostRunning())
        return true;
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return false;
}

bool StopService(WStringView name) {
    const DWORD error = AskHost(u"stop", name);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    return true;
}

bool ShutDownServiceHost() {
    if (!ServiceHostRunning())
        return true;
    const DWORD error = AskHost(u"shutdown", u"*");
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    // The answer comes from the host's window, so that window still exists when AskHost returns.
    // Waiting for it to go keeps a following StartServiceHost from taking the closing host for a
    // running one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ServiceHostRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !ServiceHostRunning();
}

}  // namespace vsd

HANDLE ActivateService(LPCWSTR name, DWORD) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto service = vsd::FindRegisteredService(name);
    if (!service) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    if (!vsd::StartServiceHost())
        return nullptr;
    // The registration's name is sent rather than the caller's text, which may have been a prefix.
    // The new handle keeps the same name for later status and stop requests.
    const DWORD error = vsd::AskHost(u"start", service->name);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    return vsd::InsertHandle(std::make_shared<vsd::ServiceHandle>(service->name));
}

// Asks for the stop at once, without counting other handles to the same service. The handle is
// closed even when the stop fails, so it cannot be used for a second try.
BOOL DeregisterService(HANDLE service) {
    const auto handle = vsd::LookupHandleAs<vsd::ServiceHandle>(service);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const bool stopped = vsd::StopService(handle->name());
    // Saved before CloseHandle, which may change the last error.
    const DWORD error = GetLastError();
    CloseHandle(service);
    if (!stopped)
        SetLastError(error);
    return stopped ? TRUE : FALSE;
}
