/*
 * Shows a contact's phone numbers and lets the user record, play and delete a voice tag for each.
 * Refresh builds rows_ from the contact store and the engine's stored tags, and the owner-drawn
 * list paints from rows_. Recording and playing start through BeginOperation, run in the
 * controller, and report back by window messages to the dialog. They come to rest in OnStop,
 * whether the user, a full bar, the end of playback or the worker ends them. state_ decides which
 * controls are usable and which late messages are ignored, so a change of state is followed by
 * UpdateButtons.
 */
#include "controls/number_dialog.h"

#include <algorithm>
#include <vector>

#include "common/owner_draw.h"
#include "contracts/suite_names.h"
#include "controls/dialog_object.h"
#include "controls/list_rows.h"
#include "platform/controls/controls.h"
#include "platform/menus/menus.h"
#include "platform/window/paint.h"

namespace vsd {
namespace {

constexpr DWORD kNumberListBytes = 2048;
constexpr int kNameCapacity = 128;
constexpr int kRowHeight = 18;
constexpr int kIconColumn = 22;
constexpr int kTitleBand = 23;

void Enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// The list's WS_DISABLED bit, set and cleared without the focus moving.
void SetListEnabled(HWND list, bool on) {
    // Writing the style bit directly repaints nothing, so the list is invalidated here.
    // PaintRowGround then asks IsWindowEnabled and picks the colours for the new state.
    const LONG style = GetWindowLongW(list, GWL_STYLE);
    SetWindowLongW(list, GWL_STYLE, on ? (style & ~static_cast<LONG>(WS_DISABLED)) : (style | WS_DISABLED));
    InvalidateRect(list, nullptr, TRUE);
}

}  // namespace

// The dialog is modal and keeps a reference to the context, which must therefore live until this
// call returns. The result is the id given to EndDialog, or what DialogBoxParamW answers when it
// fails.
INT_PTR RunNumberDialog(HINSTANCE template_module, HWND owner, TagContext& context) {
    return DialogBoxParamW(template_module, MAKEINTRESOURCEW(kNumberDialogTemplate), owner,
                           DialogObjectProc<NumberDialog>, reinterpret_cast<LPARAM>(&context));
}

// Runs inside WM_INITDIALOG, whose parameter is the context pointer given by RunNumberDialog. The
// size field of activation_ must be set before the first WM_ACTIVATE or WM_SETTINGCHANGE passes it
// to the shell.
NumberDialog::NumberDialog(HWND dialog, LPARAM context)
    : dialog_(dialog), list_(GetDlgItem(dialog, kList)), context_(*reinterpret_cast<TagContext*>(context)) {
    activation_.cbSize = sizeof activation_;
}

// TRUE tells the dialog manager that the message is dealt with. WM_INITDIALOG differs, as its
// answer concerns the focus, and so does WM_MEASUREITEM, which hands on the answer of
// MeasureListItem.
INT_PTR NumberDialog::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_ACTIVATE:
            OnActivate(wparam, lparam);
            return TRUE;
        case WM_SETTINGCHANGE:
            SHHandleWMSettingChange(dialog_, wparam, lparam, &activation_);
            return TRUE;
        case WM_PAINT:
            OnPaint();
            return TRUE;
        case WM_SIZE:
            OnSize(LOWORD(static_cast<std::uintptr_t>(lparam)), HIWORD(static_cast<std::uintptr_t>(lparam)));
            return TRUE;
        case WM_DRAWITEM:
            OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_MEASUREITEM:
            return MeasureListItem(list_, reinterpret_cast<MEASUREITEMSTRUCT*>(lparam));
        case WM_COMMAND:
            OnCommand(LOWORD(wparam));
            return TRUE;
        case WM_NOTIFY:
            OnNotify(*reinterpret_cast<const NMHDR*>(lparam));
            return FALSE;
        case WM_CONTEXTMENU:
            OnContextMenu(reinterpret_cast<HWND>(wparam), lparam);
            return TRUE;
        case MSG_CAPTURE_TICK:
            OnCaptureTick();
            return TRUE;
        case MSG_PLAY_PROGRESS:
            OnPlayProgress(wparam, lparam);
            return TRUE;
        case MSG_WORKER:
            OnWorker(wparam, lparam);
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return TRUE;
        default:
            return FALSE;
    }
}

// Sets up in an order the steps depend on: the labels are measured before the columns are sized,
// and columns, icons and state are ready before Refresh fills the list. FALSE at the end keeps the
// dialog manager from moving the focus away from the list.
BOOL NumberDialog::OnInitDialog() {
    SHINITDLGINFO init{};
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = dialog_;
    init.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN | SHIDIF_EMPTYMENU;
    // Without the engine the dialog ends before it has columns or rows. Messages can still arrive
    // until it is destroyed, and Refresh returns early when there is no engine.
    if (!SHInitDialog(&init) || !context_.controller.EnsureEngine()) {
        EndDialog(dialog_, IDCANCEL);
        return TRUE;
    }
    SetWindowTextW(dialog_, context_.Text(u"VoiceSpeedDial").c_str());  // the title on the top bar
    SetState(OperationState::kIdle);
    saved_focus_ = nullptr;
    operation_row_ = -1;

    // The label column is as wide as the widest label, but at least 20 scaled units, plus 12 of
    // spacing.
    int widest = ScaleX(20);
    for (int type : kLabelledTypes) {
        const WString label = context_.Text(NumberTypeLabelKey(type));
        widest = std::max(widest, static_cast<int>(SendMessageW(list_, LVM_GETSTRINGWIDTHW, 0,
                                                                reinterpret_cast<LPARAM>(label.c_str()))));
    }
    label_width_ = widest + ScaleX(12);
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // The number column takes what the others leave. At a scale of 1, with a list 240 wide and a
    // widest label of 30, the widths are 22, 42, 154 and 22, which add up to 240.
    const int widths[] = {ScaleX(kIconColumn), label_width_,
                          ListClientWidth(list_) - ScaleX(2 * kIconColumn) - label_width_,
                          ScaleX(kIconColumn)};
    for (int c = 0; c < 4; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH;
        column.cx = widths[c];
        SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    if (context_.form.subclass_list)
        InstallListSubclass(list_);
    SetListItemHeight(list_, ScaleY(kRowHeight));
    // The slot is the icon id less kFirstTypeIcon, so slot 0 holds the first icon, which DrawRow
    // also paints as the mark of a tagged row.
    for (int id = kFirstTypeIcon; id <= kLastTypeIcon; ++id)
        icons_[static_cast<std::size_t>(id - kFirstTypeIcon)].Reset(
            LoadTagIcon(context_.resource_module.get(), id));
    // StepRecordingBar relies on this step of 1.
    SendDlgItemMessageW(dialog_, kProgress, PBM_SETSTEP, 1, 0);
    SendDlgItemMessageW(dialog_, kProgress, PBM_SETPOS, 0, 0);
    SetDlgItemTextW(dialog_, context_.form.no_item_label, context_.Text(u"NoPhoneNum").c_str());
    Refresh();
    SetFocus(list_);
    return FALSE;
}

// The contact and the tags may have changed while another window was in front, so they are read
// again when the dialog becomes active. Deactivation reads nothing.
void NumberDialog::OnActivate(WPARAM wparam, LPARAM lparam) {
    SHHandleWMActivate(dialog_, wparam, lparam, &activation_, 0);
    if (LOWORD(wparam) == WA_ACTIVE || LOWORD(wparam) == WA_CLICKACTIVE)
        Refresh();
}

// Reads everything afresh and replaces rows_, so row references and pointers from before the call
// are no longer valid. The order is fixed: the rows are filled, then marked with their tags, then
// counted into the list, and the buttons follow the row that is selected at the end.
void NumberDialog::Refresh() {
    if (context_.controller.engine().engine() == nullptr)
        return;
    WCHAR name[kNameCapacity] = {};
    std::vector<BYTE> number_list(kNumberListBytes);
    DWORD used = 0;
    if (!context_.contacts.GetContact(context_.current_contact, name, kNameCapacity, number_list.data(),
                                      kNumberListBytes, &used))
        used = 0;
    // The name buffer starts zeroed and is shown even when the read fails; used is then 0 and the
    // contact counts as having no numbers.
    SetDlgItemTextW(dialog_, kName, name);
    NumberEntry entries[kMaxNumberRows];
    const int count =
        used == 0 ? 0 : ContactStore::ParseNumberList(number_list.data(), used, entries, kMaxNumberRows);
    rows_.clear();
    // rows_ is already empty here, so UpdateButtons finds no valid row for -1 and shows the label
    // for a contact without numbers.
    if (count <= 0) {
        UpdateButtons(-1);
        SetRowsKeepingSelection(list_, 0);
        ShowWindow(GetDlgItem(dialog_, context_.form.no_item_label), SW_SHOW);
        return;
    }
    // A negative count is taken as 0, since it would turn into a huge size when converted for the
    // vectors.
    const int tag_count = std::max(context_.controller.engine().CountStoredTags(), 0);
    // Each tag takes two neighbouring values: tag 3 lies at indexes 6 and 7.
    std::vector<std::uint32_t> pairs(static_cast<std::size_t>(tag_count) * 2, 0);
    if (tag_count > 0)
        context_.controller.engine().ListStoredTags(pairs.data(), static_cast<std::uint32_t>(tag_count));
    std::vector<TagPair> tags;
    tags.reserve(static_cast<std::size_t>(tag_count));
    for (int i = 0; i < tag_count; ++i)
        tags.push_back({pairs[2 * static_cast<std::size_t>(i)], pairs[2 * static_cast<std::size_t>(i) + 1]});
    const bool sim_contact =
        context_.form.sim_contact_rows && context_.contacts.IsSimContact(context_.current_contact);
    for (int i = 0; i < count; ++i) {
        WString number(entries[i].text != nullptr ? entries[i].text : u"");
        // Longer numbers are cut to kNumberCapacity - 1 characters. The row keeps its own copy,
        // because the buffer the list was read into ends with this call.
        if (number.size() >= static_cast<std::size_t>(kNumberCapacity))
            number.resize(kNumberCapacity - 1);
        // On a form with SIM contact rows, a SIM contact's numbers all get kTypeSim in place of
        // their stored type. The row's type is also what record, play and delete pass to the
        // controller, so it must be settled here.
        const std::int32_t type = sim_contact ? kTypeSim : static_cast<std::int32_t>(entries[i].type);
        rows_.push_back({type, false, std::move(number)});
    }
    MarkTaggedRows(rows_, tags, context_.current_contact);
    ShowWindow(GetDlgItem(dialog_, context_.form.no_item_label), SW_HIDE);
    // The number column needs a new width just when a scroll bar has come or gone.
    if (SetRowsKeepingSelection(list_, static_cast<int>(rows_.size())))
        SizeNumberColumn();
    UpdateButtons(SelectionMark(list_));
}

// Going idle empties the progress bar; the other states leave it to the operation. The controls
// don't change until UpdateButtons is called.
void NumberDialog::SetState(OperationState state) {
    state_ = state;
    if (state == OperationState::kIdle)
        SendDlgItemMessageW(dialog_, kProgress, PBM_SETPOS, 0, 0);
}

// Takes any row number; for one outside rows_ the tag isn't looked up and the row counts as not
// valid. Besides the buttons it sets the list, the label for no numbers and the focus, all from
// state_ and rows_.
void NumberDialog::UpdateButtons(int row) {
    const bool valid = ValidRow(row);
    const NumberButtons buttons =
        NumberButtonStates(valid, valid && rows_[static_cast<std::size_t>(row)].has_tag, state_);
    Enable(dialog_, kPlay, buttons.play);
    Enable(dialog_, kStop, buttons.stop);
    Enable(dialog_, kRecord, buttons.record);
    Enable(dialog_, kDelete, buttons.remove);
    SetListEnabled(list_, buttons.list);
    ShowWindow(GetDlgItem(dialog_, context_.form.no_item_label), rows_.empty() ? SW_SHOW : SW_HIDE);
    // The focus goes back after the Enable calls, because a control that was disabled during the
    // operation can't take it earlier. The saved window is then forgotten, so later idle updates
    // leave the focus alone. While playing or recording the focus waits on Stop, and deleting
    // doesn't move it.
    if (state_ == OperationState::kIdle) {
        if (saved_focus_ != nullptr) {
            SetFocus(saved_focus_);
            saved_focus_ = nullptr;
        }
    } else if (state_ == OperationState::kPlaying || state_ == OperationState::kRecording) {
        SetFocus(GetDlgItem(dialog_, kStop));
    }
}

// Uses the same sum as the column setup in OnInitDialog; the two must stay alike or the columns no
// longer fill the list.
void NumberDialog::SizeNumberColumn() {
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, 2,
                 ListClientWidth(list_) - label_width_ - ScaleX(2 * kIconColumn));
}

void NumberDialog::OnPaint() {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(dialog_, &paint);
    RECT client{};
    GetClientRect(dialog_, &client);
    RECT band{ScaleX(8), 0, client.right, ScaleY(kTitleBand)};
    LOGFONTW description{};
    // A negative height asks for the character height without the font's internal leading.
    description.lfHeight = -ScaleY(12);
    description.lfWeight = FW_BOLD;
    const UniqueGdiObject<HFONT> bold(CreateFontIndirectW(&description));
    const HGDIOBJ old_font = SelectObject(dc, bold.get());
    SetTextColor(dc, GetSysColor(COLOR_ACTIVECAPTION));
    SetBkMode(dc, TRANSPARENT);
    const WString title = context_.Text(u"VoiceTag");
    DrawTextW(dc, title.c_str(), -1, &band,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    // The old font must be back in the DC before the bold one is deleted at the end of this
    // method, as a font still selected must not be deleted.
    SelectObject(dc, old_font);
    // The line takes the lowest scaled unit of the band: at a scale of 1 it runs from 22 to 23.
    const RECT line{0, ScaleY(kTitleBand) - ScaleY(1), client.right, ScaleY(kTitleBand)};
    FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(dialog_, &paint);
}

void NumberDialog::OnSize(int width, int height) {
    const NumberDialogLayout layout = LayOutNumberDialog(width, height, GetScreenDpi().x);
    PlaceControl(GetDlgItem(dialog_, kName), layout.name);
    PlaceControl(list_, layout.list);
    const HWND no_item = GetDlgItem(dialog_, context_.form.no_item_label);
    // This label is moved without PlaceControl, because its visibility depends on rows_ and is set
    // by Refresh and UpdateButtons.
    MoveWindow(no_item, layout.no_item.x, layout.no_item.y, layout.no_item.width, layout.no_item.height,
               TRUE);
    PlaceControl(GetDlgItem(dialog_, kRecord), layout.record);
    PlaceControl(GetDlgItem(dialog_, kStop), layout.stop);
    PlaceControl(GetDlgItem(dialog_, kPlay), layout.play);
    PlaceControl(GetDlgItem(dialog_, kDelete), layout.remove);
    PlaceControl(GetDlgItem(dialog_, kProgress), layout.progress);
    // A size message can arrive while SHInitDialog makes the dialog full screen, before the labels
    // are measured and the columns exist.
    if (label_width_ != 0)
        SizeNumberColumn();
}

void NumberDialog::OnDrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlID == kList)
        DrawRow(item);
    else
        DrawTagButton(item, context_.resource_module.get());
}

// A type whose icon id falls outside the loaded range gives null, and DrawRow then leaves the icon
// column empty.
HICON NumberDialog::TypeIcon(int type) const {
    const int id = NumberTypeIcon(type);
    return id >= kFirstTypeIcon && id <= kLastTypeIcon
               ? icons_[static_cast<std::size_t>(id - kFirstTypeIcon)].get()
               : nullptr;
}

void NumberDialog::DrawRow(const DRAWITEMSTRUCT& item) {
    const int index = static_cast<int>(item.itemID);
    // The list can ask for an item that rows_ doesn't have, for example -1 when it is empty.
    if (!ValidRow(index))
        return;
    const NumberRow& row = rows_[static_cast<std::size_t>(index)];
    PaintRowGround(item);
    const int icon_size = ScaleX(kIconSize), icon_column = ScaleX(kIconColumn);
    // Half of the spare height goes above the icon: in a row 18 high, an icon 16 high starts 1
    // below the top.
    const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - ScaleY(kIconSize)) / 2;
    if (const HICON icon = TypeIcon(row.type))
        DrawIconEx(item.hDC, item.rcItem.left + (icon_column - icon_size) / 2, top, icon, icon_size,
                   ScaleY(kIconSize), 0, nullptr, DI_NORMAL);
    const UINT text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    // The row is painted as one piece, so the text areas repeat the column widths by hand. A
    // change to the columns in OnInitDialog has to be made here too.
    RECT label{item.rcItem.left + icon_column, item.rcItem.top, item.rcItem.left + icon_column + label_width_,
               item.rcItem.bottom};
    if (const WCHAR* key = NumberTypeLabelKey(row.type)) {
        const WString text = context_.Text(key);
        DrawTextW(item.hDC, text.c_str(), -1, &label, text_format);
    }
    RECT number{label.right, item.rcItem.top, item.rcItem.right - icon_column, item.rcItem.bottom};
    DrawTextW(item.hDC, row.number.c_str(), -1, &number, text_format | DT_END_ELLIPSIS);
    // The tag mark goes into the last column, which begins where the number's area ends.
    if (row.has_tag && icons_[0])
        DrawIconEx(item.hDC, number.right + (icon_column - icon_size) / 2, top, icons_[0].get(), icon_size,
                   ScaleY(kIconSize), 0, nullptr, DI_NORMAL);
    PaintRowFocus(item);
}

// The row menu uses the button ids as its commands, so a choice there and a press of the button
// take the same path.
void NumberDialog::OnCommand(int id) {
    switch (id) {
        case kRecord:
            OnRecord();
            break;
        case kPlay:
            OnPlay();
            break;
        case kStop:
            OnStop();
            break;
        case kDelete:
            OnDelete();
            break;
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog_, id);
            break;
        default:
            break;
    }
}

// Returns the selected row, or -1 with nothing changed when no valid row is selected. Callers
// start the controller afterwards, when the screen already shows the new state.
int NumberDialog::BeginOperation(OperationState state) {
    const int row = SelectionMark(list_);
    if (!ValidRow(row))
        return -1;
    SetState(state);
    // Remembered apart from the selection mark, so OnWorker can mark the row that was recorded
    // even if the selection has moved since.
    operation_row_ = row;
    // Must come before UpdateButtons, which moves the focus to Stop.
    saved_focus_ = GetFocus();
    UpdateButtons(row);
    return row;
}

void NumberDialog::OnRecord() {
    const int row = BeginOperation(OperationState::kRecording);
    if (row < 0)
        return;
    // The bar and the tick count are reset before recording starts, so the first capture tick
    // counts from 0.
    StartRecordingBar(GetDlgItem(dialog_, kProgress), ticks_);
    context_.controller.StartRecord(dialog_, context_.current_contact,
                                    static_cast<std::uint32_t>(rows_[static_cast<std::size_t>(row)].type));
}

void NumberDialog::OnPlay() {
    const int row = BeginOperation(OperationState::kPlaying);
    if (row < 0)
        return;
    // The total of an earlier playback must not carry over into the progress worked out by
    // OnPlayProgress.
    play_total_ = 0;
    context_.controller.StartPlay(dialog_, context_.current_contact,
                                  static_cast<std::uint32_t>(rows_[static_cast<std::size_t>(row)].type));
}

// Besides the Stop button, the last capture tick, the end of playback and the worker's final
// message lead here. More than one of them can come for the same operation, so StopOperation may
// be called when nothing is running any more.
void NumberDialog::OnStop() {
    context_.controller.StopOperation();
    SetState(OperationState::kIdle);
    UpdateButtons(SelectionMark(list_));
}

void NumberDialog::OnDelete() {
    const int row = SelectionMark(list_);
    if (!ValidRow(row))
        return;
    const WString question = context_.Text(u"DeleteVoiceTag"), title = context_.Text(u"VoiceTag");
    if (MessageBoxW(dialog_, question.c_str(), title.c_str(), MB_YESNO) != IDYES) {
        // After a refusal the focus returns to the button the question came from.
        SetFocus(GetDlgItem(dialog_, kDelete));
        return;
    }
    SetState(OperationState::kDeleting);
    // The reference is taken after the question, because closing the message box activates the
    // dialog again and Refresh then rebuilds rows_. One taken earlier would point into the old
    // rows.
    NumberRow& target = rows_[static_cast<std::size_t>(row)];
    context_.controller.RemoveTag(context_.current_contact, static_cast<std::uint32_t>(target.type));
    target.has_tag = false;
    SetState(OperationState::kIdle);
    // The mark is cleared in the row itself, so redrawing this one row is enough and the list
    // needn't be read again.
    SendMessageW(list_, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
    UpdateButtons(row);
}

void NumberDialog::OnNotify(const NMHDR& header) {
    if (header.hwndFrom != list_ || header.code != LVN_ITEMCHANGED)
        return;
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // Reacts when a row gains the focus, not to the other state changes that come with a move,
    // such as the old row losing it. Selecting a row that already has the focus therefore brings
    // no update, and Refresh calls UpdateButtons itself.
    if ((change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_FOCUSED) &&
        !(change.uOldState & LVIS_FOCUSED))
        UpdateButtons(change.iItem);
}

void NumberDialog::OnContextMenu(HWND window, LPARAM point) {
    if (window != list_ || state_ != OperationState::kIdle || rows_.empty())
        return;
    // With false for taps, a tap beside the rows opens no menu, while the keyboard uses the
    // selection mark.
    const int row = ContextMenuTarget(list_, point, false, static_cast<int>(rows_.size()));
    if (row < 0)
        return;
    std::vector<MenuItem> items;
    // Play and Delete are offered just for a row with a tag, so an untagged one gets Record alone.
    const bool tagged = rows_[static_cast<std::size_t>(row)].has_tag;
    if (tagged)
        items.push_back({kPlay, context_.Text(u"Play")});
    items.push_back({kRecord, context_.Text(u"Record")});
    if (tagged)
        items.push_back({kDelete, context_.Text(u"Delete")});
    // From the keyboard over the row, else where the stylus is.
    const POINT at = IsKeyboardMenuPoint(point) ? RowMenuPoint(list_, row) : MenuPoint(point);
    TrackRowMenu(list_, row, dialog_, at, items);
}

void NumberDialog::OnCaptureTick() {
    // A tick that is still in the queue after a stop is ignored. The state is tested first, so
    // such a tick isn't counted either.
    if (state_ == OperationState::kRecording && StepRecordingBar(GetDlgItem(dialog_, kProgress), ticks_))
        OnStop();
}

void NumberDialog::OnPlayProgress(WPARAM buffers, LPARAM played) {
    if (state_ != OperationState::kPlaying)
        return;
    // The qualification is needed because the method of the same name hides the free function that
    // does the arithmetic.
    const PlayProgress progress = vsd::OnPlayProgress(play_total_, buffers, played);
    // The range is set before the position, since the bar limits a position to its current range.
    // One left at 0..50 by a recording would hold a position of 80 at 50.
    if (progress.set_range)
        SendDlgItemMessageW(dialog_, kProgress, PBM_SETRANGE32, 0, play_total_);
    SendDlgItemMessageW(dialog_, kProgress, PBM_SETPOS, static_cast<WPARAM>(progress.position), 0);
    if (progress.complete)
        OnStop();
}

// Two steps matter here: the training result, which carries an HRESULT in the value, and the end
// of the work, which returns the dialog to idle.
void NumberDialog::OnWorker(WPARAM step, LPARAM value) {
    if (step == kWorkerTrained) {
        const auto result = static_cast<HRESULT>(value);
        ShowTrainingResult(context_, dialog_, result);
        // Showing the result can reactivate the dialog and rebuild rows_, so the remembered row is
        // checked again before use. Success codes other than S_OK don't mark the row.
        if (result == S_OK && ValidRow(operation_row_)) {
            rows_[static_cast<std::size_t>(operation_row_)].has_tag = true;
            SendMessageW(list_, LVM_REDRAWITEMS, static_cast<WPARAM>(operation_row_), operation_row_);
        }
    } else if (step == kWorkerFinished) {
        OnStop();
    }
}

// The operation is stopped first, because its messages are addressed to this window. The subclass
// is removed under the same form flag that installed it. DialogObjectProc deletes the object as
// soon as this message has been handled.
void NumberDialog::OnDestroy() {
    context_.controller.StopOperation();
    SetState(OperationState::kIdle);
    if (context_.form.subclass_list)
        RemoveListSubclass(list_);
    rows_.clear();
}

}  // namespace vsd
