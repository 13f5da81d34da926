// VoiceTagPage: every stored voice tag, contacts first, then SIM entries, then programs, each row with the
// owner's name and the number's label and number; export and import of all tags (Exp, Imp).
#pragma once

#include <vector>

#include "settings/tag_list_page.h"

namespace vsd::settings {

class VoiceTagPage : public TagListPage {
  public:
    VoiceTagPage(HWND dialog, LPARAM init_param);
    ~VoiceTagPage() override = default;

  protected:
    bool Rebuild(bool forced) override;
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    std::uint32_t RowId(int row) const override { return rows_[static_cast<std::size_t>(row)].id; }
    std::uint32_t RowType(int row) const override {
        return static_cast<std::uint32_t>(rows_[static_cast<std::size_t>(row)].type);
    }
    bool RowTagged(int) const override { return true; }
    WString RowName(int row) const override { return rows_[static_cast<std::size_t>(row)].name; }
    void PaintRow(const DRAWITEMSTRUCT& item) override;
    int RowHeight() const override { return 32; }
    void AfterDelete(int row) override;
    void AfterTrained() override {}
    bool OnPageCommand(int id) override;
    void PaintPageButton(const DRAWITEMSTRUCT& item) override;

  private:
    // The owner's name of a tag; false when the owner cannot be found.
    bool OwnerName(const TagPair& tag, WString* name, bool* retry);
    WString Detail(const VoiceTagRow& row);

    std::vector<VoiceTagRow> rows_;
    FILETIME model_time_{};
    bool complete_ = true;
    UniqueIcon picture_;
};

}  // namespace vsd::settings
