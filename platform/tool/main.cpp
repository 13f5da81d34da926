#include <CLI/CLI.hpp>

#include "platform/tool/commands.h"

namespace vsd::tool {

int g_exit_status = 0;

std::string DescribeError(DWORD error) {
    const char* text = "failed";
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            text = "file not found";
            break;
        case ERROR_PATH_NOT_FOUND:
            text = "path not found";
            break;
        case ERROR_ACCESS_DENIED:
            text = "access denied";
            break;
        case ERROR_SHARING_VIOLATION:
            text = "in use by another handle";
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            text = "already exists";
            break;
        case ERROR_DIR_NOT_EMPTY:
            text = "folder not empty";
            break;
        case ERROR_INVALID_NAME:
            text = "invalid name";
            break;
        case ERROR_BAD_PATHNAME:
            text = "bad path";
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            text = "path too long";
            break;
        case ERROR_DISK_FULL:
            text = "disk full";
            break;
        default:
            break;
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
    vsd::tool::AddInstallCommands(app);
    vsd::tool::AddContactsCommands(app);
    CLI11_PARSE(app, argc, argv);
    return vsd::tool::g_exit_status;
}
