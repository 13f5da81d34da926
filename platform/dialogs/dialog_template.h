// Dialog templates as a module's resources hold them: the classic form (DLGTEMPLATE with DLGITEMTEMPLATE
// items) and the extended form (signature 0xFFFF, version 1), read into one model.
//
// Coordinates stay in dialog units; DialogUnits turns them into pixels with the base units of the
// template's font. A template that is cut short, whose strings run past its end, whose item count promises
// more items than its bytes hold, or whose extended header has another version is refused with a named
// code and no partial result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/text.h"

namespace vsd::dialogs {

// Dialog template styles.
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_FIXEDSYS = 0x08;
inline constexpr DWORD DS_CENTER = 0x0800;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// A name or an ordinal, as templates give menus, classes and titles.
struct NameOrOrdinal {
    WString name;
    WORD ordinal = 0;  // non-zero: the ordinal form
    bool empty() const { return ordinal == 0 && name.empty(); }
};

// The predefined control classes of the ordinal form.
inline constexpr WORD kButtonAtom = 0x0080;
inline constexpr WORD kEditAtom = 0x0081;
inline constexpr WORD kStaticAtom = 0x0082;
inline constexpr WORD kListBoxAtom = 0x0083;
inline constexpr WORD kScrollBarAtom = 0x0084;
inline constexpr WORD kComboBoxAtom = 0x0085;
// The class name for an ordinal class, or empty for an unknown ordinal.
WString PredefinedClassName(WORD atom);

struct DialogItem {
    DWORD style = 0;
    DWORD ex_style = 0;
    DWORD help_id = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    DWORD id = 0;
    NameOrOrdinal window_class;
    NameOrOrdinal title;  // an ordinal title names a resource (an icon of a static, for example)
    std::vector<std::uint8_t> creation_data;
};

struct DialogTemplate {
    bool extended = false;
    DWORD style = 0;
    DWORD ex_style = 0;
    DWORD help_id = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal window_class;
    WString title;
    // With DS_SETFONT: the font's size in points and face; the extended form also gives weight and italics.
    WORD point_size = 0;
    WORD weight = 0;
    bool italic = false;
    WString face;
    std::vector<DialogItem> items;
};

enum class TemplateError {
    kTruncated,         // the bytes end inside a field
    kUnterminatedText,  // a string runs to the end of the bytes
    kBadVersion,        // an extended header with a version other than 1
    kTooManyItems,      // more items than the bytes can hold
};
const char* TemplateErrorName(TemplateError error);

struct ParsedTemplate {
    std::optional<DialogTemplate> dialog;
    TemplateError error = TemplateError::kTruncated;  // meaningful without a dialog
};
ParsedTemplate ParseDialogTemplate(std::span<const std::uint8_t> bytes);

// Dialog base units of a font: the average width of its letters and its height, in pixels. A dialog unit
// is a quarter of the base width horizontally and an eighth of the base height vertically.
struct DialogUnits {
    int base_x = 4;
    int base_y = 8;
    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    // The inverse (MapDialogRect's contrary), rounded like the forward conversion.
    int FromPixelsX(int pixels) const;
    int FromPixelsY(int pixels) const;
    // Base units from a font's measured letters "A".."Z" "a".."z" (their total width) and its height.
    static DialogUnits FromFont(int width_of_52_letters, int height);
};

}  // namespace vsd::dialogs

namespace vsd::dialogs {

// Writes a template in the classic form, for dialogs the platform makes itself.
class TemplateWriter {
  public:
    TemplateWriter(DWORD style, short cx, short cy, WStringView title);
    // A control of a predefined class (kButtonAtom, ...) or of a class by name.
    TemplateWriter& Item(DWORD style, WORD id, WORD atom, WStringView text, short x = 0, short y = 0,
                         short cx = 0, short cy = 0);
    TemplateWriter& Item(DWORD style, WORD id, WStringView window_class, WStringView text);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    void Word(WORD v);
    void Text(WStringView text);
    void Header(DWORD style, WORD id, short x, short y, short cx, short cy);
    std::vector<std::uint8_t> bytes_;
    WORD count_ = 0;
};

}  // namespace vsd::dialogs
