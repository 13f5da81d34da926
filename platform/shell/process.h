// Starting programs of the device. A program is an installed host executable under a device path
// ("\Windows\Quillon.exe"); it runs in the same device and knows its own device path (GetModuleFileNameW).
#pragma once

#include "platform/core/handles.h"
#include "platform/core/types.h"

struct PROCESS_INFORMATION {
    HANDLE hProcess;  // signalled when the process ends; GetExitCodeProcess gives its code
    HANDLE hThread;   // the primary thread: a second handle to the same process
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts the program at the device path `application` with `command_line` as its arguments (split at blanks,
// double quotes group); a bare name that is not in the root is looked for in \Windows. ERROR_FILE_NOT_FOUND
// for a missing program, ERROR_BAD_EXE_FORMAT for a file that is not a program. The other parameters are
// accepted and ignored, as on the phone.
BOOL CreateProcessW(LPCWSTR application, LPCWSTR command_line, LPVOID process_attributes,
                    LPVOID thread_attributes, BOOL inherit_handles, DWORD creation_flags, LPVOID environment,
                    LPCWSTR current_directory, LPVOID startup_info,
                    LPPROCESS_INFORMATION process_information);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
BOOL TerminateProcess(HANDLE process, UINT exit_code);
