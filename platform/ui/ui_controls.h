// Standard controls. Each is a window class whose behaviour lives in its class procedure (reached
// through DefWindowProc), and a thin CWnd wrapper whose member functions send the Win32 messages,
// so a derived class's WindowProc or DefWindowProc can intercept them.
#pragma once
#include <string>
#include <vector>

#include "ui_dc.h"
#include "ui_wnd.h"

// Registers "Button", "Static", "Edit" and "tooltips_class32" (idempotent).
void EnsureStandardControlClasses();

class CButton : public CWnd {
 public:
  BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const { return static_cast<int>(::SendMessage(m_hWnd, BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(::SendMessage(m_hWnd, BM_GETSTATE)); }
  void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight); }
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // Owner-drawn buttons (BS_OWNERDRAW) draw here; WM_DRAWITEM from the parent is reflected to it.
  virtual void DrawItem(LPDRAWITEMSTRUCT dis) {}

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
 public:
  BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = static_cast<UINT>(IDC_STATIC));
  HICON SetIcon(HICON icon);
  HICON GetIcon() const;
};

// The lines a window of the "Static" class shows its text in, as its paint breaks them (empty for
// a static without text). For the test probe, which reports what a box says line by line.
std::vector<std::string> GetStaticTextLines(CWnd* staticWindow);

class CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetSel(int start, int end, BOOL noScroll = FALSE) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
  void GetSel(int& start, int& end) const;
  void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
  void ReplaceSel(const char* text) { SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
  int GetLineCount() const { return static_cast<int>(::SendMessage(m_hWnd, EM_GETLINECOUNT)); }
};

struct TOOLINFO {
  UINT cbSize = sizeof(TOOLINFO);
  UINT uFlags = 0;
  HWND hwnd = nullptr;
  UINT_PTR uId = 0;
  RECT rect;
  HINSTANCE hinst = nullptr;
  const char* lpszText = nullptr;
  LPARAM lParam = 0;
};

// Tooltips: tools by window and id with a rectangle; RelayEvent feeds it the owner's mouse
// messages; the tip shows after the initial delay (a window timer, so the clock drives it).
class CToolTipCtrl : public CWnd {
 public:
  BOOL Create(CWnd* parent, DWORD style = 0);
  BOOL AddTool(CWnd* wnd, const char* text, const RECT* rect = nullptr, UINT_PTR id = 0);
  void DelTool(CWnd* wnd, UINT_PTR id = 0);
  void SetToolRect(CWnd* wnd, UINT_PTR id, const RECT* rect);
  void UpdateTipText(const char* text, CWnd* wnd, UINT_PTR id = 0);
  void GetText(CString& text, CWnd* wnd, UINT_PTR id = 0) const;
  void SetDelayTime(UINT delay);
  void SetDelayTime(DWORD which, int delay) { SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(delay, 0)); }
  void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
  void Activate(BOOL active) { SendMessage(TTM_ACTIVATE, active); }
  void Pop() { SendMessage(TTM_POP); }
  // The text of the tip now shown, "" when none is shown.
  CString GetShownText() const;
};

// The application's one tooltip that serves the windows with EnableToolTips; null until a window
// first answered OnToolHitTest with a tool.
CToolTipCtrl* GetApplicationToolTip();
