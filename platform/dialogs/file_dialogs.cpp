// The open and save dialogs: a full-screen dialog made from a template of its own over a FileChooser.
#include "platform/dialogs/file_dialogs.h"

#include <algorithm>

#include "platform/controls/controls.h"
#include "platform/core/handles.h"
#include "platform/dialogs/dialog_frame.h"
#include "platform/dialogs/file_chooser.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/fs/files.h"
#include "platform/gdi/surface.h"

namespace vsd::dialogs {

namespace {

// The calling thread's last failure code. Run clears it first, so it stays 0 after a cancel.
thread_local DWORD t_error = 0;

bool IsFolder(const WString& path) {
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled
    // out before the bit is tested.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
bool Exists(const WString& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Hidden entries are left out. A folder that can't be searched gives an empty list, the same as an
// empty folder.
std::vector<FolderEntry> ListFolder(const WString& folder) {
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW data{};
    const HANDLE search = FindFirstFileW(JoinPath(folder, u"*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    // FindFirstFileW has already filled data with the first entry, so the body runs before
    // FindNextFileW is asked for another.
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            entries.push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return entries;
}

// One run of the dialog. The object lives on Run's stack for the whole modal call, and the window
// keeps only a plain pointer to it in DWL_USER. ofn_ refers to the caller's record, which Act
// fills in just before it closes the dialog with TRUE.
class FileDialog {
  public:
    FileDialog(OPENFILENAMEW& ofn, bool save)
        : ofn_(ofn), save_(save), chooser_(StartFolder(ofn), Patterns(ofn), DefaultExtension(ofn)) {}

    static INT_PTR Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        // Messages may arrive before WM_INITDIALOG has stored the pointer; they find null here and
        // are left unhandled.
        auto* self = reinterpret_cast<FileDialog*>(GetWindowLongPtrW(hwnd, DWL_USER));
        if (message == WM_INITDIALOG) {
            self = reinterpret_cast<FileDialog*>(lparam);
            SetWindowLongPtrW(hwnd, DWL_USER, lparam);
            self->Initialize(hwnd);
            // FALSE because Initialize has set the focus itself; TRUE would move it to the first
            // control with a tab stop, the list.
            return FALSE;
        }
        if (!self)
            return FALSE;
        switch (message) {
            case WM_COMMAND:
                // Both a tap on OK and the Enter key come here, as OK is the template's default
                // button.
                if (LOWORD(wparam) == IDOK) {
                    WCHAR name[MAX_PATH];
                    GetDlgItemTextW(hwnd, IDC_FILE_NAME, name, MAX_PATH);
                    self->Act(name);
                    return TRUE;
                }
                if (LOWORD(wparam) == IDCANCEL) {
                    EndDialog(hwnd, FALSE);
                    return TRUE;
                }
                return FALSE;
            case WM_NOTIFY:
                return self->Notified(reinterpret_cast<const NMHDR*>(lparam));
            default:
                return FALSE;
        }
    }

  private:
    // Each candidate must exist as a folder, otherwise the next one is tried; the root is the last
    // resort and isn't checked.
    static WString StartFolder(const OPENFILENAMEW& ofn) {
        if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir && IsFolder(ofn.lpstrInitialDir))
            return ofn.lpstrInitialDir;
        if (ofn.lpstrFile) {
            const WString file(ofn.lpstrFile, wcslen16(ofn.lpstrFile));
            const auto slash = file.find_last_of(u'\\');
            if (slash != WString::npos && slash > 0 && IsFolder(file.substr(0, slash)))
                return file.substr(0, slash);
        }
        return IsFolder(u"\\My Documents") ? WString(u"\\My Documents") : WString(u"\\");
    }
    static std::vector<WString> Patterns(const OPENFILENAMEW& ofn) {
        const auto pairs = ParseFilter(ofn.lpstrFilter);
        if (pairs.empty())
            return {};
        // The index is 1-based, with 0 also meaning the first pair, and is held to the last one: 5
        // with two pairs gives index 1. Initialize repeats this sum for the type label, so the two
        // must change together.
        const std::size_t index =
            ofn.nFilterIndex == 0 ? 0 : std::min<std::size_t>(ofn.nFilterIndex - 1, pairs.size() - 1);
        return SplitPatterns(pairs[index].patterns);
    }
    // An empty result tells Resolve to add no extension.
    static WString DefaultExtension(const OPENFILENAMEW& ofn) {
        return ofn.lpstrDefExt ? WString(ofn.lpstrDefExt) : WString();
    }

    WString Title() const {
        if (ofn_.lpstrTitle && *ofn_.lpstrTitle)
            return ofn_.lpstrTitle;
        return save_ ? u"Save As" : u"Open";
    }

    // Runs once, from WM_INITDIALOG. The template leaves the controls without positions, so they
    // are laid out here for the current work area. hwnd_ has to be set before Fill, which reaches
    // the controls through it.
    void Initialize(HWND hwnd) {
        hwnd_ = hwnd;
        SetWindowTextW(hwnd, Title().c_str());
        const RECT area = WorkArea(false);
        MoveWindow(hwnd, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
        const int w = area.right - area.left;
        const int h = area.bottom - area.top;
        auto s = [](int v) { return vsd::gdi::Scale(v); };
        // The lower rows are measured up from the bottom edge, so the list takes the height that
        // is left. Before scaling it starts at 22 and is h - 92 tall, so it ends at h - 70, 4
        // above the name row at h - 66.
        MoveWindow(GetDlgItem(hwnd, IDC_FILE_FOLDER), s(4), s(4), w - s(8), s(16), FALSE);
        MoveWindow(GetDlgItem(hwnd, IDC_FILE_LIST), s(4), s(22), w - s(8), h - s(92), FALSE);
        MoveWindow(GetDlgItem(hwnd, 0x0481), s(4), h - s(66), s(40), s(18), FALSE);
        MoveWindow(GetDlgItem(hwnd, IDC_FILE_NAME), s(46), h - s(66), w - s(50), s(18), FALSE);
        MoveWindow(GetDlgItem(hwnd, IDC_FILE_TYPE), s(4), h - s(46), w - s(8), s(16), FALSE);
        // OK ends at w - 60, leaving a gap of 4 before Cancel, which ends 4 short of the right
        // edge.
        MoveWindow(GetDlgItem(hwnd, IDOK), w - s(112), h - s(26), s(52), s(22), FALSE);
        MoveWindow(GetDlgItem(hwnd, IDCANCEL), w - s(56), h - s(26), s(52), s(22), FALSE);
        const HWND list = GetDlgItem(hwnd, IDC_FILE_LIST);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        // The report view shows its rows through columns, so one must exist before Fill inserts
        // items.
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH;
        column.cx = w - s(8) - vsd::gdi::Scale(13) - 2;
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        const auto pairs = ParseFilter(ofn_.lpstrFilter);
        if (!pairs.empty()) {
            const std::size_t index =
                ofn_.nFilterIndex == 0 ? 0 : std::min<std::size_t>(ofn_.nFilterIndex - 1, pairs.size() - 1);
            SetDlgItemTextW(hwnd, IDC_FILE_TYPE, (u"Type: " + pairs[index].description).c_str());
        }
        if (ofn_.lpstrFile && *ofn_.lpstrFile) {
            const WString file(ofn_.lpstrFile, wcslen16(ofn_.lpstrFile));
            // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, which keeps
            // the whole text.
            SetDlgItemTextW(hwnd, IDC_FILE_NAME, file.substr(file.find_last_of(u'\\') + 1).c_str());
        }
        Fill();
        const HWND name = GetDlgItem(hwnd, IDC_FILE_NAME);
        SetFocus(name);
        // Selects the whole name, so that typing replaces it.
        SendMessageW(name, EM_SETSEL, 0, -1);
    }

    // Reads the folder again and rebuilds the list. Rows go in exactly in the order of
    // chooser_.entries(), because Notified uses a row number as an index into that vector; sorting
    // the control on its own would open the wrong entries.
    void Fill() {
        chooser_.SetContents(ListFolder(chooser_.folder()));
        SetDlgItemTextW(hwnd_, IDC_FILE_FOLDER, chooser_.folder().c_str());
        const HWND list = GetDlgItem(hwnd_, IDC_FILE_LIST);
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        int index = 0;
        for (const auto& entry : chooser_.entries()) {
            // The trailing backslash marks a folder for the eye only. Notified passes on the
            // entry's own name, which Resolve can compare.
            WString shown = entry.folder && entry.name != u".." ? entry.name + u"\\" : entry.name;
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = index++;
            item.pszText = shown.data();
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
    }

    // Selecting a file copies its name to the name field; activating a row acts on it as OK would
    // on a typed name. The sender is checked before the cast, since other controls' notifications
    // need not carry an NMLISTVIEW.
    INT_PTR Notified(const NMHDR* header) {
        if (header->idFrom != static_cast<UINT_PTR>(IDC_FILE_LIST))
            return FALSE;
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        // iItem can be -1 when no single row is meant, so the sign is tested before the cast to an
        // unsigned type.
        const bool valid =
            change->iItem >= 0 && static_cast<std::size_t>(change->iItem) < chooser_.entries().size();
        // The control also reports lost selection and focus changes; only the step from unselected
        // to selected counts.
        if (header->code == LVN_ITEMCHANGED && valid && (change->uNewState & LVIS_SELECTED) &&
            !(change->uOldState & LVIS_SELECTED)) {
            const auto& entry = chooser_.entries()[static_cast<std::size_t>(change->iItem)];
            if (!entry.folder)
                SetDlgItemTextW(hwnd_, IDC_FILE_NAME, entry.name.c_str());
        } else if ((header->code == LVN_ITEMACTIVATE) && valid) {
            Act(chooser_.entries()[static_cast<std::size_t>(change->iItem)].name);
        }
        return FALSE;
    }

    // Carries out a typed or activated name. Returns without EndDialog leave the dialog open for
    // another try. From Notified, name refers to an element of the chooser's entries, which Fill
    // replaces, so it must not be used after Resolve.
    void Act(const WString& name) {
        const auto choice = chooser_.Resolve(name);
        if (choice.kind == FileChooser::Choice::kNothing)
            return;
        if (choice.kind == FileChooser::Choice::kEnterFolder) {
            chooser_.Enter(choice.path);
            // The old name belonged to the folder just left; an empty field makes a further OK do
            // nothing.
            SetDlgItemTextW(hwnd_, IDC_FILE_NAME, u"");
            Fill();
            return;
        }
        const WString& path = choice.path;
        const WString file_name = path.substr(path.find_last_of(u'\\') + 1);
        // Resolve's file paths always hold a backslash. The minimum of 1 keeps the root: "\a.txt"
        // gives "\" rather than an empty string, while "\docs\a.txt" gives "\docs".
        const WString folder = path.substr(0, std::max<std::size_t>(1, path.find_last_of(u'\\')));
        if (!IsFolder(folder)) {
            MessageBoxW(hwnd_, (folder + u"\nThis folder does not exist.").c_str(), Title().c_str(),
                        MB_OK | MB_ICONWARNING);
            return;
        }
        if (save_ && Exists(path) && (ofn_.Flags & OFN_OVERWRITEPROMPT)) {
            const WString question = file_name + u" already exists.\nDo you want to replace it?";
            // Any answer but Yes goes back to the dialog with the name still in its field.
            if (MessageBoxW(hwnd_, question.c_str(), Title().c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
        }
        if (!save_ && (ofn_.Flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
            MessageBoxW(hwnd_, (file_name + u"\nThis file cannot be found.").c_str(), Title().c_str(),
                        MB_OK | MB_ICONWARNING);
            return;
        }
        // The terminator needs room too: a path of 20 characters takes an nMaxFile of at least 21.
        if (!ofn_.lpstrFile || ofn_.nMaxFile < path.size() + 1) {
            t_error = FNERR_BUFFERTOOSMALL;
            if (ofn_.lpstrFile && ofn_.nMaxFile >= 2) {
                // The contract: the first two bytes of the buffer give the size the path needs.
                const auto needed = static_cast<WORD>(std::min<std::size_t>(path.size() + 1, 0xFFFF));
                // The size counts characters with the terminator, so a path of 80 gives 81; above
                // 0xFFFF it is capped to fit a WORD.
                ofn_.lpstrFile[0] = static_cast<WCHAR>(needed);
            }
            EndDialog(hwnd_, FALSE);
            return;
        }
        std::copy(path.begin(), path.end(), ofn_.lpstrFile);
        ofn_.lpstrFile[path.size()] = 0;
        // Both offsets count characters from the start of lpstrFile. For "\docs\a.txt" the lengths
        // 11 and 5 give a file offset of 6, and the dot at 1 in "a.txt" gives an extension offset
        // of 8, the 't'.
        ofn_.nFileOffset = static_cast<WORD>(path.size() - file_name.size());
        const auto dot = file_name.find_last_of(u'.');
        // A name without a dot gives 0; one ending in a dot gives the position of the terminator.
        ofn_.nFileExtension = dot == WString::npos ? 0 : static_cast<WORD>(ofn_.nFileOffset + dot + 1);
        if (ofn_.lpstrFileTitle && ofn_.nMaxFileTitle > 0) {
            // A long title is cut to fit rather than refused. The test for a size above 0 matters,
            // as 0 - 1 would wrap to a huge count.
            const auto count = std::min<std::size_t>(file_name.size(), ofn_.nMaxFileTitle - 1);
            std::copy_n(file_name.begin(), count, ofn_.lpstrFileTitle);
            ofn_.lpstrFileTitle[count] = 0;
        }
        EndDialog(hwnd_, TRUE);
    }

    OPENFILENAMEW& ofn_;
    bool save_;
    FileChooser chooser_;
    HWND hwnd_ = nullptr;
};

BOOL Run(OPENFILENAMEW* ofn, bool save) {
    t_error = 0;
    // Only a smaller size is refused, so a caller may pass the size of a longer record that begins
    // with these fields.
    if (!ofn || ofn->lStructSize < sizeof(OPENFILENAMEW)) {
        t_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    // Title, size and positions are placeholders that Initialize replaces. The order of the items
    // does matter: it is the tab order, from the list to the name field, OK and Cancel.
    TemplateWriter writer(WS_POPUP | WS_CAPTION, 160, 200, u"");
    writer.Item(kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX, IDC_FILE_FOLDER, kStaticAtom, u"")
        .Item(kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                  LVS_NOCOLUMNHEADER,
              IDC_FILE_LIST, WC_LISTVIEWW, u"")
        .Item(kChild | SS_LEFT, 0x0481, kStaticAtom, u"Name:")
        .Item(kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, IDC_FILE_NAME, kEditAtom, u"")
        .Item(kChild | SS_LEFTNOWORDWRAP, IDC_FILE_TYPE, kStaticAtom, u"")
        .Item(kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, kButtonAtom, u"OK")
        .Item(kChild | WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, kButtonAtom, u"Cancel");
    // The writer's bytes and the dialog object are locals, which is enough because the call
    // returns only after the dialog has ended.
    FileDialog dialog(*ofn, save);
    const INT_PTR result = DialogBoxFromTemplate(ofn->hInstance, writer.bytes(), ofn->hwndOwner,
                                                 FileDialog::Procedure, reinterpret_cast<LPARAM>(&dialog));
    // The result is -1 when the dialog could not be made; comparing with TRUE keeps that from
    // passing as success.
    return result == TRUE ? TRUE : FALSE;
}

}  // namespace

}  // namespace vsd::dialogs

BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) {
    return vsd::dialogs::Run(ofn, true);
}
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) {
    return vsd::dialogs::Run(ofn, false);
}
// Null is answered before the inner record is reached. ExFlags and dwSortOrder are not read.
BOOL GetOpenFileNameEx(OPENFILENAMEEX* ofn) {
    // The details view of the shell's dialog is its list, which shows the names.
    return ofn ? vsd::dialogs::Run(&ofn->ofn, false) : FALSE;
}
// Reports on the last Run of the calling thread, so it should be asked before that thread opens
// another file dialog.
DWORD CommDlgExtendedError() {
    return vsd::dialogs::t_error;
}
