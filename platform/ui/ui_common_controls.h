// Common controls: tab control, slider (trackbar) and progress bar. Like the standard controls,
// each is a window class whose procedure answers the Win32 messages, with a thin wrapper whose
// members send them. Notifications reach the parent as WM_NOTIFY (reflected to the control first,
// so a derived control can answer or veto) and WM_HSCROLL/WM_VSCROLL.
#pragma once
#include "ui_wnd.h"

class CImageList;

// Registers the three window classes on the first call; the Create members call it themselves.
void EnsureCommonControlClasses();

// The mask says which fields count, both when setting and when reading a tab; the others are left
// alone.
struct TCITEM {
  UINT mask = 0;
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  // When setting, a null-terminated string to copy; when reading, the caller's own buffer, with
  // its size in cchTextMax.
  char* pszText = nullptr;
  int cchTextMax = 0;
  int iImage = -1;
  LPARAM lParam = 0;
};

// The caller fills pt in client coordinates; the hit test fills flags.
struct TCHITTESTINFO {
  POINT pt;
  UINT flags = 0;
};

// Tabs are addressed by zero-based index. A click or arrow key sends TCN_SELCHANGING, which may
// refuse the change, and then TCN_SELCHANGE.
class CTabCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int InsertItem(int index, const char* text);
  int InsertItem(UINT mask, int index, const char* text, int image, LPARAM lParam);
  BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETITEMCOUNT)); }
  int GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, TCM_GETCURSEL)); }
  // Returns the previous selection, or -1 with nothing changed if the index is out of range. Sends
  // no notifications.
  int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
  BOOL GetItemRect(int index, RECT* r) const;
  BOOL GetItem(int index, TCITEM* item) const;
  BOOL SetItem(int index, TCITEM* item);
  // Returns the tab's index, or -1 if the point is on none.
  int HitTest(TCHITTESTINFO* info) const;
  // Changes the rectangle in place: TRUE goes from page to control, FALSE from control to page.
  void AdjustRect(BOOL larger, RECT* r);
  CSize SetItemSize(CSize size);
  // The control draws its tabs' images from the caller's list, which must outlive it.
  CImageList* SetImageList(CImageList* list) {
    return reinterpret_cast<CImageList*>(SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list)));
  }
  CImageList* GetImageList() const { return reinterpret_cast<CImageList*>(::SendMessage(m_hWnd, TCM_GETIMAGELIST)); }
};

// User moves reach the parent as scroll messages; SetPos and the range setters only clamp and
// repaint.
class CSliderCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetPos() const { return static_cast<int>(::SendMessage(m_hWnd, TBM_GETPOS)); }
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  // Both ends travel as signed 16-bit values, so they must lie within -32768 to 32767.
  void SetRange(int min, int max, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGE, redraw, MAKELPARAM(min, max)); }
  int GetRangeMin() const { return static_cast<int>(::SendMessage(m_hWnd, TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return static_cast<int>(::SendMessage(m_hWnd, TBM_GETRANGEMAX)); }
  int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
  int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
  void GetChannelRect(RECT* r) const { ::SendMessage(m_hWnd, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(r)); }
  void GetThumbRect(RECT* r) const { ::SendMessage(m_hWnd, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(r)); }
};

// Positions are clamped to the range. The setters for position, step and colours return the
// previous value.
class CProgressCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
  void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
  int GetPos() const { return static_cast<int>(::SendMessage(m_hWnd, PBM_GETPOS)); }
  int OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
  int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
  // Returns the position before the step, and starts again from the lower end after passing the
  // upper one.
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
  // CLR_DEFAULT restores the system highlight colour.
  COLORREF SetBarColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(c))); }
  COLORREF SetBkColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, static_cast<LPARAM>(c))); }
};
