// One of the programs of the stress test: until it is killed, calls in turn the engine (initialize, delete a
// tag that does not exist), the tag database (load the application list, check it is whole, save it again)
// and the contacts (connect, count, disconnect). After each call it prints "OP MICROSECONDS RESULT", RESULT 0
// when the call answered as it must: the engine never busy, the list never short.
//   engine_stress_peer RECORDS
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "common/contact_store.h"
#include "common/unique_handle.h"
#include "contracts/engine_interface.h"
#include "contracts/tag_database.h"
#include "platform/com/com.h"

namespace vsd::engine {
namespace {

int EngineCall() {
    vsd::ComPtr<IVoiceTagEngine> engine;
    if (FAILED(CoCreateInstance(CLSID_VoiceTagEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IVoiceTagEngine,
                                engine.PutVoid())))
        return 1;
    const HRESULT initialized = engine->Initialize(0);
    TagRequest request{16, kTagRequestByIdAndCategory, 9999, 9999};
    const HRESULT deleted = SUCCEEDED(initialized) ? engine->Delete(1, &request) : initialized;
    engine.Reset();
    if (initialized == VTE_E_BUSY || deleted == VTE_E_BUSY)
        return 2;
    return SUCCEEDED(initialized) ? 0 : 7;
}

int TagListCall(int records, std::vector<VSDDBObject>& list) {
    const UniqueTagDatabase db(VSDDB_Init(u"\\Windows"));
    if (!db)
        return 1;
    int32_t count = 0;
    VSDDBObject* objects = nullptr;
    int result =
        VSDDB_GetAllObject(db.get(), VSDDB_KIND_APP, &count, &objects, TRUE, FALSE) == VSDDB_OK ? 0 : 3;
    if (result == 0 && count != records)
        result = 4;
    for (int32_t i = 0; result == 0 && i < count; ++i) {
        if (objects[i].id != i + 1)
            result = 5;
    }
    VSDDB_FreeAllObject(db.get(), VSDDB_KIND_APP);
    // Every program saves the whole list: whatever is killed when, no record may go missing.
    VSDDB_SaveDBObjectFile(db.get(), VSDDB_KIND_APP, records, list.data());
    return result;
}

int ContactsCall() {
    vsd::ContactStore store;
    if (!store.Open(nullptr, false))
        return 6;
    store.Close();
    return 0;
}

}  // namespace
}  // namespace vsd::engine

using namespace vsd::engine;

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const int records = std::atoi(argv[1]);
    std::u16string name = u"Stress";
    std::vector<VSDDBObject> list;
    for (int i = 0; i < records; ++i)
        list.push_back(VSDDBObject{i + 1, static_cast<uint8_t>(name.size()), 0, 0, name.data(), nullptr});
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const char* names[] = {"engine", "tags", "contacts"};
    for (unsigned turn = static_cast<unsigned>(::getpid());; ++turn) {
        const auto start = std::chrono::steady_clock::now();
        const int op = static_cast<int>(turn % 3);
        const int result = op == 0 ? EngineCall() : op == 1 ? TagListCall(records, list) : ContactsCall();
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%s %lld %d\n", names[op], static_cast<long long>(took.count()), result);
        std::fflush(stdout);
    }
}
