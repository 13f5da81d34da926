/*
 * Launches a program with CreateProcessW and lets both returned handles go, which does not end the
 * new process.
 */
#include "common/start_program.h"

#include "common/unique_handle.h"
#include "platform/shell/process.h"

namespace vsd {

bool StartProgram(LPCWSTR path, LPCWSTR command_line) {
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path, command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process))
        return false;
    const UniqueHandle thread(process.hThread), program(process.hProcess);
    return true;
}

}  // namespace vsd
