// Reading menu resources level by level, each level until the item with the end flag.
#include "platform/menus/menu_template.h"

#include <algorithm>
#include <cstring>

namespace vsd::menus {

namespace {

constexpr WORD kClassicPopup = 0x0010;
constexpr WORD kClassicEnd = 0x0080;
constexpr WORD kExtendedPopup = 0x0001;
constexpr WORD kExtendedEnd = 0x0080;
constexpr DWORD kExtendedSeparatorType = 0x0800;
constexpr DWORD kExtendedGrayedState = 0x0003;
constexpr DWORD kExtendedCheckedState = 0x0008;

// A cursor over the resource's bytes that keeps the first error and returns zeros from then on, so
// the item readers can read several fields and check failed() afterwards. offset_ never passes the
// end, which keeps the subtractions from bytes_.size() from wrapping.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool failed() const { return error_.has_value(); }
    // Call it only once failed() is true; before that there is no error to dereference.
    MenuError error() const { return *error_; }
    void Fail(MenuError error) {
        if (!error_)
            error_ = error;
    }
    bool AtEnd() const { return offset_ >= bytes_.size(); }

    WORD Word() {
        WORD value = 0;
        Copy(&value, 2);
        return value;
    }
    DWORD Dword() {
        DWORD value = 0;
        Copy(&value, 4);
        return value;
    }
    void Skip(std::size_t count) {
        if (bytes_.size() - offset_ < count)
            Fail(MenuError::kTruncated);
        else
            offset_ += count;
    }
    // Checks for two bytes itself, so that text running off the end, even by an odd byte, is
    // reported as unterminated and not as truncated. The closing zero is consumed but not
    // returned.
    WString Text() {
        WString text;
        while (!failed()) {
            if (bytes_.size() - offset_ < 2) {
                Fail(MenuError::kUnterminatedText);
                break;
            }
            const WORD c = Word();
            if (c == 0)
                break;
            text.push_back(static_cast<WCHAR>(c));
        }
        return text;
    }
    // Counts from the start of the resource: offset 30 becomes 32, and 32 stays. The cap holds the
    // offset at the end when the bytes stop short of the boundary.
    void AlignToDword() { offset_ = std::min(bytes_.size(), (offset_ + 3) & ~std::size_t{3}); }

  private:
    void Copy(void* out, std::size_t size) {
        if (failed())
            return;
        if (bytes_.size() - offset_ < size) {
            Fail(MenuError::kTruncated);
            return;
        }
        std::memcpy(out, bytes_.data() + offset_, size);
        offset_ += size;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
    std::optional<MenuError> error_;
};

// Both forms end a level with its last item; running out of bytes first is a missing end.
template <typename ReadItem>
std::vector<MenuTemplateItem> ReadLevel(Reader& in, int depth, ReadItem read_item) {
    std::vector<MenuTemplateItem> items;
    // The data decides the nesting, so this limit bounds the recursion. The top level has depth 1,
    // so kMaxMenuDepth levels are read and one more fails.
    if (depth > kMaxMenuDepth) {
        in.Fail(MenuError::kTooDeep);
        return items;
    }
    for (;;) {
        if (in.AtEnd()) {
            in.Fail(MenuError::kMissingEnd);
            return items;
        }
        bool last = false;
        // A half-read item may land in the list; ParseMenuTemplate drops the whole list on
        // failure.
        items.push_back(read_item(in, depth, last));
        if (in.failed() || last)
            return items;
    }
}

MenuTemplateItem ReadClassicItem(Reader& in, int depth, bool& last) {
    MenuTemplateItem item;
    const WORD flags = in.Word();
    // On a popup this flag closes the level the popup stands in; its children end with a flag of
    // their own.
    last = (flags & kClassicEnd) != 0;
    if (!(flags & kClassicPopup))
        item.id = in.Word();
    item.text = in.Text();
    item.flags = flags & (kFlagGrayed | kFlagDisabled | kFlagChecked | kFlagPopup | kFlagSeparator);
    // A separator can come without a flag: the bytes 80 00 00 00 00 00 are flags 0x0080, id 0 and
    // empty text, a separator that also ends its level.
    if (!(flags & kClassicPopup) && item.id == 0 && item.text.empty())
        item.flags |= kFlagSeparator;
    if (flags & kClassicPopup && !in.failed())
        item.children = ReadLevel(in, depth + 1, ReadClassicItem);
    return item;
}

MenuTemplateItem ReadExtendedItem(Reader& in, int depth, bool& last) {
    MenuTemplateItem item;
    // An item at offset 8 has 14 bytes before its text; three letters and their null take 8 more,
    // to 30, so the next item starts at 32.
    in.AlignToDword();
    const DWORD type = in.Dword();
    const DWORD state = in.Dword();
    item.id = in.Dword();
    const WORD info = in.Word();
    last = (info & kExtendedEnd) != 0;
    item.text = in.Text();
    if (type & kExtendedSeparatorType)
        item.flags |= kFlagSeparator;
    // Either of the two bits is enough to gray the item.
    if ((state & kExtendedGrayedState) != 0)
        item.flags |= kFlagGrayed;
    if (state & kExtendedCheckedState)
        item.flags |= kFlagChecked;
    if (info & kExtendedPopup) {
        item.flags |= kFlagPopup;
        in.AlignToDword();
        // Read only to move past it, as the children start right after.
        in.Dword();  // the popup's help id
        if (!in.failed())
            item.children = ReadLevel(in, depth + 1, ReadExtendedItem);
    }
    return item;
}

}  // namespace

const char* MenuErrorName(MenuError error) {
    switch (error) {
        case MenuError::kTruncated:
            return "truncated";
        case MenuError::kUnterminatedText:
            return "unterminated text";
        case MenuError::kBadHeader:
            return "bad header";
        case MenuError::kMissingEnd:
            return "missing end";
        case MenuError::kTooDeep:
            return "too deep";
    }
    return "?";
}

ParsedMenu ParseMenuTemplate(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    const WORD version = in.Word();
    const WORD offset = in.Word();
    if (in.failed())
        return {std::nullopt, in.error()};
    std::vector<MenuTemplateItem> items;
    if (version == 0) {
        // The offset counts from the end of the two header words. A failed skip needs no check
        // here, because ReadLevel then stops after one item at most and the first error is kept.
        in.Skip(offset);
        items = ReadLevel(in, 1, ReadClassicItem);
    } else if (version == 1) {
        in.Skip(offset);  // the menu's help id and any header extension
        items = ReadLevel(in, 1, ReadExtendedItem);
    } else {
        return {std::nullopt, MenuError::kBadHeader};
    }
    if (in.failed())
        return {std::nullopt, in.error()};
    // The list being present marks success; the error only fills its place.
    return {std::move(items), MenuError::kTruncated};
}

}  // namespace vsd::menus
