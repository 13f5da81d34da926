// The media player of the device, \Windows\wmplayer.exe: wmplayer [FILE]. It lists the audio files of
// \My Documents, opens FILE (a device path) or the first of them, and plays FILE when one is named. A second
// start brings the running player to the front and ends.
#include <cstdio>

#include "platform/core/text.h"
#include "platform/media/player_window.h"

int main(int argc, char** argv) {
    if (HWND running = FindWindowW(vsd::media::kPlayerWindowName, nullptr); running != nullptr) {
        SetForegroundWindow(running);
        return 0;
    }
    const vsd::WString file = argc > 1 ? vsd::FromUtf8(argv[1]) : vsd::WString();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fprintf(stderr, "wmplayer: COM is not available\n");
        return 1;
    }
    int status = 0;
    {
        vsd::media::PlayerWindow player(u"\\My Documents", file, !file.empty());
        if (!player.Create()) {
            std::fprintf(stderr, "wmplayer: cannot create the player's window\n");
            status = 1;
        } else {
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    CoUninitialize();
    return status;
}
