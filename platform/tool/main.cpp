/*
 * Builds one command line out of several command groups, parses it and hands the outcome back as
 * the process's exit status. Each Add function hangs its subcommands and their callbacks on the
 * same app, and the parse itself runs the chosen callback, so they must be added before it.
 * Callbacks return nothing; the phone, power and registry ones report failure through
 * g_exit_status, which main reads once the parse is over. The device is checked between parsing
 * and that callback. Error codes become text through one shared table.
 */
#include <CLI/CLI.hpp>

#include "platform/device/device_setup.h"
#include "platform/tool/commands.h"

namespace vsd::tool {

// Starts at 0, so a command that writes nothing here counts as a success. The phone commands set 1
// for a failed request and 2 for a number that cannot be dialled.
int g_exit_status = 0;

// A listed code gets its own words, any other keeps "failed", and the number is appended to both.
// ERROR_DISK_FULL gives "disk full (error 112)", and an unlisted 9999 gives "failed (error 9999)".
std::string DescribeError(DWORD error) {
    static constexpr struct {
        DWORD code;
        const char* text;
    } kTexts[] = {
        {ERROR_SUCCESS, "no error"},
        {ERROR_INVALID_FUNCTION, "not supported by this object"},
        {ERROR_FILE_NOT_FOUND, "file not found"},
        {ERROR_PATH_NOT_FOUND, "path not found"},
        {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
        {ERROR_ACCESS_DENIED, "access denied (read-only, a folder, or not allowed)"},
        {ERROR_INVALID_HANDLE, "invalid handle, or a name taken by another kind of object"},
        {ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
        {ERROR_BAD_FORMAT, "bad format"},
        {ERROR_INVALID_DATA, "invalid data"},
        {ERROR_OUTOFMEMORY, "out of memory, or a table of the device is full"},
        {ERROR_NO_MORE_FILES, "no more files"},
        {ERROR_WRITE_FAULT, "cannot write to the device"},
        {ERROR_READ_FAULT, "cannot read from the device"},
        {ERROR_SHARING_VIOLATION, "in use by another handle"},
        {ERROR_HANDLE_EOF, "end of file"},
        {ERROR_NOT_SUPPORTED, "not supported"},
        {ERROR_FILE_EXISTS, "already exists"},
        {ERROR_INVALID_PARAMETER, "invalid parameter"},
        {ERROR_BROKEN_PIPE, "the other side has gone"},
        {ERROR_DISK_FULL, "disk full"},
        {ERROR_INSUFFICIENT_BUFFER, "buffer too small"},
        {ERROR_INVALID_NAME, "invalid name"},
        {ERROR_MOD_NOT_FOUND, "library not found, or a library it needs is missing"},
        {ERROR_PROC_NOT_FOUND, "the library lacks a function it must export"},
        {ERROR_NEGATIVE_SEEK, "position before the start of the file"},
        {ERROR_DIR_NOT_EMPTY, "folder not empty"},
        {ERROR_BAD_PATHNAME, "bad path"},
        {ERROR_ALREADY_EXISTS, "already exists"},
        {ERROR_BAD_EXE_FORMAT, "not a program or library of this device (bad format; rebuild it?)"},
        {ERROR_FILENAME_EXCED_RANGE, "path too long"},
        {ERROR_MORE_DATA, "more data than the buffer holds"},
        {ERROR_NO_MORE_ITEMS, "no more items"},
        {ERROR_DIRECTORY, "not a folder"},
        {ERROR_NOT_OWNER, "not the owner of the mutex"},
        {ERROR_BADDB, "the registry file is damaged"},
        {ERROR_BADKEY, "the registry key is damaged"},
        {ERROR_CANTOPEN, "the registry file cannot be opened"},
        {ERROR_CANTREAD, "the registry cannot be read"},
        {ERROR_CANTWRITE, "the registry cannot be written (read-only?)"},
        {ERROR_KEY_DELETED, "the registry key was deleted"},
        {ERROR_SERVICE_NOT_ACTIVE, "the service is not running"},
        {ERROR_DLL_INIT_FAILED, "the library refused to start"},
        {ERROR_DEVICE_NOT_CONNECTED, "no connection to the device's window server"},
        {ERROR_NOT_FOUND, "not found"},
        {ERROR_INVALID_WINDOW_HANDLE, "no such window"},
        {ERROR_CLASS_ALREADY_EXISTS, "window class already registered"},
        {ERROR_CLASS_DOES_NOT_EXIST, "no such window class"},
        {ERROR_TIMEOUT, "timed out"},
    };
    const char* text = "failed";
    // The scan does not stop at a match, so if a code were listed twice the later text would win;
    // keep each code to one row.
    for (const auto& entry : kTexts) {
        if (entry.code == error)
            text = entry.text;
    }
    return std::string(text) + " (error " + std::to_string(error) + ")";
}

}  // namespace vsd::tool

int main(int argc, char** argv) {
    CLI::App app{
        "vsd-device: create a device, install the suite and drive it as a person drives a phone.\n"
        "The device is the directory named by VSD_DEVICE."};
    app.require_subcommand(1);
    vsd::tool::AddDeviceCommands(app);
    vsd::tool::AddAudioCommands(app);
    vsd::tool::AddRegistryCommands(app);
    vsd::tool::AddWindowCommands(app);
    vsd::tool::AddScreenCommands(app);
    vsd::tool::AddInstallCommands(app);
    vsd::tool::AddContactsCommands(app);
    vsd::tool::AddSimCommands(app);
    vsd::tool::AddServiceCommands(app);
    vsd::tool::AddPhoneCommands(app);
    vsd::tool::AddCardCommands(app);
    vsd::tool::AddPowerCommands(app);
    // Every command but create works on an existing device: on a missing or mistyped one it says so and
    // creates nothing (no stub folders that a later create would refuse).
    app.parse_complete_callback([&app] {
        // CLI11 runs this after the arguments are parsed and before the chosen command's callback,
        // so a refusal here means that the command does nothing. The throw is caught inside
        // CLI11_PARSE, and main then returns 1 without reading g_exit_status.
        const auto used = app.get_subcommands();
        if (!used.empty() && used.front()->get_name() != "create" && !vsd::RequireDevice())
            throw CLI::RuntimeError(1);
    });
    CLI11_PARSE(app, argc, argv);
    return vsd::tool::g_exit_status;
}
