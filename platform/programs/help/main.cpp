// The help viewer, installed as \Windows\peghelp.exe: `peghelp.exe \Windows\VSD.htm#using` shows that page's
// section (platform/programs/help/help_viewer.h).
#include <string>

#include "platform/core/text.h"
#include "platform/fs/modules.h"
#include "platform/programs/help/help_viewer.h"

int main(int argc, char** argv) {
    // The command line as the program was given it: its arguments, split at blanks, joined again.
    std::string command_line;
    for (int i = 1; i < argc; ++i)
        command_line += (i > 1 ? " " : "") + std::string(argv[i]);
    const vsd::WString text = vsd::FromUtf8(command_line);
    if (HWND running = FindWindowW(vsd::programs::kHelpViewerClass, nullptr)) {
        vsd::WString copy = text.substr(0, 2 * MAX_PATH - 1);
        COPYDATASTRUCT data{1, static_cast<DWORD>((copy.size() + 1) * sizeof(WCHAR)), copy.data()};
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000,
                                &answer) != 0 &&
            answer != 0)
            return 0;
    }
    const auto instance = reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr));
    if (!vsd::programs::HelpViewer::Register(instance) ||
        vsd::programs::HelpViewer::Create(instance, vsd::ParseHelpCommandLine(text)) == nullptr)
        return 1;
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
