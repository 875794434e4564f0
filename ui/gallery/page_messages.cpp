// The message echo page: lists the last messages its window received, newest at the bottom.
#include <deque>
#include <map>

#include "gallery.h"

namespace {

// Logs window messages and paints the log. WindowProc sees each message before its handler does,
// turns those named in the table into a line of text and asks for a repaint; OnPaint then draws
// the stored lines from top to bottom. A message outside the table gets a null name and is left
// out of the log, though it is still handled as usual.
const char* MessageName(UINT m) {
  static const std::map<UINT, const char*> names = {
      {WM_CREATE, "WM_CREATE"}, {WM_SIZE, "WM_SIZE"}, {WM_MOVE, "WM_MOVE"}, {WM_ACTIVATE, "WM_ACTIVATE"},
      {WM_SETFOCUS, "WM_SETFOCUS"}, {WM_KILLFOCUS, "WM_KILLFOCUS"}, {WM_PAINT, "WM_PAINT"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_SHOWWINDOW, "WM_SHOWWINDOW"}, {WM_SETCURSOR, "WM_SETCURSOR"},
      {WM_NCCALCSIZE, "WM_NCCALCSIZE"}, {WM_NCHITTEST, "WM_NCHITTEST"}, {WM_NCPAINT, "WM_NCPAINT"},
      {WM_NCACTIVATE, "WM_NCACTIVATE"}, {WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"}, {WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN"},
      {WM_KEYDOWN, "WM_KEYDOWN"}, {WM_KEYUP, "WM_KEYUP"}, {WM_CHAR, "WM_CHAR"}, {WM_TIMER, "WM_TIMER"},
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"}, {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"}, {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"}, {WM_RBUTTONUP, "WM_RBUTTONUP"},
      {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"}, {WM_MOUSELEAVE, "WM_MOUSELEAVE"}, {WM_MOUSEHOVER, "WM_MOUSEHOVER"},
      {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"}, {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"}};
  auto it = names.find(m);
  return it == names.end() ? nullptr : it->second;
}

class CEchoPage : public CWnd {
 public:
  // The line is stored before the base class handles the message, so messages sent during the
  // handling are listed after the one that caused them. WM_PAINT has to be left out: logging it
  // would invalidate the window, and so call for another paint without end.
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (const char* name = MessageName(m); name && m != WM_PAINT && m != WM_ERASEBKGND && m != WM_SETCURSOR &&
                                           m != WM_NCHITTEST) {
      CString line;
      // Names are padded to 18 characters to align the values. With the # flag a zero prints as
      // plain 0, so the timer reads wParam=0x1 lParam=0.
      line.Format("%-18s wParam=%#llx lParam=%#llx", name, static_cast<unsigned long long>(w),
                  static_cast<unsigned long long>(l));
      m_lines.push_back(line);
      while (m_lines.size() > 22) m_lines.pop_front();
      // Early creation messages can come before the handle is set. FALSE skips the erase, as
      // OnPaint fills the whole client area itself.
      if (m_hWnd) Invalidate(FALSE);
    }
    return CWnd::WindowProc(m, w, l);
  }

 protected:
  int OnCreate(LPCREATESTRUCT cs) override {
    // Gives the log a WM_TIMER line each second, even without input.
    SetTimer(1, 1000);
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE | TME_HOVER;
    tme.hwndTrack = m_hWnd;
    tme.dwHoverTime = HOVER_DEFAULT;
    TrackMouseEvent(&tme);
    return CWnd::OnCreate(cs);
  }
  void OnMouseMove(UINT flags, CPoint p) override {
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE | TME_HOVER;
    tme.hwndTrack = m_hWnd;
    tme.dwHoverTime = HOVER_DEFAULT;
    TrackMouseEvent(&tme);
    CWnd::OnMouseMove(flags, p);
  }
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(250, 250, 245));
    dc.SetBkMode(TRANSPARENT);
    CRect title(8, 4, rc.right - 8, 24);
    dc.SetTextColor(RGB(0, 0, 128));
    dc.DrawText("消息回显 — messages this window received", &title, DT_SINGLELINE | DT_VCENTER);
    dc.SetTextColor(RGB(0, 0, 0));
    // Rows are 16 pixels apart below the title, so the last of 22 starts at 28 + 21 * 16 = 364.
    int y = 28;
    for (const CString& line : m_lines) {
      dc.TextOut(8, y, line);
      y += 16;
    }
  }

 private:
  // Oldest at the front, newest at the back; WindowProc trims the front to keep at most 22.
  std::deque<CString> m_lines;
};

GalleryPageRegistrar g_page({"messages", [](CPoint origin) -> std::unique_ptr<CWnd> {
                               auto w = std::make_unique<CEchoPage>();
                               w->CreateEx(0, nullptr, "Messages", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                           CRect(origin, CSize(460, 420)), nullptr, 0);
                               return w;
                             }});

}  // namespace
