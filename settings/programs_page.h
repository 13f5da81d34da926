// ProgramsPage: the programs of the Start menu from the tag database, each marked when it has a voice tag.
#pragma once

#include <vector>

#include "settings/database_rows.h"
#include "settings/tag_list_page.h"

namespace vsd::settings {

class ProgramsPage : public TagListPage {
  public:
    ProgramsPage(HWND dialog, LPARAM init_param);

  protected:
    bool Rebuild(bool forced) override;
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    std::uint32_t RowId(int row) const override {
        return static_cast<std::uint32_t>(rows_[static_cast<std::size_t>(row)].id);
    }
    std::uint32_t RowType(int) const override { return kTypeProgram; }
    bool RowTagged(int row) const override { return rows_[static_cast<std::size_t>(row)].tagged; }
    WString RowName(int row) const override { return rows_[static_cast<std::size_t>(row)].name; }
    void PaintRow(const DRAWITEMSTRUCT& item) override;

  private:
    std::vector<DatabaseRow> rows_;
    RowStamp stamp_;
    bool read_ = false;
};

}  // namespace vsd::settings
