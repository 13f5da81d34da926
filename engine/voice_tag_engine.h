// VoiceTagEngine: the engine's COM object, a serialising front of the speech controller. Every method takes
// the device-wide "Quendar SAPI" mutex (busy after 5000 ms), decodes its request, runs one controller
// operation, turns the controller's status into the method's HRESULT and records the outcome in the engine's
// registry key.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/device_state.h"
#include "common/mutex_lock.h"
#include "common/named_mutex.h"
#include "contracts/engine_interface.h"
#include "engine/error_box.h"
#include "engine/speech_controller.h"
#include "engine/system_records.h"
#include "engine/voice_events.h"
#include "platform/com/com_object.h"

namespace vsd {
template <>
struct InterfaceId<IVoiceTagEngine> {
    static constexpr IID value = IID_IVoiceTagEngine;
};
}  // namespace vsd

namespace vsd::engine {

// What one process that loaded the engine library shares between its engine objects.
struct EngineModule {
    HMODULE handle = nullptr;
    bool pocket_pc = true;
    NamedMutex busy;                    // "Quendar SAPI", created at load
    std::atomic<long> live_objects{0};  // class factories and engine objects
};
EngineModule& Module();

class VoiceTagEngine final : public ComObject<VoiceTagEngine, IVoiceTagEngine> {
  public:
    VoiceTagEngine();

    HRESULT Initialize(std::uint32_t reserved) override;
    HRESULT Abort() override;
    HRESULT Train(std::uint32_t kind, TagRequest* request) override;
    HRESULT Recognize(const std::uint32_t* kind, TagRequest* request) override;
    HRESULT Playback(std::uint32_t kind, TagRequest* request) override;
    HRESULT Delete(std::uint32_t kind, TagRequest* request) override;
    HRESULT DeleteAll(std::uint32_t kind) override;
    HRESULT Retrain(std::uint32_t kind, TagRequest* request, std::uint32_t unused) override;
    HRESULT Reserved11() override;
    HRESULT EnableItem(std::uint32_t kind, TagRequest* request, std::uint32_t enable) override;
    HRESULT Reserved13() override;
    HRESULT GetInfo(InfoRequest* request) override;
    HRESULT SetOption(InfoRequest* request) override;

    // The slot after the interface's: destroys the object when the last reference goes (saves the model).
    virtual ~VoiceTagEngine();

  private:
    // Whether a guarded method's result is recorded as the last operation when it ends.
    enum class Record { kResult, kByTheMethod };
    // One guarded method: holds the engine mutex while `body` runs (busy after 5000 ms, recorded under
    // `label` when there is one) and records the result under `label` as `record` says.
    template <class Body>
    HRESULT Guarded(LPCWSTR label, Record record, Body body);
    // Records the model file's free space and tag count.
    void RecordModelUse();
    void PlayErrorBeeps();

    std::int32_t just_recognized_ = 0;
    std::int32_t audio_path_ = 0;
    ErrorBoxState box_;  // message box window, owner window, error title, beep volume
    std::unique_ptr<SpeechController> controller_;
    int tag_volume_ = 100;
};

// Creates engine objects; frees itself with its last reference.
class EngineClassFactory final : public ComObject<EngineClassFactory, IClassFactory> {
  public:
    EngineClassFactory();
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;
    virtual ~EngineClassFactory();
};

}  // namespace vsd::engine
