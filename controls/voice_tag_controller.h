// VoiceTagController: records, plays and deletes voice tags for the tag screens of the settings program and
// the Contacts extension. It holds the program's engine and runs at most one recording or playback at a time
// on a worker thread, which reports to the window that started it with posted MSG_WORKER messages:
//   1, 0       the first of two utterances was accepted: speak again;
//   2, result  Train finished with this result;
//   3, op      the worker has finished (op 1 play, 3 record).
// The engine's own progress messages (MSG_CAPTURE_TICK, MSG_PLAY_PROGRESS) go to the same window.
// Every operation is called on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/engine_client.h"
#include "common/unique_handle.h"
#include "platform/window/window.h"

namespace vsd {

// MSG_WORKER wParam values of the tag worker.
inline constexpr WPARAM kWorkerSpeakAgain = 1;
inline constexpr WPARAM kWorkerTrained = 2;
inline constexpr WPARAM kWorkerFinished = 3;

class VoiceTagController {
  public:
    enum Operation : std::int32_t { kNone = 0, kPlay = 1, kRecord = 3 };

    VoiceTagController() : engine_(true) {}
    ~VoiceTagController() { StopOperation(); }
    VoiceTagController(const VoiceTagController&) = delete;
    VoiceTagController& operator=(const VoiceTagController&) = delete;

    bool EnsureEngine() { return engine_.EnsureEngine(); }
    // Never while a worker runs: StopOperation first.
    void ReleaseEngine();
    EngineClient& engine() { return engine_; }

    // Stops what runs, points the engine's messages at `window` and starts the worker.
    void StartRecord(HWND window, std::uint32_t target_id, std::uint32_t type);
    void StartPlay(HWND window, std::uint32_t target_id, std::uint32_t type);
    // Aborts the engine's operation and waits for the worker to end.
    void StopOperation();
    // Stops what runs and deletes the tag; the engine's answer is not examined.
    void RemoveTag(std::uint32_t target_id, std::uint32_t type);
    // Two alert beeps 60 ms apart, as before a training result's message.
    void AlertTwice();

    Operation operation() const { return operation_; }

  private:
    void Start(Operation operation, HWND window, std::uint32_t target_id, std::uint32_t type);
    static DWORD WorkerMain(LPVOID controller);
    void RunWorker();
    bool HasEngine() const { return engine_present_.load(); }

    EngineClient engine_;
    std::atomic<bool> engine_present_{false};
    Operation operation_ = kNone;
    UniqueHandle worker_;
    std::uint32_t target_id_ = 0;
    std::uint32_t type_ = 0;
    HWND notify_window_ = nullptr;
};

}  // namespace vsd
