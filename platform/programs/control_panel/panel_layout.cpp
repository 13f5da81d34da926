/*
 * Computes the rectangles of headings and cells once, in the constructor, and answers hit tests
 * from them. It walks the groups in display order and moves y down past each heading and row.
 * Cells therefore stand in screen order, while each keeps its applet's index in the caller's list.
 */
#include "platform/programs/control_panel/panel_layout.h"

#include <algorithm>

namespace vsd::programs {

PanelLayout::PanelLayout(const std::vector<AppletGroup>& groups, int width, int (*scale)(int)) {
    const int heading = scale(kHeadingHeight), cell_width = scale(kCellWidth),
              cell_height = scale(kCellHeight), icon = scale(kIconSize), gap = scale(4);
    // A width of 240 with cells of 78 gives 3 columns and a left margin of 3. A width below one
    // cell still gives one column, which also keeps columns from being 0.
    const int columns = std::max(1, width / cell_width);
    const int left = (width - columns * cell_width) / 2;
    int y = 0;
    for (AppletGroup group : kGroupsInOrder) {
        int column = 0;
        bool headed = false;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (groups[i] != group)
                continue;
            if (!headed) {
                headings_.push_back({group, {0, y, width, y + heading}});
                y += heading;
                headed = true;
            }
            const int x = left + column * cell_width;
            PanelCell cell{i, {x, y, x + cell_width, y + cell_height}, {}, {}};
            cell.icon = {x + (cell_width - icon) / 2, y + gap, x + (cell_width + icon) / 2, y + gap + icon};
            cell.label = {x + gap / 2, cell.icon.bottom + gap / 2, x + cell_width - gap / 2, y + cell_height};
            cells_.push_back(cell);
            if (++column == columns) {
                column = 0;
                y += cell_height;
            }
        }
        // Only a partly filled row is still to be added; a full one was counted when column went
        // back to 0.
        if (column != 0)
            y += cell_height;
    }
    height_ = y;
}

int PanelLayout::HitTest(POINT point) const {
    for (const PanelCell& cell : cells_) {
        // Right and bottom edges are excluded, so a point on a shared border belongs to one cell
        // only.
        if (point.x >= cell.cell.left && point.x < cell.cell.right && point.y >= cell.cell.top &&
            point.y < cell.cell.bottom)
            return static_cast<int>(cell.applet);
    }
    return -1;
}

}  // namespace vsd::programs
