// The tool bar page: a flat tool bar with tips, a check group, a drop-down button with a popup
// menu and a combo box over a wide separator; the page shows the last command it received.
#include <QImage>
#include <QPainter>

#include "gallery.h"

namespace {

// The ids name the commands, the registered tip strings and, for kQuality, both the combo box and
// the separator it stands on.
constexpr UINT kCall = 9201, kHangUp = 9202, kGrid = 9203, kSpeaker = 9204, kLayout = 9205, kQuality = 9206;
constexpr UINT kLayoutOne = 9211, kLayoutFour = 9212;

// Five 16 x 15 pictures on the key grey, drawn here so the page needs no files.
QImage ButtonImages() {
  // Picture n starts at x = 16 * n, so the hang up circle at x = 18 lies 2 pixels into picture 1.
  QImage strip(16 * 5, 15, QImage::Format_RGB32);
  // This grey has to equal the mask colour given to m_images.Add, or the background would show as
  // a box around each picture.
  strip.fill(qRgb(192, 192, 192));
  QPainter p(&strip);
  // Smoothed edges would mix with the grey and no longer match the mask colour, leaving a fringe.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 150, 0));
  p.drawEllipse(2, 2, 11, 11);  // call
  p.setBrush(QColor(200, 0, 0));
  p.drawEllipse(18, 2, 11, 11);  // hang up
  p.setBrush(QColor(0, 0, 160));
  p.drawRect(34, 2, 5, 5);  // grid
  p.drawRect(41, 2, 5, 5);
  p.drawRect(34, 8, 5, 5);
  p.drawRect(41, 8, 5, 5);
  p.setBrush(QColor(120, 60, 0));
  p.drawRect(50, 5, 4, 5);  // speaker
  p.drawPolygon(QPolygon({QPoint(54, 5), QPoint(59, 1), QPoint(59, 14), QPoint(54, 10)}));
  p.setBrush(QColor(90, 90, 90));
  p.drawRect(66, 2, 12, 11);  // layout
  p.end();
  return strip;
}

class CToolBarPage : public CWnd {
 protected:
  int OnCreate(LPCREATESTRUCT cs) override {
    if (CWnd::OnCreate(cs) < 0) return -1;
    RegisterStringResource(kCall, "Call the selected site\nCall");
    RegisterStringResource(kHangUp, "End the conference\nHang up");
    RegisterStringResource(kGrid, "Show four pictures\nGrid");
    RegisterStringResource(kSpeaker, "Follow the speaker\nSpeaker");
    RegisterStringResource(kLayout, "Choose a layout\nLayout");
    m_bar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS, CRect(4, 2, 4, 2));
    // Separators count as buttons in the indices used below: grid is 3, speaker 4, layout 6 and
    // the last separator 7. They use up no picture, so the five commands take the five pictures in
    // order.
    const UINT ids[] = {kCall, kHangUp, ID_SEPARATOR, kGrid, kSpeaker, ID_SEPARATOR, kLayout, ID_SEPARATOR};
    m_bar.SetButtons(ids, 8);
    CBitmap bitmap;
    bitmap.Attach(CreateBitmapFromImage(ButtonImages()));
    // The tool bar does not own its image list, so the list is a member and lives as long as the
    // bar.
    m_images.Create(16, 15, ILC_COLOR24 | ILC_MASK, 0, 4);
    m_images.Add(&bitmap, RGB(192, 192, 192));
    CToolBarCtrl& ctrl = m_bar.GetToolBarCtrl();
    ctrl.SetImageList(&m_images);
    ctrl.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
    // Neighbouring check group buttons exclude each other: pressing speaker releases grid, which
    // starts pressed.
    m_bar.SetButtonStyle(3, TBBS_CHECKGROUP | TBBS_CHECKED);
    m_bar.SetButtonStyle(4, TBBS_CHECKGROUP);
    // With the drop-down arrows style set above, the arrow is a part of its own that raises
    // TBN_DROPDOWN, while the button's face sends kLayout as a plain command.
    m_bar.SetButtonStyle(6, TBBS_DROPDOWN);
    // The last separator holds a combo box.
    m_bar.SetButtonInfo(7, kQuality, TBBS_SEPARATOR, 110);
    CRect r;
    // The rectangle is read after the separator got its width of 110, and is in the bar's client
    // coordinates, which suits a child of the bar. Less 4 on each side, the combo box is 102 wide.
    m_bar.GetItemRect(7, &r);
    r.DeflateRect(4, 0);
    // A combo box's creation height includes its opened list, so 120 is room for the list, not the
    // height of the closed box.
    r.bottom = r.top + 120;
    m_quality.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, r, &m_bar, kQuality);
    for (const char* q : {"384 kbit/s", "768 kbit/s", "2 Mbit/s"}) m_quality.AddString(q);
    m_quality.SetCurSel(1);
    m_menu.CreatePopupMenu();
    m_menu.AppendMenu(MF_STRING, kLayoutOne, "One picture");
    m_menu.AppendMenu(MF_STRING, kLayoutFour, "Four pictures");
    RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
    return 0;
  }
  void OnSize(UINT type, int cx, int cy) override {
    CWnd::OnSize(type, cx, cy);
    // Without a bar window there is nothing to lay out yet.
    if (m_bar.m_hWnd) RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
  }
  // Takes every command as handled and shows it, the popup menu's included, since this window is
  // the menu's owner.
  BOOL OnCmdMsg(UINT id, int code) override {
    m_last.Format("WM_COMMAND id=%u code=%d", id, code);
    Invalidate();
    return TRUE;
  }
  BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) override {
    if (CWnd::OnNotify(wp, lp, result)) return TRUE;
    // The header is the first member, so its code can be read for any notification; rcButton is
    // used only once the code is known to be TBN_DROPDOWN.
    auto* nm = reinterpret_cast<NMTOOLBAR*>(lp);
    if (nm->hdr.code != TBN_DROPDOWN) return FALSE;
    CRect r(nm->rcButton);
    // The button's rectangle is relative to the bar, but the menu wants screen coordinates; it
    // opens at the button's bottom left corner.
    m_bar.ClientToScreen(&r);
    m_menu.TrackPopupMenu(TPM_LEFTALIGN, r.left, r.bottom, this);
    *result = TBDDRET_DEFAULT;
    return TRUE;
  }
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(250, 250, 245));
    dc.SetBkMode(TRANSPARENT);
    CRect text(8, 50, rc.right - 8, 70);
    dc.DrawText(m_last.IsEmpty() ? CString("Click a button") : m_last, &text, DT_SINGLELINE | DT_VCENTER);
  }

 private:
  CToolBar m_bar;
  CImageList m_images;
  CComboBox m_quality;
  CMenu m_menu;
  CString m_last;
};

GalleryPageRegistrar g_page({"toolbar", [](CPoint origin) -> std::unique_ptr<CWnd> {
                               auto w = std::make_unique<CToolBarPage>();
                               // OnCreate runs inside this call, so the bar, combo box and menu
                               // are built before the page is returned.
                               w->CreateEx(0, nullptr, "Tool bar", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                           CRect(origin, CSize(420, 140)), nullptr, 0);
                               return w;
                             }});

}  // namespace
