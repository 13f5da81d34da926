/*
 * Tracks which page is current and which have been created, and moves between them by the host's
 * answers; current_ changes only once the new page has accepted.
 */
#include "platform/dialogs/page_switcher.h"

namespace vsd::dialogs {

bool PageSwitcher::Activate(int index) {
    if (!created_[static_cast<std::size_t>(index)]) {
        if (!host_.CreatePage(index))
            return false;
        // Set before kSetActive is sent, so a page that refuses it is not created again and still
        // hears kApply and kReset.
        created_[static_cast<std::size_t>(index)] = true;
    }
    return host_.Notify(index, PageEvent::kSetActive) != -1;
}

bool PageSwitcher::SwitchTo(int index) {
    if (index < 0 || index >= count())
        return false;
    if (index == current_)
        return true;
    const int old = current_;
    if (old >= 0 && host_.Notify(old, PageEvent::kKillActive) != 0)
        return false;
    if (!Activate(index)) {
        if (old >= 0)
            host_.Notify(old, PageEvent::kSetActive);
        return false;
    }
    if (old >= 0)
        host_.ShowPage(old, false);
    host_.ShowPage(index, true);
    current_ = index;
    return true;
}

bool PageSwitcher::Apply() {
    if (current_ >= 0 && host_.Notify(current_, PageEvent::kKillActive) != 0)
        return false;
    for (int i = 0; i < count(); ++i) {
        if (!created_[static_cast<std::size_t>(i)])
            continue;
        const LRESULT answer = host_.Notify(i, PageEvent::kApply);
        if (answer == kPageInvalidNoChangePage)
            return false;
        if (answer == kPageInvalid) {
            // Unless page i is already current, the current page hears kKillActive a second time
            // here; the sheet stays open either way.
            SwitchTo(i);
            return false;
        }
    }
    return true;
}

void PageSwitcher::Reset() {
    for (int i = 0; i < count(); ++i) {
        if (created_[static_cast<std::size_t>(i)])
            host_.Notify(i, PageEvent::kReset);
    }
}

}  // namespace vsd::dialogs
