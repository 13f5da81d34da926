/*
 * Carries one recognition from the engine to an outcome code. Run has the engine fill request_,
 * whose category decides whether the id is looked up as a SIM entry, a program or a contact. Name,
 * number and dial text travel to the window through the shared DialerState, while the outcome
 * follows in a posted message. The abort flag is checked only between steps, so a cancel takes
 * effect once the engine call in progress has returned.
 */
#include "dialer/recognition_worker.h"

#include "common/contact_store.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "contracts/tag_database.h"
#include "dialer/dialer_rules.h"
#include "dialer/phone_actions.h"
#include "platform/sync/sync.h"

namespace vsd::dialer {
namespace {

constexpr DWORD kBeepGapMs = 60;
constexpr DWORD kBeforePlaybackMs = 50;
constexpr DWORD kAfterHideMs = 100;
constexpr UINT kRepaintTextMs = 10;

// The tag database of the dialer's folder for one look-up.
UniqueTagDatabase OpenTagDatabase() {
    return UniqueTagDatabase(VSDDB_Init(ModuleFolder().c_str()));
}

class Worker {
  public:
    explicit Worker(DialerState& state) : state_(state), engine_(state.engine()) {}

    int Run();

  private:
    bool Aborted() const { return state_.abort.load(); }
    void DoubleBeep() {
        engine_.AlertBeep(1);
        Sleep(kBeepGapMs);
        engine_.AlertBeep(1);
    }
    // The SIM entry's name and number into the state, and the dial text; false when either cannot be read.
    bool FindSimEntry(std::uint32_t id);
    bool FindContactNumber(std::uint32_t id, std::uint32_t category);
    int StartProgram(std::uint32_t id);
    int ShowAndSpeakBack();

    DialerState& state_;
    EngineClient& engine_;
    TagRequest request_;
};

// Clearing the target first keeps a number from an earlier run from surviving a run that finds
// nothing. The abort test comes before the result test, so a cancelled recognition is never
// reported as missing tags.
int Worker::Run() {
    state_.ClearTarget();
    if (engine_.engine() == nullptr || Aborted())
        return outcome::kNothing;
    engine_.SetNotifyWindow(state_.window);
    const std::uint32_t kind = kTagRequestById;
    const HRESULT recognized = engine_.engine()->Recognize(&kind, &request_);
    if (Aborted())
        return outcome::kNothing;
    // A failed recognition is split by the tag count: with no tags stored the user can be told so,
    // otherwise the run ends without a finding.
    if (recognized != S_OK)
        return engine_.CountStoredTags() == 0 ? outcome::kNoTagTrained : outcome::kNothing;
    switch (request_.category) {
        case kCategorySim:
            if (!FindSimEntry(request_.id)) {
                DoubleBeep();
                return outcome::kSimEntryNotFound;
            }
            return ShowAndSpeakBack();
        case kCategoryProgram:
            return StartProgram(request_.id);
        // Any category other than SIM or program is taken as the kind of contact number to look
        // up.
        default:
            if (!FindContactNumber(request_.id, request_.category)) {
                DoubleBeep();
                return outcome::kContactNumberNotFound;
            }
            return ShowAndSpeakBack();
    }
}

// The number is read only once the object itself was found. The inner block closes the database
// before the shared state is updated.
bool Worker::FindSimEntry(std::uint32_t id) {
    WCHAR number[kTargetCapacity] = {};
    WString name;
    int32_t found = VSDDB_E_FAILED;
    {
        const UniqueTagDatabase database = OpenTagDatabase();
        VSDDBObject object{};
        found =
            VSDDB_GetObject(database.get(), static_cast<int32_t>(id), VSDDB_KIND_SIM, &object, TRUE, FALSE);
        if (found == VSDDB_OK) {
            if (object.name != nullptr)
                name = WString(object.name).substr(0, kTargetCapacity - 1);
            found = VSDDB_GetPhoneNumber(database.get(), static_cast<int32_t>(id), number, kTargetCapacity);
        }
    }
    // The target is stored even when the look-up failed, so a name that was found stays available
    // although the function returns false.
    state_.SetTarget(name, number);
    if (found != VSDDB_OK)
        return false;
    state_.set_display_text(SimDialText(state_.Text(u"DialTo", kDisplayTextCapacity), name, number));
    return true;
}

bool Worker::FindContactNumber(std::uint32_t id, std::uint32_t category) {
    WCHAR name[kTargetCapacity] = {};
    WCHAR number[kTargetCapacity] = {};
    ContactStore contacts;
    contacts.Open(nullptr, false);
    contacts.GetContact(id, name, kTargetCapacity, nullptr, 0);
    const bool has_number = contacts.GetNumber(id, number, kTargetCapacity, category);
    contacts.Close();
    state_.SetTarget(name, has_number ? number : u"");
    if (!has_number)
        return false;
    // The kind word stays empty for a number without a label or a category without a text key, so
    // no text is looked up under an empty key.
    const WString kind_word = category == kCategoryNoLabel || NumberKindKey(category)[0] == 0
                                  ? WString()
                                  : state_.Text(NumberKindKey(category), kNumberWordCapacity);
    state_.set_display_text(
        ContactDialText(state_.Text(u"DialTo", kDisplayTextCapacity), name, kind_word, number));
    return true;
}

int Worker::StartProgram(std::uint32_t id) {
    Sleep(kBeforePlaybackMs);
    engine_.engine()->Playback(kTagRequestById, &request_);
    if (Aborted())
        return outcome::kNothing;
    // The window is hidden before the program starts, with a short pause in between. A cancel
    // during playback has already returned above, leaving the window shown and the program
    // unstarted.
    ShowWindow(state_.window, SW_HIDE);
    Sleep(kAfterHideMs);
    const UniqueTagDatabase database = OpenTagDatabase();
    VSDDB_ExcuteObject(database.get(), static_cast<int32_t>(id), VSDDB_KIND_APP);
    return outcome::kProgramStarted;
}

// Needs the dial text set beforehand, because the repaint timer is started before the tag is
// spoken. A cancel during playback clears the target again, so no number is left to dial.
int Worker::ShowAndSpeakBack() {
    SetTimer(state_.window, kTimerRepaintText, kRepaintTextMs, nullptr);
    Sleep(kBeforePlaybackMs);
    engine_.engine()->Playback(kTagRequestById, &request_);
    if (Aborted()) {
        state_.ClearTarget();
        return outcome::kNothing;
    }
    return outcome::kNumberReady;
}

}  // namespace

// The state is used by reference, so it must outlive this thread. Each run posts one message, even
// when it was aborted.
DWORD RecognitionWorker(LPVOID parameter) {
    DialerState& state = *static_cast<DialerState*>(parameter);
    const int result = Worker(state).Run();
    // Going through LPARAM extends the sign, so a negative result such as -1 would still read as
    // -1 when the window casts it back to int.
    PostMessageW(state.window, MSG_WORKER, static_cast<WPARAM>(static_cast<LPARAM>(result)), 0);
    return 0;
}

}  // namespace vsd::dialer
