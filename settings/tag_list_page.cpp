/*
 * Runs a settings page that lists rows and lets the user record, play or delete the voice tag of
 * the selected one. Handle routes the dialog's messages, and a derived page supplies the rows
 * through Rebuild, RowCount and the other row methods. The user's commands set state_ and start
 * work in the controller, whose worker, capture and playback messages come back to the same dialog
 * and lead the page to idle again. Refreshing is driven by activation and a timer, and
 * UpdateButtons derives the buttons, panel and focus from the selection and state_.
 */
#include "settings/tag_list_page.h"

#include <algorithm>
#include <vector>

#include "common/owner_draw.h"
#include "contracts/suite_names.h"
#include "controls/dialog_object.h"
#include "controls/list_rows.h"
#include "controls/tag_context.h"
#include "platform/menus/menus.h"
#include "platform/window/paint.h"
#include "settings/settings_resources.h"
#include "settings/sheet_pages.h"

namespace vsd::settings {
namespace {

constexpr UINT_PTR kRefreshTimer = 2;
constexpr UINT kRefreshIntervalMs = 2000;

}  // namespace

// The lParam must be that of WM_INITDIALOG, since PageContext reads the page description from it.
// The derived page's overrides cannot be reached from this constructor, so work that needs them
// waits for OnInitDialog.
TagListPage::TagListPage(HWND dialog, LPARAM init_param, TagListKind kind, int list_id)
    : dialog_(dialog), list_(GetDlgItem(dialog, list_id)), context_(PageContext(init_param)), kind_(kind) {}

TagListPage::~TagListPage() = default;

INT_PTR TagListPage::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_NOTIFY:
            return OnNotify(*reinterpret_cast<const NMHDR*>(lparam));
        // AfterDelete and AfterTrained also post this message to the page to ask for a refresh.
        case WM_ACTIVATE:
            if (LOWORD(wparam) != WA_INACTIVE)
                OnActivated();
            return TRUE;
        case WM_TIMER:
            if (wparam == kRefreshTimer)
                OnTimer();
            return TRUE;
        case WM_SIZE:
            OnSize(LOWORD(static_cast<std::uintptr_t>(lparam)), HIWORD(static_cast<std::uintptr_t>(lparam)));
            return TRUE;
        case WM_MEASUREITEM:
            return MeasureListItem(list_, reinterpret_cast<MEASUREITEMSTRUCT*>(lparam));
        case WM_DRAWITEM:
            OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wparam));
            return TRUE;
        case WM_CONTEXTMENU:
            OnContextMenu(reinterpret_cast<HWND>(wparam), lparam);
            return TRUE;
        case MSG_WORKER:
            OnWorker(wparam, lparam);
            return TRUE;
        case MSG_CAPTURE_TICK:
            OnCaptureTick();
            return TRUE;
        case MSG_PLAY_PROGRESS:
            OnPlayProgress(wparam, lparam);
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return TRUE;
        default:
            return FALSE;
    }
}

// Prepares the controls once and ends with a forced refresh, so the list is filled whatever an
// earlier stamp says. The column, row height and bold font are ready before the first rows appear.
BOOL TagListPage::OnInitDialog() {
    SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETRANGE32, 0, kRecordingTicks);
    SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETSTEP, 1, 0);
    SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = ListClientWidth(list_);
    SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    InstallListSubclass(list_);
    // A height of 0 or less leaves the list's own row height in place.
    if (RowHeight() > 0)
        SetListItemHeight(list_, ScaleY(RowHeight()));
    mark_icon_.Reset(LoadTagIcon(context_.resource_module.get(), kTagMarkIcon));
    bold_ = std::make_unique<BoldFont>(reinterpret_cast<HFONT>(SendMessageW(list_, WM_GETFONT, 0, 0)));
    ShowPanel(false);
    ShowLabel(u"NoItem", false);
    RefreshNow(true);
    return TRUE;
}

// Both page notifications answer with 0, which for PSN_SETACTIVE accepts the page and for
// PSN_KILLACTIVE allows leaving it.
INT_PTR TagListPage::OnNotify(const NMHDR& header) {
    if (header.code == PSN_SETACTIVE) {
        OnActivated();
        return DialogResult(dialog_, 0);
    }
    if (header.code == PSN_KILLACTIVE) {
        OnDeactivated();
        return DialogResult(dialog_, FALSE);
    }
    if (header.hwndFrom == list_ && header.code == LVN_ITEMCHANGED) {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        // Buttons follow the row that gains the focus; other item changes, including the loss of
        // focus by the old row, are left out.
        if ((change.uNewState & LVIS_FOCUSED) && !(change.uOldState & LVIS_FOCUSED))
            UpdateButtons();
        return TRUE;
    }
    return FALSE;
}

void TagListPage::OnActivated() {
    RefreshNow(false);
    SetTimer(dialog_, kRefreshTimer, kRefreshIntervalMs, nullptr);
}

// Leaving the page ends a recording or playback, so no operation goes on for a page that is out of
// sight.
void TagListPage::OnDeactivated() {
    context_.controller.StopOperation();
    SetState(OperationState::kIdle);
    KillTimer(dialog_, kRefreshTimer);
}

void TagListPage::OnTimer() {
    // A tick during an operation leaves the rows alone, so the row numbers it works with do not
    // shift under it.
    if (state_ == OperationState::kIdle)
        RefreshNow(false);
    // Setting the same timer id again restarts the interval, so the next tick comes a full 2000 ms
    // after a refresh, however long that took.
    SetTimer(dialog_, kRefreshTimer, kRefreshIntervalMs, nullptr);
}

// Unforced calls are cheap when Rebuild finds nothing new, and the list is then not touched at
// all.
void TagListPage::RefreshNow(bool forced) {
    if (Rebuild(forced))
        ShowRows();
}

void TagListPage::ShowRows() {
    // A vertical scroll bar that comes or goes changes the client width, so the single column is
    // fitted to it again.
    if (SetRowsKeepingSelection(list_, RowCount()))
        SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, ListClientWidth(list_));
    ShowLabel(u"NoItem", RowCount() == 0);
    UpdateButtons();
}

// The text is set even when the label is hidden. A page with another reason for an empty list can
// call this again after ShowRows to replace "NoItem".
void TagListPage::ShowLabel(LPCWSTR key, bool shown) {
    const HWND label = GetDlgItem(dialog_, IDC_NO_ITEM);
    SetWindowTextW(label, context_.Text(key).c_str());
    if (shown)  // over the empty list
        SetWindowPos(label, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(label, shown ? SW_SHOW : SW_HIDE);
}

// Returns an empty vector when there are no tags, when the count is negative or when listing
// fails, so callers then see no row as tagged.
std::vector<TagPair> TagListPage::StoredTags() {
    EngineClient& engine = context_.controller.engine();
    const int count = std::max(engine.CountStoredTags(), 0);
    // The engine fills two numbers per tag but is told the number of tags: for 3 tags the buffer
    // holds 6 numbers, and the second tag takes indexes 2 and 3.
    std::vector<std::uint32_t> pairs(static_cast<std::size_t>(count) * 2, 0);
    std::vector<TagPair> tags;
    if (count == 0 || !engine.ListStoredTags(pairs.data(), static_cast<std::uint32_t>(count)))
        return tags;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
        tags.push_back({pairs[2 * i], pairs[2 * i + 1]});
    return tags;
}

// The time stays zero if the engine does not fill it in.
FILETIME TagListPage::ModelFileTime() {
    FILETIME time{};
    context_.controller.engine().GetModelFileTime(&time);
    return time;
}

// The list's mark can be left over from a longer list, so a row outside the present rows becomes
// -1.
int TagListPage::Selected() const {
    const int row = SelectionMark(list_);
    return ValidRow(row) ? row : -1;
}

// Must run after each change of state_ that the user should see, since SetState itself leaves the
// buttons alone. Ids that a page lacks give a null window, which EnableWindow does not act on.
void TagListPage::UpdateButtons() {
    const int row = Selected();
    // RowTagged is asked only for a valid row, because pages may index their rows with it
    // unchecked.
    const TagListButtons b =
        TagListButtonStates(kind_, RowCount(), row >= 0, row >= 0 && RowTagged(row), state_);
    const auto enable = [&](int id, bool on) { EnableWindow(GetDlgItem(dialog_, id), on ? TRUE : FALSE); };
    enable(IDC_PLAY, b.play);
    enable(IDC_DELETE, b.remove);
    enable(IDC_RECORD, b.record);
    enable(IDC_EXPORT, b.exp);
    enable(IDC_IMPORT, b.imp);
    enable(IDC_RAW, b.raw);
    enable(list_ == nullptr ? 0 : GetDlgCtrlID(list_), b.list);
    const bool busy = state_ == OperationState::kPlaying || state_ == OperationState::kRecording;
    enable(IDC_STOP, busy);
    ShowPanel(state_ == OperationState::kRecording);
    if (row >= 0 && state_ == OperationState::kIdle)
        SelectRow(list_, row);
    // Record has just been disabled, so the keyboard focus moves to Stop, the control that is
    // usable now.
    if (state_ == OperationState::kRecording) {
        SetFocus(GetDlgItem(dialog_, IDC_STOP));
    } else if (state_ == OperationState::kIdle && saved_focus_ != nullptr) {
        // The controls were enabled above, so the saved one can take the focus again. It is
        // cleared at once, or each later idle update would pull the focus back to it.
        SetFocus(saved_focus_);
        saved_focus_ = nullptr;
    }
}

void TagListPage::ShowPanel(bool shown) {
    // The panel lies over the list's lower part: the frame above the list, the rest above the frame.
    for (const int id : {IDC_PANEL_FRAME, IDC_PANEL_NAME, IDC_PANEL_STATUS, IDC_PROGRESS, IDC_STOP}) {
        // Each control is raised to the top in turn, so the order of the ids is the stacking order
        // and the frame has to come first.
        const HWND control = GetDlgItem(dialog_, id);
        if (shown)
            SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
    }
}

// Changes the state and, on idle, empties the recording bar. Callers run UpdateButtons themselves
// once their other settings are in place.
void TagListPage::SetState(OperationState state) {
    state_ = state;
    if (state == OperationState::kIdle)
        SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETPOS, 0, 0);
}

void TagListPage::OnSize(int width, int height) {
    const TagListLayout layout = LayOutTagListPage(width, height, GetScreenDpi().x);
    PlaceControl(list_, layout.list);
    // The label keeps its visibility: the rows decide it.
    MoveWindow(GetDlgItem(dialog_, IDC_NO_ITEM), layout.no_item.x, layout.no_item.y, layout.no_item.width,
               layout.no_item.height, TRUE);
    PlaceControl(GetDlgItem(dialog_, IDC_RECORD), layout.record);
    PlaceControl(GetDlgItem(dialog_, IDC_PLAY), layout.play);
    PlaceControl(GetDlgItem(dialog_, IDC_DELETE), layout.remove);
    // Export and Raw share the right-hand place, since a page has only one of them. Other kinds
    // place neither.
    if (kind_ == TagListKind::kVoiceTags) {
        PlaceControl(GetDlgItem(dialog_, IDC_EXPORT), layout.right);
        PlaceControl(GetDlgItem(dialog_, IDC_IMPORT), layout.left);
    } else if (kind_ == TagListKind::kSim) {
        PlaceControl(GetDlgItem(dialog_, IDC_RAW), layout.right);
    }
    // PlaceControl also sets visibility, so a resize must not reveal the panel outside a
    // recording. It is hidden as well when the layout has no room for the buttons.
    const bool panel = layout.buttons && state_ == OperationState::kRecording;
    const auto panel_place = [panel](Place p) {
        p.shown = panel;
        return p;
    };
    PlaceControl(GetDlgItem(dialog_, IDC_PANEL_FRAME), panel_place(layout.frame));
    PlaceControl(GetDlgItem(dialog_, IDC_PANEL_NAME), panel_place(layout.name));
    PlaceControl(GetDlgItem(dialog_, IDC_PANEL_STATUS), panel_place(layout.status));
    PlaceControl(GetDlgItem(dialog_, IDC_PROGRESS), panel_place(layout.progress));
    PlaceControl(GetDlgItem(dialog_, IDC_STOP), panel_place(layout.stop));
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, ListClientWidth(list_));
}

void TagListPage::OnDrawItem(const DRAWITEMSTRUCT& item) {
    if (item.hwndItem == list_) {
        PaintRow(item);
        return;
    }
    // DrawTagButton reports whether the button was one of the shared ones; what it declines goes
    // to the derived page.
    if (!DrawTagButton(item, context_.resource_module.get()))
        PaintPageButton(item);
}

void TagListPage::OnCommand(int id) {
    switch (id) {
        case IDC_RECORD:
            OnRecord();
            break;
        case IDC_PLAY:
            OnPlay();
            break;
        case IDC_STOP:
            OnStop();
            break;
        case IDC_DELETE:
            OnDelete();
            break;
        default:
            OnPageCommand(id);
    }
}

// Needs a selected row and an idle page. The panel's texts and bar are prepared before
// UpdateButtons shows it, and the controller starts last, so its messages find the page already in
// the recording state.
void TagListPage::OnRecord() {
    const int row = Selected();
    if (row < 0 || state_ != OperationState::kIdle)
        return;
    // Read before UpdateButtons, which moves the focus to Stop.
    saved_focus_ = GetFocus();
    operation_row_ = row;
    SetState(OperationState::kRecording);
    SetDlgItemTextW(dialog_, IDC_PANEL_NAME, RowName(row).c_str());
    SetDlgItemTextW(dialog_, IDC_PANEL_STATUS, context_.Text(u"IDS_FIRSTUTTER").c_str());
    StartRecordingBar(GetDlgItem(dialog_, IDC_PROGRESS), ticks_);
    UpdateButtons();
    context_.controller.StartRecord(dialog_, RowId(row), RowType(row));
}

// Works like OnRecord without the panel, and the focus is not moved to Stop.
void TagListPage::OnPlay() {
    const int row = Selected();
    if (row < 0 || state_ != OperationState::kIdle)
        return;
    saved_focus_ = GetFocus();
    operation_row_ = row;
    SetState(OperationState::kPlaying);
    UpdateButtons();
    context_.controller.StartPlay(dialog_, RowId(row), RowType(row));
}

// Serves the Stop button, the end of the recording bar and the end of playback alike, so all three
// leave the page in the same idle state.
void TagListPage::OnStop() {
    context_.controller.StopOperation();
    SetState(OperationState::kIdle);
    UpdateButtons();
}

void TagListPage::OnDelete() {
    const int row = Selected();
    if (row < 0 || state_ != OperationState::kIdle)
        return;
    if (MessageBoxW(dialog_, context_.Text(u"DeleteVoiceTag").c_str(),
                    context_.Text(u"VoiceSpeedDial").c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        // Refusing the deletion leaves the tag and the state as they were and returns the focus to
        // the button.
        SetFocus(GetDlgItem(dialog_, IDC_DELETE));
        return;
    }
    // While the removal runs the state is not idle, so a timer tick or another command reaching
    // the page would do nothing.
    SetState(OperationState::kDeleting);
    context_.controller.RemoveTag(RowId(row), RowType(row));
    SetState(OperationState::kIdle);
    AfterDelete(row);
}

// Posted, so the refresh runs after OnDelete has returned. It is unforced, so a page sees the
// deletion by its own comparison, as SimPage does with the model file's time.
void TagListPage::AfterDelete(int) {
    PostMessageW(dialog_, WM_ACTIVATE, WA_ACTIVE, 0);
}

void TagListPage::AfterTrained() {
    PostMessageW(dialog_, WM_ACTIVATE, WA_ACTIVE, 0);
}

// Training needs two utterances: the first step message changes the prompt and empties the bar for
// the second. The trained message reports the result without ending the operation; the finished
// message is what returns the page to idle.
void TagListPage::OnWorker(WPARAM step, LPARAM value) {
    if (step == kWorkerSpeakAgain) {
        // The rows may have been replaced since the operation began, so the remembered number is
        // checked before use.
        if (ValidRow(operation_row_))
            SetDlgItemTextW(dialog_, IDC_PANEL_NAME, RowName(operation_row_).c_str());
        SetDlgItemTextW(dialog_, IDC_PANEL_STATUS, context_.Text(u"IDS_SECONDUTTER").c_str());
        SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    } else if (step == kWorkerTrained) {
        const auto result = static_cast<HRESULT>(value);
        ShowTrainingResult(context_, dialog_, result);
        // Only a tag that was really made calls for a refresh; other results just get their
        // message.
        if (result == S_OK)
            AfterTrained();
    } else if (step == kWorkerFinished) {
        context_.controller.StopOperation();
        SetState(OperationState::kIdle);
        UpdateButtons();
    }
}

void TagListPage::OnCaptureTick() {
    // Ticks still queued after a stop are ignored, and the state is tested first so that they do
    // not move the bar either.
    if (state_ == OperationState::kRecording && StepRecordingBar(GetDlgItem(dialog_, IDC_PROGRESS), ticks_))
        OnStop();
}

void TagListPage::OnPlayProgress(WPARAM buffers, LPARAM played) {
    // Playback is over when the played count reaches the total: 4 of 4 stops it, 3 of 4 does not.
    if (state_ == OperationState::kPlaying && buffers == static_cast<WPARAM>(played))
        OnStop();
}

void TagListPage::OnContextMenu(HWND window, LPARAM point) {
    if (window != list_ || state_ != OperationState::kIdle)
        return;
    const int row = ContextMenuTarget(list_, point, true, RowCount());
    if (row < 0)
        return;
    std::vector<MenuItem> items;
    // On the voice tag page the rows are tags themselves, so the full menu is offered. Elsewhere
    // an untagged row gets only Record, as there is nothing to play or delete.
    const bool all = kind_ == TagListKind::kVoiceTags || RowTagged(row);
    if (all)
        items.push_back({IDC_PLAY, context_.Text(u"Play")});
    items.push_back({IDC_RECORD, context_.Text(u"Record")});
    if (all)
        items.push_back({IDC_DELETE, context_.Text(u"Delete")});
    // The items carry the ids of the buttons, so a choice can take the same path through
    // OnCommand.
    TrackRowMenu(list_, row, dialog_, RowMenuPoint(list_, row), items);
}

// The operation is stopped first, because it reports to this dialog. The list still exists during
// its parent's WM_DESTROY, so its subclass can be removed here.
void TagListPage::OnDestroy() {
    context_.controller.StopOperation();
    SetState(OperationState::kIdle);
    KillTimer(dialog_, kRefreshTimer);
    mark_icon_.Reset();
    RemoveListSubclass(list_);
}

}  // namespace vsd::settings
