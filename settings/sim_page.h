// SimPage: the SIM card's phonebook entries, each marked when it has a voice tag, in one line (display mode
// 1) or two lines (mode 2) per entry; Raw switches the mode and keeps it in SupportSIM.
#pragma once

#include <vector>

#include "settings/database_rows.h"
#include "settings/tag_list_page.h"

namespace vsd::settings {

class SimPage : public TagListPage {
  public:
    SimPage(HWND dialog, LPARAM init_param);

  protected:
    bool Rebuild(bool forced) override;
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    std::uint32_t RowId(int row) const override {
        return static_cast<std::uint32_t>(rows_[static_cast<std::size_t>(row)].id);
    }
    std::uint32_t RowType(int) const override { return kTypeSim; }
    bool RowTagged(int row) const override { return rows_[static_cast<std::size_t>(row)].tagged; }
    WString RowName(int row) const override { return rows_[static_cast<std::size_t>(row)].name; }
    void PaintRow(const DRAWITEMSTRUCT& item) override;
    int RowHeight() const override { return SimRowHeight(mode_); }
    bool OnPageCommand(int id) override;
    void PaintPageButton(const DRAWITEMSTRUCT& item) override;

  private:
    void NotReady();

    std::vector<DatabaseRow> rows_;
    RowStamp stamp_;
    bool read_ = false;
    int mode_;
};

}  // namespace vsd::settings
