// A device library for the loader tests. Its entry point reports to the test program, which exports
// TestLibraryEvent and decides what the entry point answers.
#include "platform/core/types.h"

extern "C" BOOL TestLibraryEvent(HINSTANCE instance, DWORD reason);

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    return TestLibraryEvent(instance, reason);
}

extern "C" int TestLibraryAnswer() {
    return 42;
}
