#include "platform/programs/help/help_viewer.h"

#include <algorithm>
#include <string>

#include "platform/fs/files.h"
#include "platform/window/paint.h"

namespace vsd {
namespace {

constexpr int kMargin = 6;     // around the text, at 96 dpi
constexpr int kBlockGap = 6;   // between blocks
constexpr int kLineStep = 16;  // one scroll step
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
constexpr WCHAR kBullet[] = u"\u2022 ";
constexpr UINT_PTR kServerCheckTimer = 1;
constexpr UINT kServerCheckMs = 1000;

// The page's bytes, or a text saying why there are none.
bool ReadPage(const WString& path, std::string& bytes, WString& why) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = u"The help page " + path + u" could not be opened.";
        return false;
    }
    const DWORD size = GetFileSize(file, nullptr);
    bool ok = size != INVALID_FILE_SIZE && size <= kMaxHelpPageBytes;
    if (ok) {
        bytes.resize(size);
        DWORD read = 0;
        ok = size == 0 || (ReadFile(file, bytes.data(), size, &read, nullptr) && read == size);
    }
    CloseHandle(file);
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
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kHelpViewerClass;
    return RegisterClassW(&wc) != 0;
}

HWND HelpViewer::Create(HINSTANCE instance, const HelpRequest& request) {
    auto* viewer = new HelpViewer;
    viewer->Load(request);
    const WString title = viewer->page_.title.empty() ? WString(u"Help") : viewer->page_.title;
    HWND window =
        CreateWindowExW(0, kHelpViewerClass, title.c_str(), WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, viewer);
    if (window == nullptr) {
        delete viewer;
        return nullptr;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

LRESULT HelpViewer::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* viewer = reinterpret_cast<HelpViewer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_CREATE) {
        viewer = static_cast<HelpViewer*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        viewer->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer));
    }
    if (viewer == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    const LRESULT result = viewer->OnMessage(message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete viewer;
    }
    return result;
}

LRESULT HelpViewer::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE: {
            SetTimer(window_, kServerCheckTimer, kServerCheckMs, nullptr);
            LOGFONTW font{};
            font.lfHeight = -Scale(12);
            text_font_ = CreateFontIndirectW(&font);
            font.lfHeight = -Scale(14);
            font.lfWeight = FW_BOLD;
            heading_font_ = CreateFontIndirectW(&font);
            return 0;
        }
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
            DeleteObject(text_font_);
            DeleteObject(heading_font_);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window_, message, wparam, lparam);
    }
}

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
    int y = client.top + Scale(kMargin) - scroll_;
    const auto draw = [&](const WString& text, HFONT font) {
        HGDIOBJ previous = SelectObject(dc, font);
        RECT measure{left, 0, right, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, kTextFormat | DT_CALCRECT);
        RECT place{left, y, right, y + (measure.bottom - measure.top)};
        if (place.bottom >= client.top && place.top < client.bottom)
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place, kTextFormat);
        y = place.bottom + Scale(kBlockGap);
        SelectObject(dc, previous);
    };
    if (!message_.empty()) {
        draw(message_, text_font_);
    } else {
        for (std::size_t i = section_.first; i < section_.end; ++i) {
            const HelpBlock& block = page_.blocks[i];
            draw(BlockText(block), block.kind == HelpBlock::kHeading ? heading_font_ : text_font_);
        }
    }
    EndPaint(window_, &paint);
}

int HelpViewer::ContentHeight(HDC dc, int width) {
    int height = Scale(kMargin);
    for (std::size_t i = section_.first; message_.empty() && i < section_.end; ++i) {
        const HelpBlock& block = page_.blocks[i];
        HGDIOBJ previous = SelectObject(dc, block.kind == HelpBlock::kHeading ? heading_font_ : text_font_);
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
    if (data == nullptr || data->dwData != 1 || data->lpData == nullptr ||
        data->cbData % sizeof(WCHAR) != 0 || data->cbData > 2 * MAX_PATH * sizeof(WCHAR))
        return FALSE;
    const auto* chars = static_cast<const WCHAR*>(data->lpData);
    std::size_t length = 0;
    while (length < data->cbData / sizeof(WCHAR) && chars[length] != 0)
        ++length;
    Load(ParseHelpCommandLine(WStringView(chars, length)));
    SetWindowTextW(window_, page_.title.empty() ? u"Help" : page_.title.c_str());
    InvalidateRect(window_, nullptr, TRUE);
    SetForegroundWindow(window_);
    return TRUE;
}

int HelpViewer::Scale(int value) const {
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        const int result = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        return result;
    }();
    return (value * dpi + 48) / 96;
}

}  // namespace vsd
