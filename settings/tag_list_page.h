// TagListPage: what the three tag list pages share (every tag, the SIM entries, the programs): the list with
// its subclass, the buttons and the recording panel, the states of an operation through the voice tag
// controller, the refresh on activation and every 2 s, the context menu and the layout. Each page says what
// its rows are, how it paints them and what it does after a delete or a training.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/tag_rules.h"
#include "platform/dialogs/dialogs.h"
#include "settings/settings_context.h"
#include "settings/tag_list_rules.h"
#include "settings/tag_rows.h"

namespace vsd::settings {

class TagListPage {
  public:
    TagListPage(HWND dialog, LPARAM init_param, TagListKind kind, int list_id);
    virtual ~TagListPage();
    TagListPage(const TagListPage&) = delete;
    TagListPage& operator=(const TagListPage&) = delete;

    INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);

  protected:
    // Reads the rows again when their stamp changed (or `forced`); true when they changed.
    virtual bool Rebuild(bool forced) = 0;
    virtual int RowCount() const = 0;
    virtual std::uint32_t RowId(int row) const = 0;
    virtual std::uint32_t RowType(int row) const = 0;
    virtual bool RowTagged(int row) const = 0;
    virtual WString RowName(int row) const = 0;
    virtual void PaintRow(const DRAWITEMSTRUCT& item) = 0;
    // The row height at 96 dpi, or 0 for the list's own.
    virtual int RowHeight() const { return 0; }
    // After a delete or a successful training: by default the page activates itself again (a refresh).
    virtual void AfterDelete(int row);
    virtual void AfterTrained();
    // Commands of the page's own buttons (Exp, Imp, Raw); false for others.
    virtual bool OnPageCommand(int id) {
        (void)id;
        return false;
    }
    // The icons of the page's own buttons (Exp, Imp, Raw).
    virtual void PaintPageButton(const DRAWITEMSTRUCT& item) { (void)item; }

    // Shows the "No Item" label with the text of `key`, or hides it.
    void ShowLabel(LPCWSTR key, bool shown);
    // After the rows changed: the item count, the kept selection, the "No Item" label, the buttons.
    void ShowRows();
    void UpdateButtons();
    void RefreshNow(bool forced);
    bool ValidRow(int row) const { return row >= 0 && row < RowCount(); }
    // The engine's stored tags, and its model file's time (zero without an engine).
    std::vector<TagPair> StoredTags();
    FILETIME ModelFileTime();
    int Selected() const;
    HICON mark_icon() const { return mark_icon_.get(); }
    HFONT bold() const { return bold_ ? bold_->get() : nullptr; }

    HWND dialog_;
    HWND list_;
    SettingsContext& context_;
    TagListKind kind_;
    OperationState state_ = OperationState::kIdle;

  private:
    BOOL OnInitDialog();
    INT_PTR OnNotify(const NMHDR& header);
    void OnActivated();
    void OnDeactivated();
    void OnTimer();
    void OnSize(int width, int height);
    void OnDrawItem(const DRAWITEMSTRUCT& item);
    void OnCommand(int id);
    void OnRecord();
    void OnPlay();
    void OnStop();
    void OnDelete();
    void OnWorker(WPARAM step, LPARAM value);
    void OnCaptureTick();
    void OnPlayProgress(WPARAM buffers, LPARAM played);
    void OnContextMenu(HWND window, LPARAM point);
    void OnDestroy();
    void ShowPanel(bool shown);
    void SetState(OperationState state);

    int operation_row_ = -1;
    int ticks_ = 0;
    HWND saved_focus_ = nullptr;
    UniqueIcon mark_icon_;
    std::unique_ptr<BoldFont> bold_;
};

}  // namespace vsd::settings
