// Asks the phone to dial the number and name of its arguments through \Windows\cellcore.dll, found by its
// ordinal as programs find it, and ends at once; the exit code is 100 plus the request's answer.
#include <cstdio>

#include "platform/cell/tapi.h"
#include "platform/core/text.h"
#include "platform/fs/modules.h"
#include "platform/resources/resources.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 1;
    HMODULE cellcore = LoadLibraryW(u"cellcore.dll");
    if (cellcore == nullptr)
        return 2;
    const auto request = reinterpret_cast<TapiRequestMakeCallFunction>(
        GetProcAddressW(cellcore, MAKEINTRESOURCEW(kTapiRequestMakeCallOrdinal)));
    if (request == nullptr)
        return 3;
    const vsd::WString number = vsd::FromUtf8(argv[1]), name = vsd::FromUtf8(argv[2]);
    const LONG result = request(number.c_str(), nullptr, name.c_str(), nullptr);
    return 100 + result;
}
