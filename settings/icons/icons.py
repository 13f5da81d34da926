# The settings program's own icons (tools/icons/draw_icons.py settings/icons/icons.py settings/icons).
ICONS = {
    # The program: a microphone in a blue disc.
    "settings": [
        ("circle", 8, 8, 7.6, "#1F5FA8"),
        ("rect", 6.4, 3, 9.6, 9, "#FFFFFF"), ("circle", 8, 3.6, 1.6, "#FFFFFF"), ("circle", 8, 8.6, 1.6, "#FFFFFF"),
        ("ring", 8, 8.2, 3.2, 1.0, "#FFFFFF"), ("rect", 4, 5, 12, 8.2, "#1F5FA8"),
        ("rect", 6.4, 3, 9.6, 9, "#FFFFFF"), ("circle", 8, 8.6, 1.6, "#FFFFFF"),
        ("rect", 7.5, 11.2, 8.5, 13, "#FFFFFF"), ("rect", 5.8, 12.6, 10.2, 13.5, "#FFFFFF"),
    ],
    # Add a voice tag: a plus beside a small microphone.
    "add": [
        ("rect", 9, 2, 13, 9, "#1F5FA8"), ("circle", 11, 2.5, 2, "#1F5FA8"), ("circle", 11, 8.5, 2, "#1F5FA8"),
        ("rect", 10.5, 10.5, 11.5, 14, "#1F5FA8"), ("rect", 8.5, 13.2, 13.5, 14.2, "#1F5FA8"),
        ("rect", 1, 7, 8, 9, "#1B7F3A"), ("rect", 3.5, 4.5, 5.5, 11.5, "#1B7F3A"),
    ],
    "add_disabled": [
        ("rect", 9, 2, 13, 9, "#A0A0A0"), ("circle", 11, 2.5, 2, "#A0A0A0"), ("circle", 11, 8.5, 2, "#A0A0A0"),
        ("rect", 10.5, 10.5, 11.5, 14, "#A0A0A0"), ("rect", 8.5, 13.2, 13.5, 14.2, "#A0A0A0"),
        ("rect", 1, 7, 8, 9, "#A0A0A0"), ("rect", 3.5, 4.5, 5.5, 11.5, "#A0A0A0"),
    ],
}
