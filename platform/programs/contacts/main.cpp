// poutlook.exe, the phone's Contacts application.
#include "platform/com/com.h"
#include "platform/fs/modules.h"
#include "platform/programs/contacts/contacts_window.h"
#include "platform/programs/message_loop.h"

// The exit status is 1 when COM or the window fails to start, otherwise the loop's result. COM
// stays initialised until the loop ends.
int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    int status = 1;
    if (vsd::programs::ContactsWindow::Create(GetModuleHandleW(nullptr)) != nullptr)
        status = vsd::programs::RunMessageLoop();
    CoUninitialize();
    return status;
}
