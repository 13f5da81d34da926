# The icons of the owner-drawn button tests (tools/icons/draw_icons.py common/tests/data/icons.py common/tests/data).
ICONS = {
    "play": [("circle", 8, 8, 7.5, "#1B7F3A"), ("poly", [(6, 4), (12, 8), (6, 12)], "#FFFFFF")],
    "play_disabled": [("ring", 8, 8, 7, 1, "#9A9A9A"), ("poly", [(6, 4), (12, 8), (6, 12)], "#9A9A9A")],
}
