/*
 * Shows the room's layouts as picture buttons and turns a click into calls on the layout target.
 * One table drives everything: the dialog template takes its ids and captions, OnInitDialog its
 * pixel places and pictures, and OnCommand looks the clicked id up in it. The constructor
 * registers the template, which must exist before Create; after that Toggle shows and hides the
 * same window. The background picture lives as long as the window: it is loaded in OnInitDialog
 * and deleted in OnDestroy.
 */
#include "dlg_layout.h"

namespace {

// Each cell is 91 by 93 pixels; columns start every 96 pixels from 6 and rows every 98 from 5. An
// entry's index is also its index in m_buttons, so the two arrays must keep the same size.
const LayoutChoice kChoices[14] = {
    {2080, "单屏", {6, 5, 97, 98}, "Skins\\relayout\\single.bmp", 1, false},
    {2081, "四分屏", {102, 5, 193, 98}, "Skins\\relayout\\four.bmp", 4, false},
    {2082, "六分屏", {198, 5, 289, 98}, "Skins\\relayout\\six.bmp", 6, false},
    {2083, "八分屏", {294, 5, 385, 98}, "Skins\\relayout\\eight.bmp", 8, false},
    {2091, "九分屏", {390, 5, 481, 98}, "Skins\\relayout\\nine.bmp", 9, false},
    {2084, "十二分屏", {6, 103, 97, 196}, "Skins\\relayout\\twelve.bmp", 12, false},
    {2085, "十六分屏", {102, 103, 193, 196}, "Skins\\relayout\\sixteen.bmp", 16, false},
    {2079, "全屏", {198, 103, 289, 196}, "Skins\\relayout\\single_fullscreen.bmp", 1, true},
    {2088, "四分屏全屏", {294, 103, 385, 196}, "Skins\\relayout\\four_fullscreen.bmp", 4, true},
    {2093, "六分屏全屏", {390, 103, 481, 196}, "Skins\\relayout\\six_fullscreen.bmp", 6, true},
    {2086, "八分屏全屏", {6, 201, 97, 294}, "Skins\\relayout\\eight_fullscreen.bmp", 8, true},
    {2092, "九分屏全屏", {102, 201, 193, 294}, "Skins\\relayout\\nine_fullscreen.bmp", 9, true},
    {2094, "十二分屏全屏", {198, 201, 289, 294}, "Skins\\relayout\\twelve_fullscreen.bmp", 12, true},
    {2095, "十六分屏全屏", {294, 201, 385, 294}, "Skins\\relayout\\sixteen_fullscreen.bmp", 16, true},
};

}  // namespace

const LayoutChoice (&LayoutChoices())[14] { return kChoices; }

void RegisterLayoutChooserTemplate() {
  // A second chooser, or a direct call before the first, finds the template already registered.
  if (FindDialogTemplate(IDD_LAYOUT_CHOOSER)) return;
  std::vector<DialogItemTemplate> items;
  // Positions are set from the table's pixels at start; the template only names the buttons.
  for (const LayoutChoice& c : kChoices)
    items.push_back({"Button", static_cast<int>(c.id), c.caption, 0, 0, 10, 10,
                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW});
  RegisterDialogTemplate(DialogTemplate{IDD_LAYOUT_CHOOSER, 0, 0, 326, 200, WS_POPUP | DS_CENTER | DS_SETFONT, 0, "",
                                        "宋体", 9, items});
}

CDlgLayout::CDlgLayout(ILayoutChooserTarget& target) : CDialog(IDD_LAYOUT_CHOOSER, nullptr), m_target(target) {
  RegisterLayoutChooserTemplate();
}

CDlgLayout::~CDlgLayout() {
  // Done here, while the object is still a CDlgLayout, so that the OnDestroy below runs; from the
  // base destructor the override would no longer be reached.
  if (m_hWnd) DestroyWindow();
}

BOOL CDlgLayout::Create() { return CDialog::Create(IDD_LAYOUT_CHOOSER, nullptr); }

void CDlgLayout::Toggle() {
  // A new window starts hidden, as the template has no WS_VISIBLE, so the first call goes on to
  // show it.
  if (!m_hWnd && !Create()) return;
  if (IsWindowVisible()) {
    ShowWindow(SW_HIDE);
    return;
  }
  ShowWindow(SW_SHOW);
  BringWindowToTop();
  SetFocus();
}

BOOL CDlgLayout::OnInitDialog() {
  CDialog::OnInitDialog();
  m_background.LoadBitmap("Skins\\relayout\\back.bmp");
  BITMAP bm{};
  // Without the picture the dialog keeps its template size, and the base class erases the
  // background.
  if (m_background.GetSafeHandle() && m_background.GetBitmap(&bm)) {
    CRect w;
    GetWindowRect(&w);
    // Keeps the centre and takes the picture's size.
    const int x = w.left + (w.Width() - bm.bmWidth) / 2, y = w.top + (w.Height() - bm.bmHeight) / 2;
    SetWindowPos(nullptr, x, y, bm.bmWidth, bm.bmHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (size_t i = 0; i < std::size(kChoices); ++i) {
    const LayoutChoice& c = kChoices[i];
    m_buttons[i].SubclassDlgItem(c.id, this);
    m_buttons[i].MoveWindow(c.rect.left, c.rect.top, c.rect.right - c.rect.left, c.rect.bottom - c.rect.top);
    m_buttons[i].LoadBitmaps(c.bitmap, c.bitmap, c.bitmap, c.bitmap);
    if (m_background.GetSafeHandle()) m_buttons[i].SetBackground(m_background, c.rect.left, c.rect.top);
  }
  return TRUE;
}

BOOL CDlgLayout::OnEraseBkgnd(CDC* dc) {
  if (!m_background.GetSafeHandle()) return CDialog::OnEraseBkgnd(dc);
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(&m_background);
  BITMAP bm{};
  m_background.GetBitmap(&bm);
  dc->BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &memory, 0, 0, SRCCOPY);
  // The picture must leave the memory DC before that DC goes, or OnDestroy could not delete it
  // properly.
  memory.SelectObject(old);
  return TRUE;
}

BOOL CDlgLayout::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(static_cast<DWORD>(wParam));
  if (HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
    for (const LayoutChoice& c : kChoices) {
      if (c.id != id) continue;
      // The split comes first because the full-screen command saves the current layout, which
      // should already hold the new split. The target may refuse either call; the chooser hides
      // all the same.
      m_target.OnSplit(c.split);
      if (c.fullScreen) m_target.OnFullScreenMode();
      ShowWindow(SW_HIDE);
      return TRUE;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDlgLayout::OnDestroy() {
  m_background.DeleteObject();
  CDialog::OnDestroy();
}
