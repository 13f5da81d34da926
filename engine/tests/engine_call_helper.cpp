// A second program of the device for the engine's tests: creates the engine through COM and calls one
// method, printing its HRESULT.
//   engine_call_helper delete ID CATEGORY   deletes one tag
//   engine_call_helper recognize            initializes the engine and listens, holding the engine meanwhile
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/com_ptr.h"
#include "contracts/engine_interface.h"

namespace vsd::engine {
namespace {

HRESULT Call(IVoiceTagEngine* engine, char** argv) {
    if (std::strcmp(argv[1], "delete") == 0) {
        TagRequest request{16, kTagRequestByIdAndCategory, static_cast<std::uint32_t>(std::atoi(argv[2])),
                           static_cast<std::uint32_t>(std::atoi(argv[3]))};
        return engine->Delete(1, &request);
    }
    if (const HRESULT result = engine->Initialize(0); FAILED(result))
        return result;
    const std::uint32_t kind = 1;
    TagRequest heard{16, kTagRequestByIdAndCategory, 0, 0};
    return engine->Recognize(&kind, &heard);
}

}  // namespace
}  // namespace vsd::engine

using namespace vsd::engine;

int main(int argc, char** argv) {
    const bool known = (argc == 4 && std::strcmp(argv[1], "delete") == 0) ||
                       (argc == 2 && std::strcmp(argv[1], "recognize") == 0);
    if (!known) {
        std::fprintf(stderr, "usage: engine_call_helper delete ID CATEGORY | recognize\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    vsd::ComPtr<IVoiceTagEngine> engine;
    HRESULT result = CoCreateInstance(CLSID_VoiceTagEngine, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IVoiceTagEngine, engine.PutVoid());
    if (SUCCEEDED(result)) {
        result = Call(engine.get(), argv);
        // Said before the release, which waits for the engine as long as another program holds it.
        std::printf("0x%08X\n", static_cast<unsigned>(result));
        std::fflush(stdout);
        engine.Reset();
    } else {
        std::printf("0x%08X\n", static_cast<unsigned>(result));
    }
    CoUninitialize();
    return 0;
}
