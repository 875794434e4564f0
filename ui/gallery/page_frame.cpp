// The frame page: a frame window with a menu bar, a status bar and a view that draws a test card.
// The menu's items follow the view's and the frame's update handlers; "View > Status bar" shows and
// hides the status bar, and the view's layout follows.
#include "gallery.h"

namespace {

// Sets up a frame whose commands are split between two classes: the view owns the grid, the frame
// owns the status bar, the about text and closing. Each class has three matching parts: OnCmdMsg
// carries a command out, OnUpdateCommandUI sets its check mark or text, and HasCommandHandler
// tells that it is handled. A new command needs its id in the first and last of these, in the
// class that acts on it. Strings and menu are registered before LoadFrame, which looks them up by
// id.
constexpr UINT kFrameResource = 9101;
constexpr UINT kCmdStatusBar = 9102;
constexpr UINT kCmdGrid = 9103;
constexpr UINT kCmdAbout = 9104;
constexpr UINT kCmdUnhandled = 9105;
constexpr UINT kCmdClose = 9106;
constexpr UINT kPaneGrid = 9107;

class CCardView : public CView {
 public:
  // The one state behind the drawing, the menu's check mark and the pane text; OnCmdMsg alone
  // changes it.
  bool grid = true;

  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(250, 250, 245));
    const COLORREF bars[] = {RGB(192, 192, 192), RGB(192, 192, 0),  RGB(0, 192, 192), RGB(0, 192, 0),
                             RGB(192, 0, 192),   RGB(192, 0, 0),    RGB(0, 0, 192)};
    int n = static_cast<int>(sizeof bars / sizeof bars[0]);
    CRect band(r.left + 10, r.top + 10, r.right - 10, r.top + r.Height() / 2);
    for (int i = 0; i < n; ++i) {
      // Each bar ends where the next begins, since both edges come from the same formula. With a
      // band 400 wide, bar 1 runs from 57 to 114, and the last ends exactly at the band's right
      // edge, so rounding leaves no gap.
      CRect b(band.left + band.Width() * i / n, band.top, band.left + band.Width() * (i + 1) / n, band.bottom);
      dc->FillSolidRect(&b, bars[i]);
    }
    if (grid) {
      CPen pen(PS_SOLID, 1, RGB(160, 160, 200));
      CPen* old = dc->SelectObject(&pen);
      for (int x = r.left + 10; x < r.right - 10; x += 20) {
        dc->MoveTo(x, band.bottom + 10);
        dc->LineTo(x, r.bottom - 10);
      }
      for (int y = band.bottom + 10; y < r.bottom - 10; y += 20) {
        dc->MoveTo(r.left + 10, y);
        dc->LineTo(r.right - 10, y);
      }
      // The local pen must leave the DC before it is destroyed at the end of this block.
      dc->SelectObject(old);
    }
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(20, 20, 60));
    CRect text(r.left, band.bottom + 10, r.right, r.bottom - 10);
    dc->DrawText(CString("视图 CView::OnDraw"), &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
  BOOL OnCmdMsg(UINT id, int code) override {
    if (id != kCmdGrid) return CView::OnCmdMsg(id, code);
    grid = !grid;
    // Only the picture needs a push; the check mark and the pane read the flag at their next
    // update.
    Invalidate();
    return TRUE;
  }
  BOOL OnUpdateCommandUI(CCmdUI* ui) override {
    if (ui->m_nID == kCmdGrid) {
      ui->SetCheck(grid ? 1 : 0);
      return TRUE;
    }
    // Status panes are updated through the same call as menu items, told apart by id alone.
    if (ui->m_nID == kPaneGrid) {
      ui->SetText(grid ? "Grid on" : "Grid off");
      return TRUE;
    }
    return FALSE;
  }
  // Must name the ids OnCmdMsg acts on. The pane's id is absent because it is never sent as a
  // command.
  BOOL HasCommandHandler(UINT id) override { return id == kCmdGrid; }
};

class CGalleryFrame : public CFrameWnd {
 public:
  CStatusBar status;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override {
    // The base class creates the view here from the create context. A return of -1, here or below,
    // makes the creation of the window fail.
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    const UINT panes[] = {ID_SEPARATOR, kPaneGrid};
    if (!status.Create(this) || !status.SetIndicators(panes, 2)) return -1;
    status.SetPaneText(0, "Ready");
    return 0;
  }
  BOOL OnCmdMsg(UINT id, int code) override {
    switch (id) {
      case kCmdStatusBar:
        // FALSE means no delay: the bar changes and the layout is redone before the call returns.
        ShowControlBar(&status, !status.IsWindowVisible(), FALSE);
        return TRUE;
      case kCmdAbout:
        status.SetPaneText(0, "Frame page: menu bar, status bar and a view");
        return TRUE;
      case kCmdClose:
        // Takes the same way as the close box. The window may be gone when this returns, but the
        // object is not, since m_bAutoDelete is off.
        SendMessage(WM_CLOSE);
        return TRUE;
      default:
        return CFrameWnd::OnCmdMsg(id, code);
    }
  }
  BOOL OnUpdateCommandUI(CCmdUI* ui) override {
    // The base goes first, so the view can answer for its own ids; the frame deals with what is
    // left.
    if (CFrameWnd::OnUpdateCommandUI(ui)) return TRUE;
    if (ui->m_nID == kCmdStatusBar) {
      ui->SetCheck(status.IsWindowVisible() ? 1 : 0);
      return TRUE;
    }
    return FALSE;
  }
  BOOL HasCommandHandler(UINT id) override {
    // kCmdUnhandled is claimed neither here nor in the view, which is what leaves its menu item
    // greyed.
    return CFrameWnd::HasCommandHandler(id) || id == kCmdStatusBar || id == kCmdAbout || id == kCmdClose;
  }
};

GalleryPageRegistrar registrar({"frame", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                  RegisterStringResource(kFrameResource, "框架 Frame window\nFrame");
                                  RegisterStringResource(kPaneGrid, "Grid off");
                                  RegisterMenuResource(
                                      kFrameResource,
                                      {{MF_POPUP, 0, "&File", {{MF_STRING, kCmdClose, "&Close", {}}}},
                                       {MF_POPUP, 0, "&View",
                                        {{MF_STRING, kCmdStatusBar, "&Status bar", {}},
                                         {MF_STRING, kCmdGrid, "&Grid", {}},
                                         {MF_SEPARATOR, 0, nullptr, {}},
                                         {MF_STRING, kCmdUnhandled, "No handler (greyed)", {}}}},
                                       {MF_POPUP, 0, "&Help", {{MF_STRING, kCmdAbout, "&About", {}}}}});
                                  auto frame = std::make_unique<CGalleryFrame>();
                                  // With the flag on, the frame would delete itself along with its
                                  // window, and the unique_ptr would then delete it a second time.
                                  frame->m_bAutoDelete = FALSE;  // the gallery owns it
                                  CCreateContext context;
                                  context.m_pNewViewClass = AfxViewFactory<CCardView>();
                                  if (!frame->LoadFrame(kFrameResource, WS_OVERLAPPEDWINDOW, nullptr, &context))
                                    return frame;
                                  frame->SetWindowPos(nullptr, origin.x, origin.y, 420, 300,
                                                      SWP_NOZORDER | SWP_NOACTIVATE);
                                  // The frame was created without WS_VISIBLE; TRUE shows it now,
                                  // already at its place and size, after the view's first update.
                                  frame->InitialUpdateFrame(nullptr, TRUE);
                                  return frame;
                                }});

}  // namespace
