// vsd-deviced: the device server of one device (the device root comes from --device or VSD_DEVICE).
//
//   vsd-deviced [--device ROOT] [--idle-ms N] [--ready-fd FD] [--detach]
//
// Programs start it on demand with --detach and --ready-fd: it leaves their process group, writes one byte
// to FD ('1' listening, '0' failed) and serves until no program has been connected for the idle time.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/device.h"
#include "platform/window/server/device_server.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: vsd-deviced [--device ROOT] [--idle-ms N] [--ready-fd FD] [--detach]\n");
    return 2;
}

bool ParseNumber(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= 0;
}

// Only the standard streams and the ready pipe stay open: nothing of the program that started us is kept.
void CloseInheritedFiles(int keep) {
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 ? max : 1024); ++fd) {
        if (fd != keep)
            ::close(fd);
    }
}

void RedirectStreams(const std::filesystem::path& run_dir) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, 0);
        if (null != 0)
            ::close(null);
    }
    const int log = ::open((run_dir / "deviced.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
        if (log > 2)
            ::close(log);
    }
}

}  // namespace

int main(int argc, char** argv) {
    vsd::window::DeviceServer::Options options;
    bool detach = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long value = 0;
        if (arg == "--device" && i + 1 < argc) {
            vsd::SetDeviceRootForProcess(argv[++i]);
        } else if (arg == "--idle-ms" && i + 1 < argc && ParseNumber(argv[++i], value)) {
            options.idle_exit = std::chrono::milliseconds(value);
        } else if (arg == "--ready-fd" && i + 1 < argc && ParseNumber(argv[++i], value) && value <= 65535) {
            options.ready_fd = static_cast<int>(value);
        } else if (arg == "--detach") {
            detach = true;
        } else {
            return Usage();
        }
    }
    if (const char* idle = std::getenv("VSD_DEVICED_IDLE_MS"); idle) {
        long value = 0;
        if (ParseNumber(idle, value))
            options.idle_exit = std::chrono::milliseconds(value);
    }
    options.run_dir = vsd::DeviceRunDir();
    std::error_code ec;
    std::filesystem::create_directories(options.run_dir, ec);

    if (detach) {
        // The starter waits for this first process only; the server runs on in the second, in its own
        // session, so it neither becomes the starter's zombie nor dies with the starter's terminal or process
        // group.
        const pid_t child = ::fork();
        if (child < 0)
            return 1;
        if (child > 0)
            return 0;
        ::setsid();
    }
    CloseInheritedFiles(options.ready_fd);
    RedirectStreams(options.run_dir);
    vsd::window::DeviceServer server(options);
    return server.Run();
}
