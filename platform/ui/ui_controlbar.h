// Control bars: windows docked along a side of their parent (tool bars, status bars). A bar keeps
// its CBRS_* style apart from the window style, takes its share of the parent's client area when
// the parent lays out its bars (WM_SIZEPARENT, sent by CWnd::RepositionBars), updates its items'
// states from its owner when the application is idle (WM_IDLEUPDATECMDUI), and passes what its
// child controls tell it (commands, notifications, owner drawing, colours) on to its owner.
#pragma once
#include "ui_cmdui.h"
#include "ui_wnd.h"

class CFrameWnd;

// What WM_SIZEPARENT carries (lParam): the rectangle still free, the size the bars took so far,
// and whether bars stretch over the whole side. hDWP is non-null when the bars should move.
struct AFX_SIZEPARENTPARAMS {
  void* hDWP = nullptr;
  RECT rect = {0, 0, 0, 0};
  SIZE sizeTotal = {0, 0};
  BOOL bStretch = TRUE;
};

class CControlBar : public CWnd {
 public:
  CControlBar() = default;
  ~CControlBar() override = default;

  DWORD m_dwStyle = 0;           // CBRS_* bits: alignment, borders, tool tips, fly-by
  DWORD m_dwDockStyle = 0;       // the sides it may dock on (EnableDocking)
  CFrameWnd* m_pDockSite = nullptr;  // the frame it is docked in, once a frame docks it
  CWnd* m_pDockBar = nullptr;    // bars here are docked straight into the frame: always null
  enum StateFlags : UINT { delayHide = 1, delayShow = 2 };
  UINT m_nStateFlags = 0;

  void SetBarStyle(DWORD style);
  DWORD GetBarStyle() const { return m_dwStyle; }
  void EnableDocking(DWORD dockStyle);
  BOOL IsFloating() const { return FALSE; }
  BOOL IsHorzDocked() const { return (m_dwStyle & CBRS_ORIENT_HORZ) != 0; }
  BOOL IsVertDocked() const { return (m_dwStyle & CBRS_ORIENT_VERT) != 0; }
  // Shows or hides the bar at the next idle update (so layout happens once).
  void DelayShow(BOOL show);
  BOOL IsVisible() const;
  // The frame the bar lays itself out in: the dock site, else the nearest frame among its parents
  // (a window whose IsFrameWnd is TRUE).
  CWnd* GetDockingFrame() const;

  // The bar's size for a layout: its thickness across the side it is docked on; with stretch, the
  // length along it is 32767 (the whole side).
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  // Sets the state of the bar's items against the target's handlers.
  virtual void OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // WM_SIZEPARENT: take the bar's share of params->rect and move there when params->hDWP is set.
  virtual LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam);
  // WM_IDLEUPDATECMDUI: the delayed show/hide, then OnUpdateCmdUI against the owner (the parent
  // when no owner is set, else the docking frame) while the bar is visible.
  virtual LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);

 private:
  // Carries out a pending DelayShow; true when the bar was shown or hidden by it.
  bool ApplyDelayedShow();
};
