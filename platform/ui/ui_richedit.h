// The rich edit control ("RichEdit20A"): text with a colour, bold and underline per character,
// over a QTextEdit that takes typed and pasted text as plain text only (never markup). What its
// users send it: selection (EM_SETSEL/EM_EXSETSEL, EM_GETSEL/EM_EXGETSEL), replace selection,
// character format of the selection or of all text (read back over a selection, an attribute that
// varies within it has its mask bit cleared), hide selection, line scroll, background
// colour, read-only, and a text limit counted in characters (EM_EXLIMITTEXT; no limit until one
// is set); the length in characters (EM_GETTEXTLENGTHEX) and lines by character (EM_EXLINEFROMCHAR,
// EM_LINEINDEX; a line runs to its line break). A line break counts as one character in positions
// and reads back as "\r\n" through WM_GETTEXT, as Windows peers expect of such text. Multi-line
// with ES_WANTRETURN: Enter starts a line instead of pressing the dialog's default button. A
// read-only control keeps no undo steps. While WM_SETREDRAW holds drawing, changes are laid out
// once when it resumes.
#pragma once
#include "ui_wnd.h"

inline constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr UINT EM_EXGETSEL = 0x0434;
inline constexpr UINT EM_EXLIMITTEXT = 0x0435;
inline constexpr UINT EM_EXLINEFROMCHAR = 0x0436;
inline constexpr UINT EM_EXSETSEL = 0x0437;
inline constexpr UINT EM_GETCHARFORMAT = 0x043A;
inline constexpr UINT EM_HIDESELECTION = 0x043F;
inline constexpr UINT EM_SETBKGNDCOLOR = 0x0443;
inline constexpr UINT EM_SETCHARFORMAT = 0x0444;
inline constexpr UINT EM_GETTEXTLENGTHEX = 0x045F;

// EM_GETTEXTLENGTHEX: the default counts a line break as one character, GTL_USECRLF as two.
inline constexpr DWORD GTL_DEFAULT = 0;
inline constexpr DWORD GTL_USECRLF = 1;

inline constexpr DWORD CFM_BOLD = 0x00000001;
inline constexpr DWORD CFM_ITALIC = 0x00000002;
inline constexpr DWORD CFM_UNDERLINE = 0x00000004;
inline constexpr DWORD CFM_COLOR = 0x40000000;
inline constexpr DWORD CFE_BOLD = 0x00000001;
inline constexpr DWORD CFE_ITALIC = 0x00000002;
inline constexpr DWORD CFE_UNDERLINE = 0x00000004;
inline constexpr DWORD CFE_AUTOCOLOR = 0x40000000;
inline constexpr WPARAM SCF_DEFAULT = 0x0000;
inline constexpr WPARAM SCF_SELECTION = 0x0001;
inline constexpr WPARAM SCF_ALL = 0x0004;

struct CHARRANGE {
  LONG cpMin = 0;
  LONG cpMax = 0;
};

struct GETTEXTLENGTHEX {
  DWORD flags = GTL_DEFAULT;
  UINT codepage = 1200;  // the layer counts characters whatever the code page
};

struct CHARFORMAT {
  UINT cbSize = sizeof(CHARFORMAT);
  DWORD dwMask = 0;
  DWORD dwEffects = 0;
  LONG yHeight = 0;
  LONG yOffset = 0;
  COLORREF crTextColor = 0;
  BYTE bCharSet = 0;
  BYTE bPitchAndFamily = 0;
  char szFaceName[32] = {};
};

// Registers "RichEdit20A" (idempotent; the standard controls register it too).
void EnsureRichEditClass();

class CRichEditCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetSel(long start, long end) {
    CHARRANGE cr{static_cast<LONG>(start), static_cast<LONG>(end)};
    SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
  }
  void GetSel(long& start, long& end) const {
    CHARRANGE cr;
    ::SendMessage(m_hWnd, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    start = cr.cpMin;
    end = cr.cpMax;
  }
  void ReplaceSel(const char* text, BOOL canUndo = FALSE) {
    SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
  }
  BOOL SetSelectionCharFormat(CHARFORMAT& cf) {
    return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
  }
  DWORD GetSelectionCharFormat(CHARFORMAT& cf) const {
    return static_cast<DWORD>(::SendMessage(m_hWnd, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
  }
  void HideSelection(BOOL hide, BOOL perm = FALSE) { SendMessage(EM_HIDESELECTION, hide, perm); }
  BOOL LineScroll(int lines, int chars = 0) { return static_cast<BOOL>(SendMessage(EM_LINESCROLL, chars, lines)); }
  COLORREF SetBackgroundColor(BOOL sysColor, COLORREF color) {
    return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, sysColor, static_cast<LPARAM>(color)));
  }
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
  void LimitText(long chars) { SendMessage(EM_EXLIMITTEXT, 0, chars); }
  long GetTextLength() const { return static_cast<long>(::SendMessage(m_hWnd, WM_GETTEXTLENGTH)); }
  long GetTextLengthEx(DWORD flags = GTL_DEFAULT) const {
    GETTEXTLENGTHEX gtl;
    gtl.flags = flags;
    return static_cast<long>(::SendMessage(m_hWnd, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gtl), 0));
  }
  // The line that holds the character at `index` (past the end: the last line).
  long LineFromChar(long index) const {
    return static_cast<long>(::SendMessage(m_hWnd, EM_EXLINEFROMCHAR, 0, static_cast<LPARAM>(index)));
  }
  // The index of the line's first character; -1 past the last line (-1 as the line: the caret's).
  int LineIndex(int line = -1) const { return static_cast<int>(::SendMessage(m_hWnd, EM_LINEINDEX, static_cast<WPARAM>(line))); }
  int GetLineCount() const { return static_cast<int>(::SendMessage(m_hWnd, EM_GETLINECOUNT)); }
  int GetFirstVisibleLine() const { return static_cast<int>(::SendMessage(m_hWnd, EM_GETFIRSTVISIBLELINE)); }
};
