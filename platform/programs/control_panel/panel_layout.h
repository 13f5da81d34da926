// Where the control panel draws its groups and applets, apart from any window: each group that has applets
// gets a heading band, then its applets in rows of cells (icon above, name below), in the order listed.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/geometry.h"
#include "platform/programs/control_panel/applet_host.h"

namespace vsd::programs {

struct PanelHeading {
    AppletGroup group;
    RECT band;
};
struct PanelCell {
    std::size_t applet;
    RECT cell;
    RECT icon;
    RECT label;
};

// Sizes at 96 dpi; `scale` turns them into pixels of the screen.
class PanelLayout {
  public:
    static constexpr int kHeadingHeight = 20;
    static constexpr int kCellWidth = 78;
    static constexpr int kCellHeight = 72;
    static constexpr int kIconSize = 32;

    PanelLayout(const std::vector<AppletGroup>& groups, int width, int (*scale)(int));

    const std::vector<PanelHeading>& headings() const { return headings_; }
    const std::vector<PanelCell>& cells() const { return cells_; }
    int height() const { return height_; }
    // The applet whose cell holds the point (before scrolling), or -1.
    int HitTest(POINT point) const;

  private:
    std::vector<PanelHeading> headings_;
    std::vector<PanelCell> cells_;
    int height_ = 0;
};

}  // namespace vsd::programs
