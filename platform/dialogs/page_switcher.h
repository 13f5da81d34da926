// The order of a property sheet's page changes, without windows. The host creates the pages' dialogs
// and delivers their notifications; the switcher decides who is told what, and when a change is refused:
//   switching: the current page hears kKillActive (a non-zero answer keeps it), the new page is created
//   when it is first shown, then hears kSetActive (-1 refuses it: the old page is activated again), then
//   the old page is hidden and the new one shown;
//   applying (the sheet's OK): kKillActive to the current page, then kApply to every created page in
//   order; an answer of kInvalid makes that page current and keeps the sheet open, kInvalidNoChangePage
//   keeps the sheet open on the current page;
//   cancelling: kReset to every created page.
#pragma once

#include <vector>

#include "platform/core/types.h"

namespace vsd::dialogs {

enum class PageEvent { kSetActive, kKillActive, kApply, kReset };

inline constexpr LRESULT kPageInvalid = 1;              // PSNRET_INVALID
inline constexpr LRESULT kPageInvalidNoChangePage = 2;  // PSNRET_INVALID_NOCHANGEPAGE

class PageHost {
  public:
    virtual ~PageHost() = default;
    virtual bool CreatePage(int index) = 0;
    virtual LRESULT Notify(int index, PageEvent event) = 0;  // the page's DWL_MSGRESULT
    virtual void ShowPage(int index, bool show) = 0;
};

class PageSwitcher {
  public:
    PageSwitcher(PageHost& host, int count) : host_(host), created_(static_cast<std::size_t>(count), false) {}

    int current() const { return current_; }
    bool created(int index) const { return created_.at(static_cast<std::size_t>(index)); }
    int count() const { return static_cast<int>(created_.size()); }

    // Returns whether `index` is current afterwards.
    bool SwitchTo(int index);
    // Returns whether the sheet may close.
    bool Apply();
    void Reset();

  private:
    bool Activate(int index);
    PageHost& host_;
    std::vector<bool> created_;
    int current_ = -1;
};

}  // namespace vsd::dialogs
