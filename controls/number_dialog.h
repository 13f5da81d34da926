// NumberDialog (dialog 100): one contact's phone numbers, each with its voice tag, which the owner records
// (twice when the engine asks for it), stops, plays back and deletes. Opened by the settings program's
// contacts page and by the Contacts extension for the context's current contact.
#pragma once

#include <array>
#include <vector>

#include "common/unique_handle.h"
#include "controls/list_rows.h"
#include "controls/tag_context.h"
#include "controls/tag_rules.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/gdi/gdi.h"

namespace vsd {

inline constexpr WORD kNumberDialogTemplate = 100;

// Runs the dialog modally from `template_module`'s dialog 100; IDOK, IDCANCEL (also when the engine cannot be
// had), or -1 when the dialog could not be made.
INT_PTR RunNumberDialog(HINSTANCE template_module, HWND owner, TagContext& context);

class NumberDialog {
  public:
    // The control identifiers of dialog 100.
    enum Control : int {
        kName = 1000,
        kList = 1001,
        kPlay = kPlayButton,
        kRecord = kRecordButton,
        kStop = kStopButton,
        kDelete = kDeleteButton,
        kProgress = 1006,
        kNoItem = 1008,  // the settings program's template; the form may name another (TagContext::form)
    };

    NumberDialog(HWND dialog, LPARAM context);
    NumberDialog(const NumberDialog&) = delete;
    NumberDialog& operator=(const NumberDialog&) = delete;

    INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);

  private:
    BOOL OnInitDialog();
    void OnActivate(WPARAM wparam, LPARAM lparam);
    void OnPaint();
    void OnSize(int width, int height);
    void OnDrawItem(const DRAWITEMSTRUCT& item);
    void OnCommand(int id);
    void OnNotify(const NMHDR& header);
    void OnContextMenu(HWND window, LPARAM point);
    void OnCaptureTick();
    void OnPlayProgress(WPARAM buffers, LPARAM played);
    void OnWorker(WPARAM step, LPARAM value);
    void OnDestroy();

    // Starts an operation on the marked row: its index, or -1 (nothing started) without a valid one.
    int BeginOperation(OperationState state);
    void OnRecord();
    void OnPlay();
    void OnStop();
    void OnDelete();

    void Refresh();
    void SetState(OperationState state);
    void UpdateButtons(int row);
    void SizeNumberColumn();
    bool ValidRow(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
    void DrawRow(const DRAWITEMSTRUCT& item);
    HICON TypeIcon(int type) const;

    HWND dialog_;
    HWND list_;
    TagContext& context_;
    SHACTIVATEINFO activation_{};
    OperationState state_ = OperationState::kIdle;
    HWND saved_focus_ = nullptr;
    int operation_row_ = -1;
    int ticks_ = 0;
    int play_total_ = 0;
    int label_width_ = 0;
    std::vector<NumberRow> rows_;
    std::array<UniqueIcon, kLastTypeIcon - kFirstTypeIcon + 1> icons_;
};

}  // namespace vsd
