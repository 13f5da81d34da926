// The service host of the device (the phone's services.exe) and what programs ask of it.
//
// A service is a device library registered under HKLM\Services\<name>: "Dll" (REG_SZ, a name in \Windows or
// a device path), "Prefix" (three letters, REG_SZ), "Index" (REG_DWORD, default 0), "Order" (REG_DWORD,
// lower first at boot, default 0), "Keep" (REG_DWORD, default 1) and "Context" (REG_DWORD, given to
// xxx_Init). The host, \Windows\services.exe, loads every registered service at boot and calls xxx_Init;
// xxx_Deinit runs when the service is stopped. Each service runs in a process of its own that the host
// starts and watches, so a service that crashes (in xxx_Init or later) ends only its own process: the host
// records the failure and stays up. A killed host takes its services with it.
//
// Run-time state lives in ROOT/run/services/: NAME.lock (held by the running service), NAME.state (one line:
// "running PID STATUS" with the word IOCTL_SERVICE_STATUS answered after xxx_Init, or "failed TEXT").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "platform/core/types.h"

inline constexpr DWORD IOCTL_SERVICE_STATUS = 0x0104003C;

// Asks the host to start the service registered under `name`, or failing that the one whose prefix it is
// ("SDM"), starting the host when it does not run.
// A handle for DeregisterService on success, also when the service already runs; null with the last error
// set: ERROR_SERVICE_DOES_NOT_EXIST for a name that is not registered, ERROR_DLL_INIT_FAILED when its
// xxx_Init failed or crashed, ERROR_TIMEOUT when the host did not answer.
HANDLE ActivateService(LPCWSTR name, DWORD reserved);
// Stops the service of a handle from ActivateService (xxx_Deinit) and closes the handle.
BOOL DeregisterService(HANDLE service);

namespace vsd {

inline constexpr WCHAR kServicesKey[] = u"Services";
inline constexpr WCHAR kServiceHostClass[] = u"ServiceHostWindow";
inline constexpr WCHAR kServiceHostProgram[] = u"\\Windows\\services.exe";

struct ServiceRegistration {
    WString name;
    WString dll;
    WString prefix;
    DWORD index = 0;
    DWORD order = 0;
    DWORD keep = 1;
    DWORD context = 0;
};

// Every service registered in the device, by order and then name.
std::vector<ServiceRegistration> ListRegisteredServices();
// By registry name, else by prefix.
std::optional<ServiceRegistration> FindRegisteredService(WStringView name);
// Writes the registration (the installer's part).
bool RegisterService(const ServiceRegistration& service);

struct ServiceState {
    enum Kind { kStopped, kRunning, kFailed } kind = kStopped;
    long pid = 0;
    DWORD status = 0;    // what IOCTL_SERVICE_STATUS answered
    std::string detail;  // why it failed
};
ServiceState ReadServiceState(WStringView name);

// Whether the host of this device runs; starts it (as a process of its own) and waits for it when asked.
bool ServiceHostRunning();
bool StartServiceHost();
// Stops a running service through the host; false with the last error set.
bool StopService(WStringView name);
// Stops every service and then the host (the phone switched off).
bool ShutDownServiceHost();

}  // namespace vsd
