/*
 * Runs one voice tag recording or playback at a time on a worker thread. Start stops the previous
 * operation, stores the request in the object's fields and then creates the thread, which reads
 * them without a lock. The worker posts its progress to the window, while StopOperation aborts the
 * engine and waits for the thread to end.
 */
#include "controls/voice_tag_controller.h"

#include "contracts/engine_interface.h"
#include "contracts/suite_names.h"
#include "platform/sync/sync.h"

namespace vsd {
namespace {

constexpr DWORD kPauseBeforeNextCallMs = 50;
constexpr DWORD kPauseBetweenBeepsMs = 60;

}  // namespace

void VoiceTagController::ReleaseEngine() {
    // Cleared before the release, so HasEngine already says no while the engine goes.
    engine_present_ = false;
    engine_.ReleaseEngine();
}

void VoiceTagController::StartRecord(HWND window, std::uint32_t target_id, std::uint32_t type) {
    Start(kRecord, window, target_id, type);
}

void VoiceTagController::StartPlay(HWND window, std::uint32_t target_id, std::uint32_t type) {
    Start(kPlay, window, target_id, type);
}

void VoiceTagController::Start(Operation operation, HWND window, std::uint32_t target_id,
                               std::uint32_t type) {
    // The old worker has to be gone before the fields below change, because it reads them.
    StopOperation();
    engine_.SetNotifyWindow(window);
    operation_ = operation;
    target_id_ = target_id;
    type_ = type;
    notify_window_ = window;
    engine_present_ = engine_.engine() != nullptr;
    worker_.Reset(CreateThread(nullptr, 0, &VoiceTagController::WorkerMain, this, 0, nullptr));
}

void VoiceTagController::StopOperation() {
    // Abort comes before the wait, which has no time limit: a worker inside Train or Playback gets
    // on only when that call returns.
    if (IVoiceTagEngine* engine = engine_.engine())
        engine->Abort();
    if (worker_) {
        WaitForSingleObject(worker_.get(), INFINITE);
        worker_.Reset();
    }
    operation_ = kNone;
}

void VoiceTagController::RemoveTag(std::uint32_t target_id, std::uint32_t type) {
    StopOperation();
    engine_.DeleteStoredTag(target_id, type);
}

void VoiceTagController::AlertTwice() {
    engine_.AlertBeep(0);
    Sleep(kPauseBetweenBeepsMs);
    engine_.AlertBeep(0);
}

DWORD VoiceTagController::WorkerMain(LPVOID controller) {
    static_cast<VoiceTagController*>(controller)->RunWorker();
    return 0;
}

// The UI thread keeps the engine while the worker runs (StopOperation always comes before a release).
void VoiceTagController::RunWorker() {
    IVoiceTagEngine* engine = engine_.engine();
    if (engine == nullptr)
        return;
    TagRequest request{16, kTagRequestByIdAndCategory, target_id_, type_};
    if (operation_ == kPlay) {
        engine->Playback(1, &request);
    } else {
        HRESULT result = engine->Train(1, &request);
        // On VTE_S_TRAIN_AGAIN the same request goes to Train a second time, and that second
        // result replaces the first in the kWorkerTrained message, which is posted after any
        // playback.
        if (result == VTE_S_TRAIN_AGAIN && HasEngine()) {
            PostMessageW(notify_window_, MSG_WORKER, kWorkerSpeakAgain, 0);
            Sleep(kPauseBeforeNextCallMs);
            result = engine->Train(1, &request);
        }
        if (result == S_OK && HasEngine()) {
            Sleep(kPauseBeforeNextCallMs);
            engine->Playback(1, &request);
        }
        PostMessageW(notify_window_, MSG_WORKER, kWorkerTrained, static_cast<LPARAM>(result));
    }
    PostMessageW(notify_window_, MSG_WORKER, kWorkerFinished, operation_);
}

}  // namespace vsd
