/*
 * Creates the speech engine on demand and passes requests to it as small structures filled with a
 * code and values. The queries call EnsureEngine first and so may create the engine, while the
 * options and DeleteStoredTag work just with one already held. ReleaseEngine undoes both the
 * engine and the COM apartment, in that order.
 */
#include "common/engine_client.h"

#include <cstring>

namespace vsd {

bool EngineClient::EnsureEngine() {
    if (engine_) {
        return true;
    }
    // The flag records a successful CoInitializeEx, S_FALSE included, because each success needs
    // one CoUninitialize in ReleaseEngine.
    if (initialize_com_ && !com_initialized_) {
        com_initialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }
    const HRESULT created = CoCreateInstance(CLSID_VoiceTagEngine, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IVoiceTagEngine, engine_.PutVoid());
    // Compares with S_OK exactly: another success code from Initialize counts as failure here.
    if (SUCCEEDED(created) && engine_ && engine_->Initialize(0) == S_OK) {
        return true;
    }
    ReleaseEngine();
    return false;
}

void EngineClient::ReleaseEngine() {
    engine_.Reset();  // before the apartment it lives in goes
    if (com_initialized_) {
        CoUninitialize();
        com_initialized_ = false;
    }
}

void EngineClient::SetOption(std::uint32_t code, std::intptr_t value) {
    // An option set while no engine is held is dropped, not kept for later, so call EnsureEngine
    // first.
    if (engine_) {
        InfoRequest request;
        request.size = 12;
        request.code = code;
        request.value = value;
        engine_->SetOption(&request);  // answers E_NOTIMPL by design
    }
}

void EngineClient::SetNotifyWindow(HWND window) {
    SetOption(kOptionOwnerWindow, reinterpret_cast<std::intptr_t>(window));
}

void EngineClient::AlertBeep(std::intptr_t value) {
    SetOption(kOptionAlertBeep, value);
}

void EngineClient::SignalAudioReleased() {
    SetOption(kOptionAudioReleased, 0);
}

std::int32_t EngineClient::CountStoredTags() {
    if (!EnsureEngine()) {
        return 0;
    }
    InfoRequest request;
    request.code = kInfoTagCount;
    engine_->GetInfo(&request);
    return static_cast<std::int32_t>(request.value);
}

bool EngineClient::ListStoredTags(std::uint32_t* pairs, std::uint32_t capacity) {
    if (!EnsureEngine()) {
        return false;
    }
    if (pairs != nullptr && capacity != 0) {
        // A pair is two 32-bit numbers, 8 bytes: a capacity of 3 clears 24 bytes.
        std::memset(pairs, 0, std::size_t{capacity} * 8);
        InfoRequest request;
        request.code = kInfoTagList;
        request.value = capacity;
        request.value2 = pairs;
        engine_->GetInfo(&request);
    }
    // Means that an engine was ready; GetInfo's own result is not passed on.
    return true;
}

bool EngineClient::GetModelFileTime(FILETIME* time) {
    if (!EnsureEngine()) {
        return false;
    }
    if (time != nullptr) {
        InfoRequest request;
        request.code = kInfoModelFileTime;
        request.value = 8;
        request.value2 = time;
        engine_->GetInfo(&request);
    }
    return true;
}

HRESULT EngineClient::DeleteStoredTag(std::uint32_t id, std::uint32_t category) {
    if (!engine_) {
        return E_FAIL;
    }
    TagRequest request{16, kTagRequestByIdAndCategory, id, category};
    return engine_->Delete(1, &request);
}

}  // namespace vsd
