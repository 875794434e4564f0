// What the room layout needs of the main window (CMainFrame): the client rectangle its bars leave,
// moving the frame, its maximised rectangle, placing the left panel and the wall, the screens, and
// sending the layout record. The main frame implements it; tests use a recording fake.
#pragma once
#include "afx_geometry.h"
#include "command_requests.h"  // LayoutRecord
#include "win32_types.h"

// The desktop: the primary screen's size and the virtual screen's width (all monitors side by
// side). The frame fills it from QScreen; tests inject it.
struct ScreenGeometry {
  int primaryWidth = 0;
  int primaryHeight = 0;
  int virtualWidth = 0;
};

class IRoomLayoutFrame {
 public:
  virtual ~IRoomLayoutFrame() = default;
  // The client rectangle left over by the frame's bars (menu bar, status bar), client coordinates.
  virtual CRect GetLeftOverRect() = 0;
  // The frame's window rectangle and the left-over rectangle, both in screen coordinates.
  virtual CRect GetFrameWindowRect() = 0;
  virtual CRect GetLeftOverScreenRect() = 0;
  virtual void MoveFrame(const CRect& windowRect) = 0;
  // The maximised rectangle the frame answers WM_GETMINMAXINFO with; FALSE when it does not.
  virtual BOOL GetMaximisedRect(CRect* rect) = 0;
  // Whether the frame is maximised (a maximised frame comes back to its maximised rectangle).
  virtual BOOL IsFrameMaximised() = 0;
  virtual ScreenGeometry GetScreens() = 0;
  // Shows or hides the left panel and moves it (nothing when it has no window).
  virtual void PlaceLeftPanel(BOOL show, const CRect& rect) = 0;
  // Shows the wall and moves it (nothing when it has no window).
  virtual void PlaceWall(const CRect& rect) = 0;
  // CMD_LAYOUT with the record.
  virtual BOOL SendLayout(const LayoutRecord& record) = 0;
};

// The desktop from QScreen: the primary screen, and the union of all screens' widths.
ScreenGeometry QtScreenGeometry();
