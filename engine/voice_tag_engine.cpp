/*
 * Serves voice tag requests by passing them to a SpeechController under the module's mutex and
 * turning the controller's status codes into HRESULTs. Most methods run their body through
 * Guarded, which takes the mutex and can log the result; Abort and the destructor instead signal
 * the controller first and then wait for the mutex. Initialize has to create the controller before
 * tags can be trained, heard or played. Recognize leaves a flag for the Playback that follows it,
 * so that a tag already spoken is not spoken twice. Engines come from the class factory, and both
 * count as live objects of the module.
 */
#include "engine/voice_tag_engine.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "common/com_ptr.h"
#include "common/text_resource.h"
#include "contracts/suite_names.h"
#include "engine/audio_path.h"
#include "engine/diagnostics.h"
#include "engine/engine_settings.h"
#include "engine/wave_player.h"
#include "platform/core/text.h"
#include "platform/sync/sync.h"
#include "platform/window/window.h"

namespace vsd::engine {
namespace {

// Takes the place of a controller status when there is no controller, so MapStatus can turn it
// into VTE_E_NOT_INITIALIZED like any other code.
constexpr std::int32_t kNoController = status::kNoObject;
constexpr std::int32_t kMinimumFreeSpace = 2000;
constexpr DWORD kBeepGapMs = 60;
constexpr DWORD kSpeakBackDelayMs = 50;
// Bounds the wait for each message, since Recognize sends them while it holds the engine's mutex.
constexpr UINT kAudioManagerTimeoutMs = 1000;
constexpr WPARAM kListeningStarts = 100;
constexpr WPARAM kListeningDone = 101;

// Picks the column of kStatusTable. A new method needs a column there, a case in MapStatus and,
// unless E_FAIL suits it, one in OtherResult.
enum class Method { kTrain, kRecognize, kPlayback, kDelete, kDeleteAll, kEnableItem };

// The controller's status codes as each method reports them; `other` covers every code not listed.
struct StatusRow {
    std::int32_t code;
    HRESULT train, recognize, playback, remove, remove_all, enable;
};
constexpr HRESULT kOther = 0x7FFFFFFF;  // the code falls to the method's last row
// Each code may have one row only, because MapStatus stops at the first match. A row can serve
// some methods and not others: kRejected gives VTE_E_REJECTED for Recognize, but for Train it
// holds kOther and goes on to OtherResult.
constexpr StatusRow kStatusTable[] = {
    {status::kOk, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK},
    {kNoController, VTE_E_NOT_INITIALIZED, VTE_E_NOT_INITIALIZED, VTE_E_NOT_INITIALIZED,
     VTE_E_NOT_INITIALIZED, VTE_E_NOT_INITIALIZED, VTE_E_NOT_INITIALIZED},
    {status::kOutOfMemory, E_OUTOFMEMORY, E_OUTOFMEMORY, E_OUTOFMEMORY, kOther, kOther, kOther},
    {status::kTrainAgain, VTE_S_TRAIN_AGAIN, kOther, kOther, kOther, kOther, kOther},
    {status::kNoSpeech, VTE_E_NO_SPEECH, VTE_E_NO_SPEECH, kOther, kOther, kOther, kOther},
    {status::kSpeechTooLong, VTE_E_TOO_LONG, VTE_E_TOO_LONG, kOther, kOther, kOther, kOther},
    {status::kTooSimilar, VTE_S_TOO_SIMILAR, kOther, kOther, kOther, kOther, kOther},
    {status::kSecondMismatch, VTE_E_INCONSISTENT, kOther, kOther, kOther, kOther, kOther},
    {status::kRejected, kOther, VTE_E_REJECTED, kOther, kOther, kOther, kOther},
    {status::kNoEnabledTags, kOther, VTE_E_NOT_FOUND, kOther, kOther, kOther, kOther},
    {status::kModelFile, E_ACCESSDENIED, E_ACCESSDENIED, E_ACCESSDENIED, E_ACCESSDENIED, E_ACCESSDENIED,
     E_ACCESSDENIED},
    {status::kBadSlot, VTE_E_NOT_FOUND, kOther, VTE_E_NOT_FOUND, VTE_E_NOT_FOUND, kOther, VTE_E_NOT_FOUND},
    {status::kAborted, E_ABORT, E_ABORT, E_ABORT, kOther, kOther, kOther},
};

// S_FALSE is a success code, so a deletion that ends here passes a SUCCEEDED test; only a
// comparison with S_OK tells the two apart.
HRESULT OtherResult(Method method, bool pocket_pc) {
    switch (method) {
        case Method::kTrain:
            return pocket_pc ? E_FAIL : VTE_E_NO_SPEECH;
        case Method::kDelete:
        case Method::kDeleteAll:
            return S_FALSE;
        default:
            return E_FAIL;
    }
}

// Looks up the row by code and the column by method. A code without a row and a row holding kOther
// both end in OtherResult, so kOther itself never reaches a caller.
HRESULT MapStatus(Method method, std::int32_t code) {
    for (const StatusRow& row : kStatusTable) {
        if (row.code != code) {
            continue;
        }
        HRESULT mapped = kOther;
        switch (method) {
            case Method::kTrain:
                mapped = row.train;
                break;
            case Method::kRecognize:
                mapped = row.recognize;
                break;
            case Method::kPlayback:
                mapped = row.playback;
                break;
            case Method::kDelete:
                mapped = row.remove;
                break;
            case Method::kDeleteAll:
                mapped = row.remove_all;
                break;
            case Method::kEnableItem:
                mapped = row.enable;
                break;
        }
        if (mapped != kOther) {
            return mapped;
        }
        break;
    }
    return OtherResult(method, Module().pocket_pc);
}

// The tag a request names: kind 1 by id (category -1), kind 3 by id and category.
bool DecodeRequest(const TagRequest* request, TagId* id) {
    // *id is written only when the result is true. The kind inside the request is separate from
    // the kind argument that the engine's methods compare with 1.
    if (request == nullptr) {
        return false;
    }
    if (request->kind == kTagRequestById) {
        *id = TagId{0xFFFFFFFFu, request->id};
        return true;
    }
    if (request->kind == kTagRequestByIdAndCategory) {
        *id = TagId{request->category, request->id};
        return true;
    }
    return false;
}

// A null window, as when the audio manager is not running, makes this a no-op. The answer and any
// timeout are ignored.
void SendAudioManager(HWND window, UINT message, WPARAM wparam) {
    if (window != nullptr) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, message, wparam, 0, SMTO_NORMAL, kAudioManagerTimeoutMs, &answer);
    }
}

}  // namespace

// Built on the first call and shared by all engines and factories, including the mutex that lets
// one operation run at a time.
EngineModule& Module() {
    static EngineModule module;
    return module;
}

// ---- VoiceTagEngine

VoiceTagEngine::VoiceTagEngine() {
    ++Module().live_objects;
}

VoiceTagEngine::~VoiceTagEngine() {
    EngineModule& module = Module();
    if (controller_) {
        // Asked for before the mutex, so that an operation still running on this controller ends
        // early and does not hold up the wait below.
        controller_->RequestAbort();
    }
    {
        // Waits without a limit, unlike Guarded: a destructor has no way to return VTE_E_BUSY.
        const MutexLock lock(module.busy, INFINITE);
        if (controller_) {
            controller_->Cancel();
        }
        controller_.reset();  // saves the recognizer's state into the model file
        WriteEngineVersion(module.handle);
        RegisterTextLanguages(module.handle);
    }
    // Lowered last, after the controller is gone and the mutex released, so that the count does
    // not reach zero during the teardown.
    --module.live_objects;
}

// Runs the body with the mutex held from start to end and returns the body's result. With
// Record::kResult the result is logged while the mutex is still held, so log entries keep the
// order of the operations. A null label turns logging off.
template <class Body>
HRESULT VoiceTagEngine::Guarded(LPCWSTR label, Record record, Body body) {
    const MutexLock lock(Module().busy, kEngineBusyTimeoutMs);
    if (!lock.owns()) {
        // Logged here even for Record::kByTheMethod, because the body that would write the entry
        // does not run.
        if (label != nullptr) {
            WriteOperationLog(kLogLastOperation, label, static_cast<std::uint32_t>(VTE_E_BUSY));
        }
        return VTE_E_BUSY;
    }
    const HRESULT result = body();
    if (record == Record::kResult && label != nullptr) {
        WriteOperationLog(kLogLastOperation, label, static_cast<std::uint32_t>(result));
    }
    return result;
}

// Logs both figures after training and deleting, whatever the outcome. Without a controller,
// kNoController is written in their place.
void VoiceTagEngine::RecordModelUse() {
    const std::int32_t free_space = controller_ ? controller_->FreeSpace() : kNoController;
    const std::int32_t count = controller_ ? controller_->CountUsed() : kNoController;
    WriteOperationLog(kLogModelFreeSpace, nullptr, static_cast<std::uint32_t>(free_space));
    WriteOperationLog(kLogTotalTrainedCount, nullptr, static_cast<std::uint32_t>(count));
}

// The first argument keeps the beeps off Bluetooth outputs, and the pause lets them be heard as
// two.
void VoiceTagEngine::PlayErrorBeeps() {
    PlayBeep(true, box_.beep_volume);
    Sleep(kBeepGapMs);
    PlayBeep(true, box_.beep_volume);
}

HRESULT VoiceTagEngine::Initialize(std::uint32_t) {
    constexpr LPCWSTR kLabel = u"Initialize";
    return Guarded(kLabel, Record::kResult, [&]() -> HRESULT {
        const auto settings = LoadEngineSettings();
        if (!settings) {
            return E_FAIL;
        }
        // The volumes are taken over before the check for an existing controller, so a second
        // Initialize still refreshes them although it returns VTE_E_ALREADY_INITIALIZED. The
        // existing controller keeps the settings it was created with.
        box_.beep_volume = settings->beep_play_volume;
        tag_volume_ = settings->voice_tag_play_volume;
        // The folder has to exist before the controller is created with it as the place of its
        // model.
        EnsureDirectoryPath(settings->model_folder.c_str());
        just_recognized_ = 0;
        if (controller_) {
            return VTE_E_ALREADY_INITIALIZED;
        }
        controller_ = SpeechController::Create(ToUtf8(settings->model_folder), settings->model_size,
                                               settings->train_count);
        // controller_ stays empty after a failure, so a later Initialize can try again.
        if (!controller_) {
            return E_OUTOFMEMORY;
        }
        controller_->ApplySettings(*settings);
        return S_OK;
    });
}

// Does not go through Guarded, whose timeout could end in VTE_E_BUSY before the controller was
// cancelled.
HRESULT VoiceTagEngine::Abort() {
    // Signal first, so that the operation holding the mutex in another thread stops and lets it go.
    const std::int32_t requested = controller_ ? controller_->RequestAbort() : kNoController;
    // Once the mutex is obtained, the interrupted operation has returned, so Cancel does not run
    // alongside it.
    const MutexLock lock(Module().busy, INFINITE);
    // The result comes from the request made before the wait: 0 becomes E_FAIL, a missing
    // controller VTE_E_NOT_INITIALIZED and anything else S_OK.
    const HRESULT result = requested == 0               ? E_FAIL
                           : requested == kNoController ? VTE_E_NOT_INITIALIZED
                                                        : S_OK;
    if (controller_) {
        controller_->Cancel();
    }
    just_recognized_ = 0;
    WriteOperationLog(kLogLastOperation, u"Abort", static_cast<std::uint32_t>(result));
    return result;
}

HRESULT VoiceTagEngine::Train(std::uint32_t kind, TagRequest* request) {
    constexpr LPCWSTR kLabel = u"Train";
    return Guarded(kLabel, Record::kResult, [&]() -> HRESULT {
        if (kind != 1) {
            return E_NOTIMPL;
        }
        TagId id;
        if (!DecodeRequest(request, &id)) {
            return E_INVALIDARG;
        }
        // Training ends the link between the last recognition and the next Playback, which will
        // then play its tag.
        just_recognized_ = 0;
        ResetNamedEvent(kEventVoiceError);
        const bool pocket_pc = Module().pocket_pc;
        const std::int32_t free_space = controller_ ? controller_->FreeSpace() : kNoController;
        // Checked before any recording starts: 1999 is refused, 2000 goes ahead. A Pocket PC shows
        // no message here, so the returned code is all the caller gets.
        if (free_space < kMinimumFreeSpace) {
            if (!pocket_pc) {
                ShowEngineError(box_, Module().handle, pocket_pc, status::kModelFull, false);
            }
            return E_OUTOFMEMORY;
        }
        const std::int32_t code = controller_->Train(id);
        // Capture is closed whatever Train returned, before the figures are logged and the status
        // is mapped.
        controller_->CloseCapture();
        RecordModelUse();
        return MapStatus(Method::kTrain, code);
    });
}

HRESULT VoiceTagEngine::Recognize(const std::uint32_t* kind, TagRequest* request) {
    constexpr LPCWSTR kLabel = u"Recognize";
    // Records its result itself: before the voice events tell other software that listening has ended.
    return Guarded(kLabel, Record::kByTheMethod, [&]() -> HRESULT {
        // kind is a pointer in this method alone, so null has to be turned away too. This early
        // exit writes its own log entry because Guarded leaves that to the body.
        if (kind == nullptr || *kind != 1) {
            WriteOperationLog(kLogLastOperation, kLabel, static_cast<std::uint32_t>(E_NOTIMPL));
            return E_NOTIMPL;
        }
        const EngineModule& module = Module();
        const bool pocket_pc = module.pocket_pc;
        just_recognized_ = 0;
        // Events left set by the previous round are cleared before the start event is set. In the
        // other order, software waiting for the release could take the old signal for the end of
        // this round.
        ResetNamedEvent(kEventVoiceRelease);
        ResetNamedEvent(kEventVoiceRelease2);
        ResetNamedEvent(kEventVoiceError);
        SetNamedEvent(kEventVoiceStart);

        HWND audio_manager = nullptr;
        UINT audio_message = 0;
        if (!pocket_pc) {
            audio_manager = FindWindowW(kAudioManagerWindowClass, nullptr);
            // Windows gives every process that registers the same string the same message number,
            // which is how the audio manager knows this message.
            audio_message = RegisterWindowMessageW(kVoiceRecognitionMessage);
            SendAudioManager(audio_manager, audio_message, kListeningStarts);
        }

        audio_path_ = 0;
        TagId heard;  // (-1, -1)
        std::int32_t code = kNoController;
        if (controller_) {
            // Both arguments are results: the tag that was heard, and the audio path, which is
            // logged below and which GetInfo returns later.
            code = controller_->Recognize(heard, audio_path_);
            controller_->CloseCapture();
        }
        // Filled in whatever the status, so the caller must look at the result before using the
        // id. A null request is accepted, and a request by id alone keeps its category untouched.
        if (request != nullptr) {
            if (request->kind == kTagRequestById) {
                request->id = heard.target;
            } else if (request->kind == kTagRequestByIdAndCategory) {
                request->category = heard.category;
                request->id = heard.target;
            }
        }

        HRESULT result = S_OK;
        if (code >= 0) {
            // Read by the next Playback, which on devices other than a Pocket PC then stays
            // silent.
            just_recognized_ = 1;
            if (!pocket_pc) {
                // There is no dialer screen to show the match: the engine speaks the tag itself.
                Sleep(kSpeakBackDelayMs);
                controller_->PlayTag(heard, true, tag_volume_);
                SendAudioManager(audio_manager, audio_message, kListeningDone);
            }
        } else if (code == status::kAborted) {
            result = E_ABORT;
            if (!pocket_pc) {
                SetForegroundWindow(GetDesktopWindow());
            }
        } else {
            // A failure is reported in one of three ways. With a display time of 0 or a locked
            // device it is two beeps and E_FAIL; with a positive time and an existing text file it
            // is a message and E_FAIL. Otherwise, with a negative time or no text file, nothing is
            // shown and the caller gets the mapped code. A rejected utterance is thus E_FAIL in
            // the first two cases and VTE_E_REJECTED in the third.
            const std::int32_t display_ms = ReadDialogDisplayTime();
            WCHAR text_file[MAX_PATH] = {};
            EngineTextFilePath(module.handle, true, text_file, MAX_PATH);
            if (display_ms == 0 || IsDeviceLocked(pocket_pc)) {
                PlayErrorBeeps();
                result = E_FAIL;
                if (!pocket_pc) {
                    SetForegroundWindow(GetDesktopWindow());
                }
            } else if (display_ms > 0 && FileExists(text_file)) {
                ShowEngineError(box_, module.handle, pocket_pc, code, true);
                result = E_FAIL;
            } else {
                result = MapStatus(Method::kRecognize, code);
            }
        }

        // A path without a name is not logged, so the entry of an earlier recognition stays as it
        // was.
        if (const LPCWSTR path_name = AudioPathName(audio_path_); path_name != nullptr) {
            WriteOperationLog(kLogAudioPath, path_name, 0);
        }
        WriteOperationLog(kLogLastOperation, kLabel, static_cast<std::uint32_t>(result));
        // The start event is withdrawn before the release events are set, so that listeners do not
        // find both at once. On a Pocket PC the release is not signalled here but through
        // SetOption with kOptionAudioReleased.
        ResetNamedEvent(kEventVoiceStart);
        if (!pocket_pc) {
            SetNamedEvent(kEventVoiceRelease);
            SetNamedEvent(kEventVoiceRelease2);
        }
        return result;
    });
}

HRESULT VoiceTagEngine::Playback(std::uint32_t kind, TagRequest* request) {
    constexpr LPCWSTR kLabel = u"Playback";
    return Guarded(kLabel, Record::kResult, [&]() -> HRESULT {
        if (kind != 1) {
            return E_NOTIMPL;
        }
        TagId id;
        if (!DecodeRequest(request, &id)) {
            return E_INVALIDARG;
        }
        // Only the first Playback after a recognition is skipped; the one after it plays. A
        // request refused above returns before this point and leaves the flag set.
        if (just_recognized_ != 0 && !Module().pocket_pc) {
            just_recognized_ = 0;  // Recognize has already spoken the tag
            return S_OK;
        }
        // The flag can still be set here only on a Pocket PC, where it tells PlayTag that the tag
        // was just recognized.
        const std::int32_t code =
            controller_ ? controller_->PlayTag(id, just_recognized_ != 0, tag_volume_) : kNoController;
        just_recognized_ = 0;
        return MapStatus(Method::kPlayback, code);
    });
}

HRESULT VoiceTagEngine::Delete(std::uint32_t kind, TagRequest* request) {
    constexpr LPCWSTR kLabel = u"Delete";
    return Guarded(kLabel, Record::kResult, [&]() -> HRESULT {
        if (kind != 1) {
            return E_NOTIMPL;
        }
        TagId id;
        if (!DecodeRequest(request, &id)) {
            return E_INVALIDARG;
        }
        const std::int32_t code = controller_ ? controller_->DeleteTag(id) : kNoController;
        RecordModelUse();
        // A tag that does not exist gives VTE_E_NOT_FOUND through kBadSlot; a status without an
        // entry for Delete becomes S_FALSE.
        return MapStatus(Method::kDelete, code);
    });
}

HRESULT VoiceTagEngine::DeleteAll(std::uint32_t kind) {
    constexpr LPCWSTR kLabel = u"DeleteAll";
    return Guarded(kLabel, Record::kResult, [&]() -> HRESULT {
        if (kind != 1) {
            return E_NOTIMPL;
        }
        const std::int32_t code = controller_ ? controller_->DeleteAllTags() : kNoController;
        RecordModelUse();
        return MapStatus(Method::kDeleteAll, code);
    });
}

// The result of Delete is not looked at, so an id that has no tag yet is simply trained. Each step
// takes the mutex and writes its log entry by itself, and the caller sees only the result of
// Train.
HRESULT VoiceTagEngine::Retrain(std::uint32_t kind, TagRequest* request, std::uint32_t) {
    Delete(kind, request);
    return Train(kind, request);
}

HRESULT VoiceTagEngine::Reserved11() {
    return E_NOTIMPL;
}

HRESULT VoiceTagEngine::EnableItem(std::uint32_t kind, TagRequest* request, std::uint32_t enable) {
    constexpr LPCWSTR kLabel = u"EnableItem";
    return Guarded(kLabel, Record::kResult, [&]() -> HRESULT {
        if (kind != 1) {
            return E_NOTIMPL;
        }
        TagId id;
        if (!DecodeRequest(request, &id)) {
            return E_INVALIDARG;
        }
        // Any non-zero value enables the tag.
        const std::int32_t code = controller_ ? controller_->EnableTag(id, enable != 0) : kNoController;
        return MapStatus(Method::kEnableItem, code);
    });
}

HRESULT VoiceTagEngine::Reserved13() {
    return E_NOTIMPL;
}

// Answers are written into the request. The HRESULT is E_NOTIMPL for every code, filled in or not,
// unless the mutex could not be had and it is VTE_E_BUSY; the null label keeps both out of the
// log.
HRESULT VoiceTagEngine::GetInfo(InfoRequest* request) {
    return Guarded(nullptr, Record::kByTheMethod, [&]() -> HRESULT {
        if (request != nullptr) {
            switch (request->code) {
                case kInfoAudioPath:
                    request->value = audio_path_;
                    break;
                case kInfoTagCount:
                    request->value = controller_ ? controller_->CountUsed() : kNoController;
                    break;
                case kInfoTagList:
                    // value is the capacity of the caller's array in TagId elements, not in bytes,
                    // and value2 must point to that many.
                    if (controller_ && request->value2 != nullptr && request->value > 0) {
                        controller_->CountUsed(std::span<TagId>(static_cast<TagId*>(request->value2),
                                                                static_cast<std::size_t>(request->value)));
                    }
                    break;
                case kInfoModelFileTime:
                    if (request->value2 != nullptr) {
                        // Stays zero when the settings cannot be loaded, and is copied out even
                        // then.
                        FILETIME time{};
                        if (const auto settings = LoadEngineSettings()) {
                            // The longest name fits: 13 characters up to the number, at most 11
                            // for a 32-bit number, 4 for ".bin" and the terminator make 29. A
                            // train count of 2 gives "\CommandModel2.bin".
                            char name[32];
                            std::snprintf(name, sizeof name, "\\CommandModel%d.bin", settings->train_count);
                            time = GetFileWriteTime((settings->model_folder + FromUtf8(name)).c_str());
                        }
                        std::memcpy(request->value2, &time, sizeof time);
                    }
                    break;
                default:
                    break;
            }
        }
        return E_NOTIMPL;
    });
}

HRESULT VoiceTagEngine::SetOption(InfoRequest* request) {
    // Checked before the mutex is taken, so on other devices the call returns at once even while
    // an operation is running.
    if (!Module().pocket_pc) {
        return E_NOTIMPL;
    }
    return Guarded(nullptr, Record::kByTheMethod, [&]() -> HRESULT {
        if (request != nullptr) {
            switch (request->code) {
                case kOptionOwnerWindow:
                    // The window travels as an integer in value. It is kept for the engine's own
                    // messages even without a controller, and a controller gets the same window
                    // for its notifications.
                    box_.owner.store(reinterpret_cast<HWND>(request->value));
                    if (controller_) {
                        controller_->SetOption(kOptionNotifyWindow, request->value);
                    }
                    break;
                case kOptionAlertBeep:
                    // Exactly 1 keeps the beep off Bluetooth outputs; any other value lets it play
                    // there.
                    PlayBeep(request->value == 1, box_.beep_volume);
                    break;
                case kOptionAudioReleased:
                    // Signals what Recognize signals itself on other devices: that the audio is
                    // free for other software again.
                    SetNamedEvent(kEventVoiceRelease);
                    SetNamedEvent(kEventVoiceRelease2);
                    break;
                case kOptionRenameTag:
                    if (controller_ && request->value2 != nullptr) {
                        // The pointer is handed on as an integer, and its contents are left for
                        // the controller to interpret.
                        controller_->SetOption(kOptionChangeTagId,
                                               reinterpret_cast<std::intptr_t>(request->value2));
                    }
                    break;
                case kOptionOpenCapture:
                    if (controller_) {
                        // No window yet: the recognition that follows sets it once its pre-roll is over.
                        controller_->OpenCapture(DetectAudioPath() != kAudioPathDevice, nullptr);
                    }
                    break;
                default:
                    break;
            }
        }
        return E_NOTIMPL;
    });
}

// ---- EngineClassFactory

EngineClassFactory::EngineClassFactory() {
    ++Module().live_objects;
}

EngineClassFactory::~EngineClassFactory() {
    --Module().live_objects;
}

HRESULT EngineClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    // The creator's reference goes with `engine`: the engine lives on only if the caller got it.
    const ComPtr<VoiceTagEngine> engine(new (std::nothrow) VoiceTagEngine());
    if (!engine) {
        return E_OUTOFMEMORY;
    }
    // On success the caller holds a reference of its own. If the interface is not supported, the
    // engine is destroyed on return, and its destructor waits for the mutex like any other.
    return engine->QueryInterface(iid, object);
}

HRESULT EngineClassFactory::LockServer(BOOL) {
    return S_OK;
}

}  // namespace vsd::engine
