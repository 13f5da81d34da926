// A second program of the device for the engine's tests: creates the engine through COM and calls one
// method, printing its HRESULT. Usage: engine_call_helper delete ID CATEGORY
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "contracts/engine_interface.h"

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "delete") != 0) {
        std::fprintf(stderr, "usage: engine_call_helper delete ID CATEGORY\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    void* object = nullptr;
    HRESULT result =
        CoCreateInstance(CLSID_VoiceTagEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IVoiceTagEngine, &object);
    if (SUCCEEDED(result)) {
        auto* engine = static_cast<IVoiceTagEngine*>(object);
        TagRequest request{16, kTagRequestByIdAndCategory, static_cast<std::uint32_t>(std::atoi(argv[2])),
                           static_cast<std::uint32_t>(std::atoi(argv[3]))};
        result = engine->Delete(1, &request);
        // Said before the release, which waits for the engine as long as another program holds it.
        std::printf("0x%08X\n", static_cast<unsigned>(result));
        std::fflush(stdout);
        engine->Release();
    } else {
        std::printf("0x%08X\n", static_cast<unsigned>(result));
    }
    CoUninitialize();
    return 0;
}
