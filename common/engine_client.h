// EngineClient: a program's one reference to the speech engine, created and initialized on first use, with
// the thin wrappers the programs share. Without an engine every wrapper does nothing (counts read 0).
#pragma once

#include <cstdint>

#include "common/com_ptr.h"
#include "contracts/engine_interface.h"
#include "platform/core/time.h"
#include "platform/window/window.h"

namespace vsd {

class EngineClient {
  public:
    // `initialize_com`: the client enters a multithreaded apartment itself when it creates the engine
    // (programs that own their COM set-up pass false).
    explicit EngineClient(bool initialize_com) : initialize_com_(initialize_com) {}
    ~EngineClient() { ReleaseEngine(); }
    EngineClient(const EngineClient&) = delete;
    EngineClient& operator=(const EngineClient&) = delete;

    // True when an engine is ready: at once if one is held, else after creating it and a successful
    // Initialize. On failure nothing is held and the next call tries again.
    bool EnsureEngine();
    void ReleaseEngine();

    void SetNotifyWindow(HWND window);
    // 1 beeps on an output device that is not a Bluetooth headset, any other value on the default one.
    void AlertBeep(std::intptr_t value);
    void SignalAudioReleased();
    // The number of stored tags, enabled or not; 0 without an engine.
    std::int32_t CountStoredTags();
    // Fills up to `capacity` {category, id} pairs, zero beyond the stored ones; false without an engine.
    bool ListStoredTags(std::uint32_t* pairs, std::uint32_t capacity);
    // The model file's last-write time (zero when it cannot be read); false without an engine.
    bool GetModelFileTime(FILETIME* time);
    // The engine's Delete: S_OK, S_FALSE when there is no such tag, ...; E_FAIL without an engine.
    HRESULT DeleteStoredTag(std::uint32_t id, std::uint32_t category);

    IVoiceTagEngine* engine() const { return engine_.get(); }

  private:
    void SetOption(std::uint32_t code, std::intptr_t value);

    ComPtr<IVoiceTagEngine> engine_;
    bool initialize_com_;
    bool com_initialized_ = false;
};

}  // namespace vsd
