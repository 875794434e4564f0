// The skinned frame page: a CDBFrame with a CMenuBar (three popups and a plain command), a
// CSkinToolBar with captions, a CDBStatusBar with label:value panes and a view that lists the
// commands it received. Its screenshot holds the first menu button open with its popup drawn by
// the menu painter. The menu painter page shows one converted popup on its own.
#include <memory>

#include "db_frame.h"
#include "gallery.h"
#include "image_menu.h"
#include "menu_bar.h"
#include "skin_bars.h"
#include "skin_resources.h"

namespace {

// Two pages use the same menu painter. In the frame, OnCreate stacks the bars, OnCommand appends
// handled commands to the view's list, and WindowProc converts a popup as it opens, answers its
// measure and draw messages, and restores it as it closes. CMenuPage does the same for one context
// menu without any bars. Each page registers a factory and a screenshot function that renders the
// popup separately and paints it over the page image. Resources must be registered before the
// frame is created, since it loads them by id.
constexpr UINT kMenu = 9301, kToolBar = 9302, kToolBitmap = 9303;
constexpr UINT kCmdOpen = 9311, kCmdSave = 9312, kCmdGrid = 9313, kCmdFull = 9314, kCmdAbout = 9315, kCmdHome = 9316,
               kCmdPen = 9317, kCmdEraser = 9318, kCmdNone = 9319;

class CCommandView : public CView {
 public:
  std::vector<std::string> received;
  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(250, 250, 245));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(20, 20, 60));
    CRect line(r.left + 12, r.top + 10, r.right, r.top + 30);
    dc->DrawText(CString("收到的命令:"), &line, DT_SINGLELINE | DT_VCENTER);
    for (const std::string& s : received) {
      // Moving down before drawing keeps the heading's row free: the heading starts at y = 10, the
      // first command at 30, the second at 50.
      line.OffsetRect(0, 20);
      dc->DrawText(CString(s.c_str()), &line, DT_SINGLELINE | DT_VCENTER);
    }
  }
};

class CSkinnedFrame : public CDBFrame {
 public:
  CMenuBar menuBar;
  CSkinToolBar toolBar;
  CDBStatusBar status;
  CImageMenu painter;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override {
    // The base class goes first, and -1 from any step makes Windows abandon the window.
    if (CDBFrame::OnCreate(cs) == -1) return -1;
    if (!menuBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR + 1))
      return -1;
    if (!toolBar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_LIST, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(2, 2, 2, 2)))
      return -1;
    toolBar.LoadSkinToolBar(kToolBar, kToolBitmap, TRUE);
    // ID_SEPARATOR panes have no command id of their own, so their texts are set by index, which
    // needs SetIndicators to have made the panes first.
    const UINT panes[] = {ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR};
    if (!status.Create(this) || !status.SetIndicators(panes, 3)) return -1;
    status.SetPaneText(0, "会议室:产品评审");
    status.SetPaneText(1, "成员:  6");
    status.SetPaneText(2, "就绪");
    return 0;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    UINT id = LOWORD(static_cast<DWORD>(wParam));
    // The test relies on the ids from kCmdOpen (9311) to kCmdEraser (9318) being contiguous.
    // kCmdNone (9319) lies just outside and goes to the base class. A new command must fall inside
    // this range and the one in HasCommandHandler.
    if (id >= kCmdOpen && id <= kCmdEraser) {
      if (auto* view = dynamic_cast<CCommandView*>(GetActiveView())) {
        // Saving, for example, adds "9312  保存". The view is then invalidated, because changing the
        // vector alone draws nothing.
        view->received.push_back(std::to_string(id) + "  " + LoadStringResource(id).GetString());
        view->Invalidate();
      }
      // The command counts as handled even when there is no active CCommandView to record it.
      return TRUE;
    }
    return CDBFrame::OnCommand(wParam, lParam);
  }
  // Uses the same range as OnCommand, so a command is reported as having a handler exactly when
  // this class handles it or the base class says so.
  BOOL HasCommandHandler(UINT id) override { return (id >= kCmdOpen && id <= kCmdEraser) || CDBFrame::HasCommandHandler(id); }
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    switch (m) {
      case WM_INITMENUPOPUP: {
        // The base class runs first and conversion last, so the painter converts the items in the
        // state that the update steps left them.
        LRESULT r = CDBFrame::WindowProc(m, w, l);
        CMenu* popup = CMenu::FromHandle(reinterpret_cast<HMENU>(w));
        painter.UpdateMenuUI(popup, this);
        painter.ConvertMenu(popup);
        return r;
      }
      case WM_UNINITMENUPOPUP: {
        LRESULT r = CDBFrame::WindowProc(m, w, l);
        // Undoes the conversion made when this popup opened, so the next opening starts from the
        // plain menu again.
        painter.RestoreMenu(reinterpret_cast<HMENU>(w));
        return r;
      }
      case WM_MEASUREITEM:
        // A message the painter does not claim falls through to the base class, so other
        // owner-drawn items still get their turn.
        if (painter.MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(l))) return TRUE;
        break;
      case WM_DRAWITEM:
        if (painter.DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(l))) return TRUE;
        break;
      default: break;
    }
    return CDBFrame::WindowProc(m, w, l);
  }
};

void RegisterPageResources() {
  static bool done = false;
  // The guard is static, so building the frame page again does not register its resources twice.
  if (done) return;
  done = true;
  RegisterSkinResources();
  const std::pair<UINT, const char*> strings[] = {{kCmdOpen, "打开"}, {kCmdSave, "保存"},   {kCmdGrid, "网格"},
                                                  {kCmdFull, "全屏"}, {kCmdAbout, "关于"},  {kCmdHome, "主页"},
                                                  {kCmdPen, "Pen\n画笔"}, {kCmdEraser, "橡皮"}};
  for (auto [id, text] : strings) RegisterStringResource(id, text);
  // Top-level positions matter: 0 is the file popup that the screenshot opens, and 2 is a plain
  // command with no popup. The popup's last item uses kCmdNone, which gives the menu an entry that
  // OnCommand does not take.
  RegisterMenuResource(kMenu, {{MF_POPUP, 0, "文件",
                                {{MF_STRING, kCmdOpen, "打开\tCtrl+O", {}},
                                 {MF_STRING, kCmdSave, "保存\tCtrl+S", {}},
                                 {MF_SEPARATOR, 0, nullptr, {}},
                                 {MF_STRING, kCmdNone, "没有处理的命令", {}}}},
                               {MF_POPUP, 0, "视图", {{MF_STRING | MF_CHECKED, kCmdGrid, "网格", {}}, {MF_STRING, kCmdFull, "全屏", {}}}},
                               {MF_STRING, kCmdHome, "主页", {}},
                               {MF_POPUP, 0, "帮助", {{MF_STRING, kCmdAbout, "关于", {}}}}});
  RegisterToolBarResource(kToolBar, 16, 15, {kCmdPen, kCmdEraser});
  // The strip is two 16 x 15 button images side by side, in the order of the ids above: x = 0 to
  // 15 for the pen, 16 to 31 for the eraser, whose block starts at 19.
  QImage images(32, 15, QImage::Format_RGB32);
  images.fill(QColor(192, 192, 192));
  QPainter p(&images);
  p.setPen(QPen(QColor(30, 60, 140), 2));
  p.drawLine(3, 12, 12, 3);
  p.fillRect(QRect(19, 4, 10, 8), QColor(200, 90, 90));
  // Ends painting before the image is handed over.
  p.end();
  RegisterBitmapResource(kToolBitmap, images);
}

std::unique_ptr<CWnd> MakeFrame(CPoint origin) {
  RegisterPageResources();
  auto frame = std::make_unique<CSkinnedFrame>();
  // The unique_ptr owns the frame, so the frame must not also delete itself when its window goes
  // away.
  frame->m_bAutoDelete = FALSE;
  CCreateContext context;
  // The view class has to be in the context before Create, because the frame makes its view during
  // creation.
  context.m_pNewViewClass = AfxViewFactory<CCommandView>();
  if (!frame->Create(nullptr, "皮肤框架", WS_OVERLAPPEDWINDOW, CRect(origin, CSize(800, 560)), nullptr,
                     MAKEINTRESOURCE(kMenu), 0, &context))
    return frame;
  frame->SetWindowPos(nullptr, origin.x, origin.y, 800, 560, SWP_NOZORDER | SWP_NOACTIVATE);
  frame->InitialUpdateFrame(nullptr, TRUE);
  return frame;
}

// The page with the first menu button pressed and its popup, painted by the menu painter,
// under it where it opens.
QImage ShotWithOpenMenu(CWnd* page) {
  auto* frame = dynamic_cast<CSkinnedFrame*>(page);
  if (!frame || !frame->menuBar.m_hMenu) return RenderToImage(page);
  CMenuBar& bar = frame->menuBar;
  // PressButton takes a command id while GetItemRect below takes an index, so the first menu
  // button is 1 here and 0 there.
  bar.GetToolBarCtrl().PressButton(1, TRUE);
  QImage img = RenderToImage(page);
  HMENU popup = CMenu::FromHandle(bar.m_hMenu)->GetSubMenu(0)->m_hMenu;
  QImage menu = RenderPopupMenuToImage(popup, frame->m_hWnd, 1);
  // The button is released once the image is taken, so the live page is left unpressed.
  bar.GetToolBarCtrl().PressButton(1, FALSE);
  CRect button, pageRect;
  bar.GetItemRect(0, &button);
  bar.ClientToScreen(&button);
  page->GetWindowRect(&pageRect);
  QPainter p(&img);
  // The page image starts at the window's top-left corner, so screen positions are reduced by it.
  // With the window at (100, 100) and the button's lower left corner at (104, 150), the popup
  // lands at (4, 50).
  p.drawImage(QPoint(button.left - pageRect.left, button.bottom - pageRect.top), menu);
  return img;
}

GalleryPageRegistrar frameRegistrar({"skinned_frame", MakeFrame, ShotWithOpenMenu});

// ---- the menu painter alone -----------------------------------------------------------------

constexpr UINT kTick = 9331, kRadio = 9332, kGrey = 9333, kCopy = 9334, kLong = 9335, kPlain = 9336;

// Owns the popup menu and is also the window that receives its messages, so opening and closing
// drive ConvertMenu and RestoreMenu here. Unlike the frame, it does not pass those two messages to
// the base class.
class CMenuPage : public CWnd {
 public:
  CImageMenu painter;
  CMenu menu;
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    switch (m) {
      case WM_INITMENUPOPUP: painter.ConvertMenu(CMenu::FromHandle(reinterpret_cast<HMENU>(w))); return 0;
      case WM_UNINITMENUPOPUP: painter.RestoreMenu(reinterpret_cast<HMENU>(w)); return 0;
      case WM_MEASUREITEM:
        if (painter.MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(l))) return TRUE;
        break;
      case WM_DRAWITEM:
        if (painter.DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(l))) return TRUE;
        break;
      case WM_RBUTTONUP: {
        // The halves of lParam are signed 16-bit client coordinates; without the casts to short,
        // -5 would read as 65531. TrackPopupMenu wants screen coordinates, hence the conversion
        // that follows.
        CPoint p(static_cast<short>(LOWORD(static_cast<DWORD>(l))), static_cast<short>(HIWORD(static_cast<DWORD>(l))));
        ClientToScreen(&p);
        menu.TrackPopupMenu(TPM_LEFTALIGN, p.x, p.y, this);
        return 0;
      }
      default: break;
    }
    return CWnd::WindowProc(m, w, l);
  }
};

std::unique_ptr<CWnd> MakeMenuPage(CPoint origin) {
  RegisterSkinResources();
  auto page = std::make_unique<CMenuPage>();
  page->CreateEx(0, AfxRegisterWndClass(0, nullptr, GetSysColorBrush(COLOR_WINDOW)), "菜单 (右键)",
                 WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(origin, CSize(420, 300)), nullptr, 0);
  CMenu& m = page->menu;
  m.CreatePopupMenu();
  m.AppendMenu(MF_STRING | MF_CHECKED, kTick, "显示网格");
  m.AppendMenu(MF_STRING | MF_CHECKED, kRadio, "单画面");
  MENUITEMINFO radio;
  radio.cbSize = sizeof radio;
  // The mask limits the change to the item type, so the text, id and check mark set by AppendMenu
  // stay. The item is found by its command id, not its position.
  radio.fMask = MIIM_FTYPE;
  radio.fType = MFT_STRING | MFT_RADIOCHECK;
  m.SetMenuItemInfo(kRadio, &radio);
  m.AppendMenu(MF_STRING | MF_GRAYED, kGrey, "不可用的命令");
  m.AppendMenu(MF_SEPARATOR);
  m.AppendMenu(MF_STRING, kPlain, "选中的命令");
  m.AppendMenu(MF_STRING, kCopy, "复制\tCtrl+C");
  std::string longText;
  for (int i = 0; i < 20; ++i) longText += "很长的菜单项文字";  // 160 characters
  // Adds 40 characters for a total of 200. The counting digits make it visible where a long text
  // is cut.
  longText += "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  m.AppendMenu(MF_STRING, kLong, longText.c_str());
  return page;
}

QImage MenuShot(CWnd* page) {
  auto* p = dynamic_cast<CMenuPage*>(page);
  QImage img = RenderToImage(page);
  if (!p) return img;
  QImage menu = RenderPopupMenuToImage(p->menu.m_hMenu, p->m_hWnd, 3);  // "选中的命令"
  // The canvas grows to hold the popup at its offset of (20, 40). A popup 900 wide beside a page
  // image 420 wide gives 920.
  QImage out(std::max(img.width(), menu.width() + 20), std::max(img.height(), menu.height() + 40), QImage::Format_RGB32);
  out.fill(QColor(255, 255, 255));
  QPainter painter(&out);
  painter.drawImage(0, 0, img);
  // Drawn after the page image, so the popup covers it where they overlap.
  painter.drawImage(20, 40, menu);
  return out;
}

GalleryPageRegistrar menuRegistrar({"image_menu", MakeMenuPage, MenuShot});

}  // namespace
