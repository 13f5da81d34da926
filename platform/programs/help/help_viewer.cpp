/*
 * Loads one section of a help page and paints it as wrapped text that scrolls by keys. Create
 * loads the page before the window exists, because the window's title comes from it, and Make then
 * hands the loaded object to the window. Load leaves either a text in message_ or a block range in
 * section_; OnPaint and ContentHeight test message_ first, so the range counts only while message_
 * is empty. Painting and measuring must lay the blocks out alike, or the scroll limit would not
 * match what is drawn. OnCopyData runs Load again for a later request and keeps the window.
 */
#include "platform/programs/help/help_viewer.h"

#include <algorithm>
#include <string>

#include "platform/fs/files.h"
#include "platform/gdi/surface.h"
#include "platform/programs/program_window.h"
#include "platform/window/paint.h"

namespace vsd::programs {
namespace {

using gdi::Scale;

constexpr int kMargin = 6;     // around the text, at 96 dpi
constexpr int kBlockGap = 6;   // between blocks
constexpr int kLineStep = 16;  // one scroll step
// Shared by measuring and drawing, so that both wrap at the same places. DT_NOPREFIX keeps an
// ampersand in the text from becoming an underline.
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
constexpr WCHAR kBullet[] = u"\u2022 ";
constexpr UINT_PTR kServerCheckTimer = 1;
constexpr UINT kServerCheckMs = 1000;

// The page's bytes, or a text saying why there are none.
bool ReadPage(const WString& path, std::string& bytes, WString& why) {
    const UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        why = u"The help page " + path + u" could not be opened.";
        return false;
    }
    const DWORD size = GetFileSize(file.get(), nullptr);
    bool ok = size != INVALID_FILE_SIZE && size <= kMaxHelpPageBytes;
    if (ok) {
        bytes.resize(size);
        DWORD read = 0;
        // An empty file counts as read without a ReadFile call. Otherwise a short read is a
        // failure, so that half a page is not shown as if it were whole.
        ok = size == 0 || (ReadFile(file.get(), bytes.data(), size, &read, nullptr) && read == size);
    }
    if (!ok)
        why = u"The help page " + path + u" could not be read (too large, or unreadable).";
    return ok;
}

WString BlockText(const HelpBlock& block) {
    return block.kind == HelpBlock::kItem ? WString(kBullet) + block.text : block.text;
}

}  // namespace

bool HelpViewer::Register(HINSTANCE instance) {
    WNDCLASSW wc{};
    // Line breaks depend on the width, so a resize must repaint the whole client area, not just
    // the part it uncovers.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ScreenProcedure<HelpViewer>;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kHelpViewerClass;
    return RegisterClassW(&wc) != 0;
}

HWND HelpViewer::Create(HINSTANCE instance, const HelpRequest& request) {
    std::unique_ptr<HelpViewer> viewer(new HelpViewer);
    viewer->Load(request);
    const WString title = viewer->page_.title.empty() ? WString(u"Help") : viewer->page_.title;
    // Make takes the viewer at WM_CREATE; without a window it goes here.
    HWND window =
        CreateWindowExW(0, kHelpViewerClass, title.c_str(), WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &viewer);
    if (window == nullptr)
        return nullptr;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

HelpViewer* HelpViewer::Make(HWND window, const CREATESTRUCTW& create) {
    // Ownership moves here: ScreenProcedure deletes the viewer after WM_NCDESTROY, so Create's
    // pointer has to be emptied or the viewer would be deleted twice.
    HelpViewer* viewer = static_cast<std::unique_ptr<HelpViewer>*>(create.lpCreateParams)->release();
    // Must be set before Handle gets WM_CREATE, which already needs the window for its timer.
    viewer->window_ = window;
    return viewer;
}

LRESULT HelpViewer::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            SetTimer(window_, kServerCheckTimer, kServerCheckMs, nullptr);
            text_font_ = gdi::CreateScaledFont(12, 0);
            heading_font_ = gdi::CreateScaledFont(14, FW_BOLD);
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_KEYDOWN:
            OnKey(static_cast<UINT>(wparam));
            return 0;
        case WM_TIMER:
            // A viewer whose device's window server has gone can show nothing any more: it ends.
            if (wparam == kServerCheckTimer && FindWindowW(kHelpViewerClass, nullptr) != window_)
                DestroyWindow(window_);
            return 0;
        case WM_COPYDATA:
            return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window_, message, wparam, lparam);
    }
}

// Clears the old page, message and scroll position first, so that a second request starts at the
// top and a failed one shows nothing of the page before it.
void HelpViewer::Load(const HelpRequest& request) {
    page_ = {};
    message_.clear();
    scroll_ = 0;
    std::string bytes;
    if (request.path.empty()) {
        message_ = u"No help page was named.";
    } else if (ReadPage(request.path, bytes, message_)) {
        page_ = ParseHelpPage(bytes);
        section_ = FindHelpSection(page_, request.anchor);
        // An empty range would paint a blank screen, so it becomes a message instead.
        if (section_.first >= section_.end)
            message_ = u"The help page " + request.path + u" has no text.";
    }
}

void HelpViewer::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window_, &paint);
    RECT client{};
    GetClientRect(window_, &client);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const int left = client.left + Scale(kMargin), right = client.right - Scale(kMargin);
    // Starts above the client area once scrolled. With a margin of 6 and scroll_ at 40, y is -34:
    // a block 16 high ends at -18 and is skipped, and the next one starts at -12.
    int y = client.top + Scale(kMargin) - scroll_;
    const auto draw = [&](const WString& text, HFONT font) {
        HGDIOBJ previous = SelectObject(dc, font);
        RECT measure{left, 0, right, 0};
        // DT_CALCRECT draws nothing; it sets the rectangle's bottom to the height of the wrapped
        // text.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, kTextFormat | DT_CALCRECT);
        RECT place{left, y, right, y + (measure.bottom - measure.top)};
        // A block outside the client area is not drawn, but y still advances past it, since the
        // position of the next block depends on it.
        if (place.bottom >= client.top && place.top < client.bottom)
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place, kTextFormat);
        y = place.bottom + Scale(kBlockGap);
        SelectObject(dc, previous);
    };
    if (!message_.empty()) {
        draw(message_, text_font_.get());
    } else {
        for (std::size_t i = section_.first; i < section_.end; ++i) {
            const HelpBlock& block = page_.blocks[i];
            draw(BlockText(block),
                 block.kind == HelpBlock::kHeading ? heading_font_.get() : text_font_.get());
        }
    }
    EndPaint(window_, &paint);
}

// Follows the same steps as y in OnPaint: the top margin, then the wrapped height and gap of each
// block, the last gap serving as bottom margin. `width` is the client width less both margins.
// While a message is shown no block is counted.
int HelpViewer::ContentHeight(HDC dc, int width) {
    int height = Scale(kMargin);
    for (std::size_t i = section_.first; message_.empty() && i < section_.end; ++i) {
        const HelpBlock& block = page_.blocks[i];
        HGDIOBJ previous =
            SelectObject(dc, block.kind == HelpBlock::kHeading ? heading_font_.get() : text_font_.get());
        const WString text = BlockText(block);
        RECT measure{0, 0, width, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, kTextFormat | DT_CALCRECT);
        height += (measure.bottom - measure.top) + Scale(kBlockGap);
        SelectObject(dc, previous);
    }
    return height;
}

void HelpViewer::ScrollBy(int pixels) {
    RECT client{};
    GetClientRect(window_, &client);
    HDC dc = GetDC(window_);
    const int content = ContentHeight(dc, client.right - client.left - 2 * Scale(kMargin));
    ReleaseDC(window_, dc);
    // The furthest scroll puts the end of the text at the bottom edge. Content of 500 in a client
    // height of 320 gives 180, so a step of 16 from 170 stops at 180. Text that fits gives 0 and
    // does not scroll.
    const int limit = std::max(0, content - (client.bottom - client.top));
    const int scroll = std::clamp(scroll_ + pixels, 0, limit);
    if (scroll != scroll_) {
        scroll_ = scroll;
        InvalidateRect(window_, nullptr, TRUE);
    }
}

void HelpViewer::OnKey(UINT key) {
    RECT client{};
    GetClientRect(window_, &client);
    // A screen less one line, so that a line of the old screen stays in view: 320 high with a step
    // of 16 moves by 304. In a very low window it is still one line, not zero or negative.
    const int page = std::max(Scale(kLineStep), client.bottom - client.top - Scale(kLineStep));
    switch (key) {
        case VK_UP:
            ScrollBy(-Scale(kLineStep));
            break;
        case VK_DOWN:
            ScrollBy(Scale(kLineStep));
            break;
        case VK_LEFT:
        case VK_PRIOR:
            ScrollBy(-page);
            break;
        case VK_RIGHT:
        case VK_NEXT:
            ScrollBy(page);
            break;
        case VK_BACK:
        case VK_ESCAPE:
        case VK_F4:
            DestroyWindow(window_);
            break;
        default:
            break;
    }
}

// Another start's command line, from any process: a UTF-16 text of at most MAX_PATH characters.
LRESULT HelpViewer::OnCopyData(const COPYDATASTRUCT* data) {
    // The tag 1 is what main sends. FALSE tells the sender that the request was not taken, and it
    // then opens a viewer of its own.
    if (data == nullptr || data->dwData != 1 || data->lpData == nullptr ||
        data->cbData % sizeof(WCHAR) != 0 || data->cbData > 2 * MAX_PATH * sizeof(WCHAR))
        return FALSE;
    const auto* chars = static_cast<const WCHAR*>(data->lpData);
    std::size_t length = 0;
    // Stops at the first NUL or at the end of the data, so a text without a terminator is not read
    // past its end.
    while (length < data->cbData / sizeof(WCHAR) && chars[length] != 0)
        ++length;
    Load(ParseHelpCommandLine(WStringView(chars, length)));
    SetWindowTextW(window_, page_.title.empty() ? u"Help" : page_.title.c_str());
    InvalidateRect(window_, nullptr, TRUE);
    SetForegroundWindow(window_);
    return TRUE;
}

}  // namespace vsd::programs
