// Controls of the device: the system's static, button and edit classes and the common controls (progress
// bar "msctls_progress32", list view "SysListView32", tab control "SysTabControl32"), with their styles,
// messages, notifications and records.
//
// Semantics the programs rely on:
// - Controls tell their parent through WM_COMMAND (static, button, edit: notification code in the high word,
//   control id in the low word, the control in lParam) or WM_NOTIFY (common controls: an NMHDR first).
// - Owner-drawn buttons and list views ask their parent to paint with WM_DRAWITEM; an owner-drawn list view
//   asks for its row height with WM_MEASUREITEM once it is created and again after WM_WINDOWPOSCHANGED.
// - An owner-data list view (LVS_OWNERDATA) keeps no items: it has a count (LVM_SETITEMCOUNT), keeps the
//   selection and focus states itself and asks for texts with LVN_GETDISPINFOW.
// - LVN_ITEMCHANGED reports every change of an item's state with the old and the new state; an item that
//   loses its selection or focus is reported before the one that gains it.
#pragma once

#include "platform/controls/image_list.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/window/window.h"

// --- Common records and notifications --------------------------------------------------------------------

struct NMHDR {
    // NotifyParent fills these three fields just before sending WM_NOTIFY. Larger records put this
    // header first, so a receiver can cast the pointer in lParam once it knows the code.
    HWND hwndFrom;
    // The control's id, which NotifyParent also passes as wParam.
    UINT_PTR idFrom;
    UINT code;
};

// The codes are negative numbers kept in an unsigned type: -2 is 0xFFFFFFFE. Compare them as UINT;
// the list view and tab codes below count down from their own starting points.
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2);
inline constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
inline constexpr UINT NM_RETURN = static_cast<UINT>(-4);
inline constexpr UINT NM_SETFOCUS = static_cast<UINT>(-7);
inline constexpr UINT NM_KILLFOCUS = static_cast<UINT>(-8);

// Owner drawing.
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODT_STATIC = 5;
inline constexpr UINT ODT_LISTVIEW = 102;
// The ODA_ values say why drawing is asked for. A button sends ODA_DRAWENTIRE each time, even when
// only its focus or pressed state changed.
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODA_SELECT = 0x0002;
inline constexpr UINT ODA_FOCUS = 0x0004;
// The ODS_ values are bits that may occur together: a pressed button with the focus has 0x0001 |
// 0x0010 = 0x0011.
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_GRAYED = 0x0002;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_CHECKED = 0x0008;
inline constexpr UINT ODS_FOCUS = 0x0010;

// Passed by address in the lParam of WM_DRAWITEM. Button::Paint builds it on its stack, so a
// parent must not keep the pointer after the message returns.
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    // Has a meaning only for controls with items; a button leaves it and itemData zero.
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    // In the coordinates of hDC; for a button it runs from (0, 0) to its size.
    RECT rcItem;
    ULONG_PTR itemData;
};

// Passed by address with WM_MEASUREITEM: the sender names the control and the parent writes the
// size back into the same record. There is no window handle in it, so the parent goes by CtlID.
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};

// --- Static ----------------------------------------------------------------------------------------------

inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
inline constexpr DWORD SS_BITMAP = 0x000E;
// The values up to here are numbers in five bits, not flags: SS_BITMAP (0x000E) contains the bit
// of SS_RIGHT (0x0002). Mask the style with this and compare for equality.
inline constexpr DWORD SS_TYPEMASK = 0x001F;
// From here on the styles are single bits above the type mask and can be added to a type.
inline constexpr DWORD SS_NOPREFIX = 0x0080;
inline constexpr DWORD SS_NOTIFY = 0x0100;
inline constexpr DWORD SS_CENTERIMAGE = 0x0200;
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;
// The same value as BN_CLICKED, so a parent has to tell the two apart by the id or the handle in
// WM_COMMAND.
inline constexpr WORD STN_CLICKED = 0;

// --- Button ----------------------------------------------------------------------------------------------

inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_CHECKBOX = 0x0002;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_RADIOBUTTON = 0x0004;
inline constexpr DWORD BS_3STATE = 0x0005;
inline constexpr DWORD BS_AUTO3STATE = 0x0006;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
inline constexpr DWORD BS_OWNERDRAW = 0x000B;
// The types must be masked and compared as numbers. Tested as flags they overlap: BS_GROUPBOX &
// BS_AUTOCHECKBOX is 7 & 3 = 3, which would pass for a check box.
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr DWORD BS_LEFTTEXT = 0x0020;
inline constexpr DWORD BS_ICON = 0x0040;
inline constexpr DWORD BS_BITMAP = 0x0080;
inline constexpr DWORD BS_LEFT = 0x0100;
inline constexpr DWORD BS_RIGHT = 0x0200;
// Both alignment bits together, so a test for BS_LEFT or BS_RIGHT alone has to mask with BS_CENTER
// first and then compare.
inline constexpr DWORD BS_CENTER = 0x0300;
inline constexpr DWORD BS_MULTILINE = 0x2000;
// Asks for BN_SETFOCUS and BN_KILLFOCUS; BN_CLICKED is sent without it.
inline constexpr DWORD BS_NOTIFY = 0x4000;

inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BM_GETIMAGE = 0x00F6;
inline constexpr UINT BM_SETIMAGE = 0x00F7;
// The check values 0 to 2 fit in the low two bits, and the two flags after them start at 4. The
// answer to BM_GETSTATE can therefore be split: 13 & 3 = 1, which is checked.
inline constexpr WPARAM BST_UNCHECKED = 0x0000;
inline constexpr WPARAM BST_CHECKED = 0x0001;
inline constexpr WPARAM BST_INDETERMINATE = 0x0002;
inline constexpr WPARAM BST_PUSHED = 0x0004;
inline constexpr WPARAM BST_FOCUS = 0x0008;
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD BN_SETFOCUS = 6;
inline constexpr WORD BN_KILLFOCUS = 7;

// Dialog helpers for buttons.
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
// Answers a BST_ value and not a plain yes or no, so an indeterminate box gives 2; compare with
// BST_CHECKED.
UINT IsDlgButtonChecked(HWND dialog, int id);
// The ids from first_id to last_id, both included, form the group, so the radio buttons of one
// group need consecutive ids with no other button's id between them.
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int checked_id);

// --- Edit ------------------------------------------------------------------------------------------------

inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_CENTER = 0x0001;
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_UPPERCASE = 0x0008;
inline constexpr DWORD ES_LOWERCASE = 0x0010;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_NUMBER = 0x2000;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
// A second name for the same number, so a switch cannot have a case for each.
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
// The edit codes start at 0x0100, clear of the small STN_ and BN_ codes that also arrive in the
// high word of wParam with WM_COMMAND.
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD EN_UPDATE = 0x0400;
inline constexpr WORD EN_MAXTEXT = 0x0501;

// --- Common controls -------------------------------------------------------------------------------------

struct INITCOMMONCONTROLSEX {
    // By Win32 custom the caller sets this to the size of the record before the call.
    DWORD dwSize;
    // One or more of the ICC_ bits below, joined with |.
    DWORD dwICC;
};
inline constexpr DWORD ICC_LISTVIEW_CLASSES = 0x0001;
inline constexpr DWORD ICC_BAR_CLASSES = 0x0004;
inline constexpr DWORD ICC_TAB_CLASSES = 0x0008;
inline constexpr DWORD ICC_PROGRESS_CLASS = 0x0020;
// The classes exist from the start; these only check their record.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void InitCommonControls();

inline constexpr UINT CCM_FIRST = 0x2000;
inline constexpr UINT CCM_SETBKCOLOR = CCM_FIRST + 1;

// --- Progress bar "msctls_progress32" --------------------------------------------------------------------

inline constexpr const char16_t* PROGRESS_CLASSW = u"msctls_progress32";
inline constexpr DWORD PBS_SMOOTH = 0x01;
inline constexpr DWORD PBS_VERTICAL = 0x04;
// Each end has only 16 bits here: MAKELPARAM(0, 100) is 0x00640000. Larger limits need
// PBM_SETRANGE32, which takes one end in each parameter.
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;  // lParam MAKELPARAM(low, high); answers the old range
inline constexpr UINT PBM_SETPOS = WM_USER + 2;    // answers the old position
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;  // answers the old step
inline constexpr UINT PBM_STEPIT = WM_USER + 5;   // answers the old position
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETRANGE = WM_USER + 7;  // wParam TRUE: the low end, else the high; lParam PBRANGE*
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
inline constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;
// An alias of the message common to several controls, so both names arrive as 0x2001.
inline constexpr UINT PBM_SETBKCOLOR = CCM_SETBKCOLOR;
// Receives both ends from PBM_GETRANGE as full integers, whereas the message's own result holds
// just the one that wParam chose.
struct PBRANGE {
    int iLow;
    int iHigh;
};

// --- List view "SysListView32" ---------------------------------------------------------------------------

inline constexpr const char16_t* WC_LISTVIEWW = u"SysListView32";
inline constexpr DWORD LVS_ICON = 0x0000;
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SMALLICON = 0x0002;
inline constexpr DWORD LVS_LIST = 0x0003;
// The view is a number from 0 to 3, and this mask has the same value as LVS_LIST. Testing style &
// LVS_LIST would also match LVS_REPORT; mask first and then compare.
inline constexpr DWORD LVS_TYPEMASK = 0x0003;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
inline constexpr DWORD LVS_NOLABELWRAP = 0x0080;
inline constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400;
inline constexpr DWORD LVS_OWNERDATA = 0x1000;
inline constexpr DWORD LVS_NOSCROLL = 0x2000;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;
// Extended styles are a set of their own, handled by the two EXTENDEDLISTVIEWSTYLE messages. Their
// values overlap those of the window style: this one equals LVS_REPORT.
inline constexpr DWORD LVS_EX_GRIDLINES = 0x0001;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;

inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
inline constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
inline constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
// The search begins after the item in wParam, so -1 finds the first match, and passing each result
// back in walks through the rest until the answer is -1.
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
inline constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
inline constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr UINT LVM_SCROLL = LVM_FIRST + 20;
inline constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
inline constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
inline constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
inline constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr UINT LVM_UPDATE = LVM_FIRST + 42;
// The item index travels in wParam and the change in an LVITEMW, of which state and stateMask
// count.
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;
inline constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;  // wParam mask, lParam styles
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
inline constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
inline constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
inline constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
inline constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
inline constexpr UINT LVM_GETSTRINGWIDTHW = LVM_FIRST + 87;
inline constexpr UINT LVM_GETCOLUMNW = LVM_FIRST + 95;
inline constexpr UINT LVM_SETCOLUMNW = LVM_FIRST + 96;
inline constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
inline constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;

inline constexpr UINT LVN_FIRST = static_cast<UINT>(-100);
// The codes count down from -100, so the offsets are subtracted: LVN_ITEMCHANGED is -101, or
// 0xFFFFFF9B.
inline constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
inline constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
inline constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
inline constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
inline constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
inline constexpr UINT LVN_ODCACHEHINT = LVN_FIRST - 13;
inline constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
inline constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;
inline constexpr UINT LVN_GETDISPINFOW = LVN_FIRST - 77;

// The LVIF_ bits go into a record's mask and say which of its fields count; a field without its
// bit is not to be relied on.
inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_IMAGE = 0x0002;
inline constexpr UINT LVIF_PARAM = 0x0004;
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
// Zero sets no condition, so it cannot be tested as a bit. The two conditions after it have the
// same values as the LVIS_ states they look for.
inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;
inline constexpr UINT LVHT_NOWHERE = 0x0001;
inline constexpr UINT LVHT_ONITEMICON = 0x0002;
inline constexpr UINT LVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
// Any of the three item parts, 0x0002 | 0x0004 | 0x0008 = 0x000E. Test with flags & LVHT_ONITEM,
// since a hit reports the one part that was met.
inline constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
inline constexpr UINT LVHT_BELOW = 0x0010;
inline constexpr UINT LVHT_TORIGHT = 0x0020;
inline constexpr UINT LVHT_TOLEFT = 0x0040;
inline constexpr int LVIR_BOUNDS = 0;
inline constexpr int LVIR_ICON = 1;
inline constexpr int LVIR_LABEL = 2;
inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;
// The negative widths are requests to measure, given in place of a width in pixels, so they must
// be singled out before a width is scaled or stored.
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;
// The LVSICF_ bits go in the lParam of LVM_SETITEMCOUNT, beside the count in wParam.
inline constexpr LPARAM LVSICF_NOINVALIDATEALL = 0x0001;
inline constexpr LPARAM LVSICF_NOSCROLL = 0x0002;
inline constexpr WPARAM LVSIL_NORMAL = 0;
inline constexpr WPARAM LVSIL_SMALL = 1;
// A marker and not a readable address: an item whose pszText equals it has its text fetched
// through LVN_GETDISPINFOW. Compare the pointer before reading any text. It is const and not
// constexpr because a reinterpret_cast is not allowed in a constant expression.
inline const LPWSTR LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<std::intptr_t>(-1));

// One record serves inserting, changing and reading an item, and mask decides which fields take
// part.
struct LVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    // Names the bits of state that count: state 0 with stateMask LVIS_SELECTED clears the
    // selection and leaves the focus alone.
    UINT stateMask;
    LPWSTR pszText;
    // The room at pszText in characters, the terminating zero included, when a text is read into
    // the caller's buffer; it has no part in setting one.
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};

// Works like LVITEMW for columns, with the LVCF_ bits in mask; cx is the width in pixels.
struct LVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
};

// The caller fills pt, in the list view's client coordinates, and the control writes the other
// fields; iItem is -1 when no item is hit.
struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
};

// The header has to stay the first member, because WM_NOTIFY carries a pointer to it that the
// receiver casts to this type.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    // What happened shows only when both states are compared: an item has just been selected if
    // LVIS_SELECTED is set in the new state and not in the old one.
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
using NMITEMACTIVATE = NMLISTVIEW;

// A request that the parent answers in place: item.mask names what is wanted, and the parent
// writes it into item before it returns.
struct NMLVDISPINFOW {
    NMHDR hdr;
    LVITEMW item;
};

// Sent with LVN_KEYDOWN; wVKey holds the virtual key code, such as VK_SPACE.
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};

// --- Tab control "SysTabControl32" -----------------------------------------------------------------------

inline constexpr const char16_t* WC_TABCONTROLW = u"SysTabControl32";
inline constexpr DWORD TCS_BOTTOM = 0x0002;
inline constexpr UINT TCM_FIRST = 0x1300;
inline constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
inline constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
inline constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
inline constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
// Converts the rectangle at lParam in place: with wParam FALSE from the whole control to the area
// left for the pages, with TRUE the other way round.
inline constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;
inline constexpr UINT TCM_INSERTITEMW = TCM_FIRST + 62;
inline constexpr UINT TCN_FIRST = static_cast<UINT>(-550);
// Codes count down from -550 as those of the list view do from -100, so this one is -551 and the
// two ranges stay apart.
inline constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;
inline constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;
inline constexpr UINT TCIF_TEXT = 0x0001;
// As with LVITEMW, mask says which fields count; TCIF_TEXT stands for pszText.
struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
