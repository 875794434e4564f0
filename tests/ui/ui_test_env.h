// Test harness of the window layer: an offscreen QApplication (scale 1, 96 DPI) started once per
// test program, a manual clock driving window timers, Pump(), a spy window that records every
// message it receives, and a control bar of fixed thickness for layouts.
#pragma once
#include <QImage>
#include <QWidget>
#include <functional>
#include <ostream>
#include <vector>

#include "focus_mark_check.h"
#include "ui.h"

namespace uitest {

// The manual clock installed for every test (reset to 0 by Reset()).
CManualClock& Clock();
// Delivers everything pending: due timers, posted messages, paints.
void Pump();
// Advances the manual clock and pumps.
void Advance(DWORD ms);

struct Logged {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class CSpyWnd : public CWnd {
 public:
  std::vector<Logged> log;
  std::vector<MSG> preTranslated;
  // Runs before the normal handling; return true to handle the message with *result.
  std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> onMessage;
  std::function<BOOL(MSG*)> onPreTranslate;

  BOOL CreateTop(const CRect& r, DWORD style = WS_POPUP | WS_VISIBLE, const char* cls = nullptr, DWORD exStyle = 0);
  BOOL CreateChild(CWnd* parent, const CRect& r, UINT id, DWORD style = WS_CHILD | WS_VISIBLE, const char* cls = nullptr);
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override;
  BOOL PreTranslateMessage(MSG* m) override;

  int Count(UINT message) const;
  std::vector<UINT> Sequence(std::initializer_list<UINT> only) const;
  const Logged* Last(UINT message) const;
  void Clear() { log.clear(); preTranslated.clear(); }
  QWidget* W() const { return GetWidget(); }
};

// A control bar of fixed thickness (the whole side when stretched, 50 pixels otherwise) that
// records the updates it asks for: one CCmdUI for command 7001 on itself.
class CThickBar : public CControlBar {
 public:
  int thickness = 20;
  std::vector<UINT> updated;
  BOOL CreateBar(CWnd* parent, DWORD barStyle, UINT id);
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CWnd* target, BOOL disable) override;
};

// The child's window rectangle in the parent's client coordinates.
CRect ChildRect(CWnd& parent, CWnd& child);

using testkit::AddsAFocusMark;

}  // namespace uitest

// Points, rectangles and sizes in test failures as their coordinates.
inline void PrintTo(const CPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const CRect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline void PrintTo(const CSize& s, std::ostream* os) { *os << s.cx << " x " << s.cy; }
