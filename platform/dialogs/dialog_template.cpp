// Reading dialog templates: a cursor over the bytes that refuses to read past their end.
#include "platform/dialogs/dialog_template.h"

#include <algorithm>
#include <cstring>

namespace vsd::dialogs {

namespace {

// The smallest item: the fixed fields and three empty variable fields.
constexpr std::size_t kMinimumItemBytes = 18 + 6;
// The 24 are 12 bytes for the help id and both styles, 8 for position and size and 4 for the
// 32-bit id; the 6 are two empty names and a zero data length.
constexpr std::size_t kMinimumExtendedItemBytes = 24 + 6;

// The first error sticks: after it, fixed-size reads return 0 and do not advance. Callers can
// therefore read a run of fields and test failed() once, but must do so before using the values.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool failed() const { return error_.has_value(); }
    // Call only when failed() is true; the optional is dereferenced without a test.
    TemplateError error() const { return *error_; }
    std::size_t remaining() const { return bytes_.size() - offset_; }

    WORD Word() {
        WORD value = 0;
        Copy(&value, sizeof value);
        return value;
    }
    short Short() { return static_cast<short>(Word()); }
    DWORD Dword() {
        DWORD value = 0;
        Copy(&value, sizeof value);
        return value;
    }
    BYTE Byte() {
        BYTE value = 0;
        Copy(&value, sizeof value);
        return value;
    }

    WString Text() {
        WString text;
        for (;;) {
            if (failed())
                return {};
            // Tested before Word(), which would report kTruncated instead. A single odd byte left
            // at the end also counts as unterminated.
            if (remaining() < 2) {
                Fail(TemplateError::kUnterminatedText);
                return {};
            }
            const WORD c = Word();
            if (c == 0)
                return text;
            text.push_back(static_cast<WCHAR>(c));
        }
    }

    // The first word is only peeked at, since it may be the first letter of a name. The words FFFF
    // 0080 give ordinal 0x80; 'O', 'K', 0 give the name "OK"; a lone 0 gives an empty name.
    NameOrOrdinal NameOrOrd() {
        NameOrOrdinal result;
        if (remaining() < 2) {
            Fail(TemplateError::kTruncated);
            return result;
        }
        WORD first = 0;
        std::memcpy(&first, bytes_.data() + offset_, 2);
        if (first == 0xFFFF) {
            offset_ += 2;
            result.ordinal = Word();
            return result;
        }
        result.name = Text();
        return result;
    }

    // Comparing with remaining() avoids the sum offset_ + count before it is known to fit.
    std::vector<std::uint8_t> Bytes(std::size_t count) {
        if (failed() || remaining() < count) {
            Fail(TemplateError::kTruncated);
            return {};
        }
        std::vector<std::uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_),
                                      bytes_.begin() + static_cast<std::ptrdiff_t>(offset_ + count));
        offset_ += count;
        return out;
    }

    // Items start on 32-bit boundaries of the template; the padding of the last item may be missing.
    void AlignToDword() { offset_ = std::min(bytes_.size(), (offset_ + 3) & ~std::size_t{3}); }

    void Fail(TemplateError error) {
        if (!error_)
            error_ = error;
    }

  private:
    void Copy(void* out, std::size_t size) {
        if (failed())
            return;
        if (remaining() < size) {
            Fail(TemplateError::kTruncated);
            return;
        }
        std::memcpy(out, bytes_.data() + offset_, size);
        offset_ += size;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
    std::optional<TemplateError> error_;
};

void ReadItemTail(Reader& in, DialogItem& item) {
    item.window_class = in.NameOrOrd();
    item.title = in.NameOrOrd();
    const WORD extra = in.Word();
    item.creation_data = in.Bytes(extra);
}

DialogItem ReadClassicItem(Reader& in) {
    DialogItem item;
    item.style = in.Dword();
    item.ex_style = in.Dword();
    item.x = in.Short();
    item.y = in.Short();
    item.cx = in.Short();
    item.cy = in.Short();
    item.id = in.Word();
    ReadItemTail(in, item);
    return item;
}

// Beyond the leading help id and the 32-bit id, the two styles come in the opposite order to the
// classic item.
DialogItem ReadExtendedItem(Reader& in) {
    DialogItem item;
    item.help_id = in.Dword();
    item.ex_style = in.Dword();
    item.style = in.Dword();
    item.x = in.Short();
    item.y = in.Short();
    item.cx = in.Short();
    item.cy = in.Short();
    item.id = in.Dword();
    ReadItemTail(in, item);
    return item;
}

}  // namespace

WString PredefinedClassName(WORD atom) {
    switch (atom) {
        case kButtonAtom:
            return u"button";
        case kEditAtom:
            return u"edit";
        case kStaticAtom:
            return u"static";
        case kListBoxAtom:
            return u"listbox";
        case kScrollBarAtom:
            return u"scrollbar";
        case kComboBoxAtom:
            return u"combobox";
        default:
            return {};
    }
}

const char* TemplateErrorName(TemplateError error) {
    switch (error) {
        case TemplateError::kTruncated:
            return "truncated";
        case TemplateError::kUnterminatedText:
            return "unterminated text";
        case TemplateError::kBadVersion:
            return "bad version";
        case TemplateError::kTooManyItems:
            return "too many items";
    }
    return "?";
}

ParsedTemplate ParseDialogTemplate(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    DialogTemplate dialog;
    WORD count = 0;
    // The second word tells the formats apart: 0xFFFF marks an extended template, where a classic
    // one has the upper half of its style.
    if (bytes.size() >= 4 && bytes[2] == 0xFF && bytes[3] == 0xFF) {
        dialog.extended = true;
        const WORD version = in.Word();
        in.Word();  // the signature
        if (version != 1)
            return {std::nullopt, TemplateError::kBadVersion};
        dialog.help_id = in.Dword();
        dialog.ex_style = in.Dword();
        dialog.style = in.Dword();
    } else {
        dialog.style = in.Dword();
        dialog.ex_style = in.Dword();
    }
    count = in.Word();
    dialog.x = in.Short();
    dialog.y = in.Short();
    dialog.cx = in.Short();
    dialog.cy = in.Short();
    dialog.menu = in.NameOrOrd();
    dialog.window_class = in.NameOrOrd();
    dialog.title = in.Text();
    // The font fields are present only with this bit; reading them without it would take the first
    // item's bytes for a font.
    if (dialog.style & DS_SETFONT) {
        dialog.point_size = in.Word();
        if (dialog.extended) {
            dialog.weight = in.Word();
            dialog.italic = in.Byte() != 0;
            in.Byte();  // the character set
        }
        dialog.face = in.Text();
    }
    if (in.failed())
        return {std::nullopt, in.error()};
    const std::size_t smallest = dialog.extended ? kMinimumExtendedItemBytes : kMinimumItemBytes;
    // Refuses an impossible count before memory is reserved for it: 1000 classic items with 100
    // bytes left give 103 / 24 = 4. The test is only a lower bound; 21 bytes pass for one item,
    // and the read then fails as kTruncated.
    if (count > 0 && (in.remaining() + 3) / smallest < count)
        return {std::nullopt, TemplateError::kTooManyItems};
    dialog.items.reserve(count);
    for (WORD i = 0; i < count && !in.failed(); ++i) {
        // Needed before the first item too, since the title or font name may end off a boundary.
        in.AlignToDword();
        dialog.items.push_back(dialog.extended ? ReadExtendedItem(in) : ReadClassicItem(in));
    }
    if (in.failed())
        return {std::nullopt, in.error()};
    // On success the error value means nothing; callers must test `dialog` first.
    return {std::move(dialog), TemplateError::kTruncated};
}

namespace {

// units × base / divisor, rounded to the nearest pixel (halves away from zero).
int Scale(int value, int multiplier, int divisor) {
    // The 64-bit product cannot overflow. Division truncates towards zero, so the half takes the
    // sign of the product: 3 × 6 / 4 becomes (18 + 2) / 4 = 5, and -3 gives (-18 - 2) / 4 = -5.
    const long long product = static_cast<long long>(value) * multiplier;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

}  // namespace

// Four horizontal units make one base_x: with 6, 200 units are 300 pixels.
int DialogUnits::ToPixelsX(int units) const {
    return Scale(units, base_x, 4);
}
int DialogUnits::ToPixelsY(int units) const {
    return Scale(units, base_y, 8);
}
// Rounding makes this an approximate inverse: with base_x 6, 3 pixels become 2 units. A base of 0
// gives 0 instead of a division by zero.
int DialogUnits::FromPixelsX(int pixels) const {
    return base_x > 0 ? Scale(pixels, 4, base_x) : 0;
}
int DialogUnits::FromPixelsY(int pixels) const {
    return base_y > 0 ? Scale(pixels, 8, base_y) : 0;
}

DialogUnits DialogUnits::FromFont(int width_of_52_letters, int height) {
    DialogUnits units;
    // Dividing by 26 gives twice the average letter width, and adding 1 before halving rounds it:
    // 312 gives 12, then 13 / 2 = 6. The minimum of 1 keeps the base usable as a divisor.
    units.base_x = std::max(1, (width_of_52_letters / 26 + 1) / 2);
    units.base_y = std::max(1, height);
    return units;
}

}  // namespace vsd::dialogs

namespace vsd::dialogs {

// Writes a classic header. The style must not contain DS_SETFONT: no font fields are written, and
// ParseDialogTemplate would read what follows the title as a font.
TemplateWriter::TemplateWriter(DWORD style, short cx, short cy, WStringView title) {
    Word(static_cast<WORD>(style));
    Word(static_cast<WORD>(style >> 16));
    Word(0);
    Word(0);
    Word(0);  // the item count, counted as items come
    Word(0);
    Word(0);
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // the default class
    Text(title);
}

void TemplateWriter::Word(WORD v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void TemplateWriter::Text(WStringView text) {
    for (const WCHAR c : text)
        Word(static_cast<WORD>(c));
    Word(0);
}

// Pads to a 32-bit boundary, as the parser expects, then writes the fixed fields. The count at
// bytes 8 and 9 is updated with each item, so the header agrees with the items once the caller has
// added the tail.
void TemplateWriter::Header(DWORD style, WORD id, short x, short y, short cx, short cy) {
    while (bytes_.size() % 4)
        bytes_.push_back(0);
    Word(static_cast<WORD>(style));
    Word(static_cast<WORD>(style >> 16));
    Word(0);
    Word(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(id);
    ++count_;
    bytes_[8] = static_cast<std::uint8_t>(count_);
    bytes_[9] = static_cast<std::uint8_t>(count_ >> 8);
}

TemplateWriter& TemplateWriter::Item(DWORD style, WORD id, WORD atom, WStringView text, short x, short y,
                                     short cx, short cy) {
    Header(style, id, x, y, cx, cy);
    // 0xFFFF marks the next word as a class atom; the final zero below means no creation data.
    Word(0xFFFF);
    Word(atom);
    Text(text);
    Word(0);
    return *this;
}

// Names the class in text and leaves position and size at 0, so the control has no extent until it
// is moved.
TemplateWriter& TemplateWriter::Item(DWORD style, WORD id, WStringView window_class, WStringView text) {
    Header(style, id, 0, 0, 0, 0);
    Text(window_class);
    Text(text);
    Word(0);
    return *this;
}

}  // namespace vsd::dialogs
