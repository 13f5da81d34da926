// The tag database's list files: the first byte picks the kind, the rest is the file.
#include <cstddef>
#include <cstdint>

#include "contracts/tag_database.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vsd::fuzz::Device();
    // An empty input has no byte to pick the kind, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    static constexpr LPCWSTR kFiles[] = {u"\\Windows\\VSDContact.bin", u"\\Windows\\VSDApp.bin",
                                         u"\\Windows\\VSDSIMInfor.bin"};
    static constexpr int kKinds[] = {VSDDB_KIND_CONTACT, VSDDB_KIND_APP, VSDDB_KIND_SIM};
    // A first byte of 7 gives 7 % 3 = 1: the input becomes VSDApp.bin and is asked for as
    // VSDDB_KIND_APP. kFiles and kKinds must keep the same order.
    const int which = data[0] % 3;
    // All three files go first, so a list stored by an earlier input cannot mix with this one.
    for (const LPCWSTR file : kFiles)
        DeleteFileW(file);
    vsd::fuzz::WriteDeviceFile(kFiles[which], data + 1, size - 1);
    VSDDBHandle db = VSDDB_Init(u"\\Windows");
    if (!db)
        return 0;
    for (const int kind : {kKinds[which], static_cast<int>(VSDDB_KIND_ALL)}) {
        int32_t count = 0;
        VSDDBObject* objects = nullptr;
        if (VSDDB_GetAllObject(db, kind, &count, &objects, TRUE, TRUE) == VSDDB_OK) {
            // Eight lookups at most, however long the list is.
            for (int32_t i = 0; i < count && i < 8; ++i) {
                VSDDBObject one{};
                VSDDB_GetObject(db, objects[i].id, kind, &one, TRUE, TRUE);
            }
        }
        FILETIME time{};
        VSDDB_GetDBFileTime(db, kind, &time);
        VSDDB_FreeAllObject(db, kind);
    }
    VSDDB_Release(db);
    return 0;
}
