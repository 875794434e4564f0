/*
 * Replaces the system's title bar and borders with pictures drawn in the non-client area. OnCreate
 * strips the system caption and makes the buttons, OnNcCalcSize reserves room for the skin, and
 * OnNcPaint fills that room. WindowProc feeds messages to the buttons, whose command ids OnCmdMsg
 * turns into window operations. Painting also runs LayoutCaptionButtons, so hit and tooltip
 * rectangles follow the window's width. The caption picture's height, from GetCaptionHeight,
 * underlies the sizing, painting and hit testing alike and must be known before the window exists.
 */
#include "db_frame.h"

#include "memory_dc.h"
#include "skin_path_table.h"

namespace {
const char* const kTipClose = "关闭";
const char* const kTipMaximize = "最大化窗口";
const char* const kTipRestore = "还原窗口";
const char* const kTipMinimize = "最小化窗口";
constexpr int kButtonTop = 9;
constexpr int kCornerGrip = 16;  // how far along a border from a corner a drag sizes both edges
}  // namespace

// The pictures load before any window is created because the size calculation during creation
// already needs the caption's height.
CDBFrame::CDBFrame() {
  m_bmpCaptionActive.Load(SkinPathTable[13], 60, 70, TRUE);
  m_bmpCaptionInactive.Load(SkinPathTable[13], 60, 70, TRUE);
  m_bmpTitle.Load(SkinPathTable[14], 50, 100, TRUE);
  m_bmpBorder[0].Load(SkinPathTable[19], 32, 60, FALSE);
  m_bmpBorder[1].Load(SkinPathTable[20], 32, 60, FALSE);
  m_bmpBorder[2].Load(SkinPathTable[21], 20, 60, TRUE);
}

CDBFrame::~CDBFrame() = default;

int CDBFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  // Our own caption replaces the system's: the height keeps the client area the system caption
  // would have left.
  ModifyStyle(WS_CAPTION, 0);
  ModifyStyleEx(WS_EX_DLGMODALFRAME, 0);
  // Windows caches the frame's metrics; SWP_FRAMECHANGED forces a new WM_NCCALCSIZE, without which
  // the style change would not show in the client area.
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  CRect wr;
  GetWindowRect(&wr);
  // With a window 400 high, a system caption of 23, a picture of 30 and margins 0 and 4, this
  // gives 400 - 23 + 30 + 0 + 4 = 411.
  int height = wr.Height() - GetSystemMetrics(SM_CYCAPTION) + GetCaptionHeight() + m_rcMargins[1] + m_rcMargins[3];
  SetWindowPos(nullptr, 0, 0, wr.Width(), height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  m_tooltip.Create(this, 0);
  m_tooltip.SetDelayTime(TTDT_AUTOMATIC, 250);
  DWORD style = GetStyle();
  if (style & WS_SYSMENU) {
    // Only the size matters here: LayoutCaptionButtons moves the button and its tool rectangle
    // into place at the end of OnCreate.
    CRect close(0, 0, m_sizeClose.cx, m_sizeClose.cy);
    m_btnClose.Create(close, this, IDC_CAPTION_CLOSE, SkinPathTable[18]);
    m_tooltip.AddTool(this, kTipClose, &close, IDC_CAPTION_CLOSE);
    // One of the two styles is enough to create both buttons; the one whose style is absent stays
    // in place but disabled.
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
      CRect max(0, 0, m_sizeMaxRestore.cx, m_sizeMaxRestore.cy);
      m_btnMaxRestore.Create(max, this, IDC_CAPTION_MAXIMIZE, IDC_CAPTION_RESTORE, SkinPathTable[16], SkinPathTable[17]);
      if (!(style & WS_MAXIMIZEBOX)) m_btnMaxRestore.Enable(FALSE);
      m_tooltip.AddTool(this, kTipMaximize, &max, IDC_CAPTION_MAXIMIZE);
      CRect min(0, 0, m_sizeMinimize.cx, m_sizeMinimize.cy);
      m_btnMinimize.Create(min, this, IDC_CAPTION_MINIMIZE, SkinPathTable[15]);
      if (!(style & WS_MINIMIZEBOX)) m_btnMinimize.Enable(FALSE);
      m_tooltip.AddTool(this, kTipMinimize, &min, IDC_CAPTION_MINIMIZE);
    }
  }
  LayoutCaptionButtons();
  return 0;
}

// Converts a point measured from the window's corner to client coordinates. The caption lies above
// the client area, so its points get a negative y: with a caption of 30 and the default margins,
// (100, 9) becomes (96, -21).
CPoint CDBFrame::WindowToClient(int x, int y) const {
  CRect wr;
  GetWindowRect(&wr);
  CPoint p(wr.left + x, wr.top + y);
  ScreenToClient(&p);
  return p;
}

// Places the buttons from right to left. In a window 400 wide, close starts at 400 - 19 - 5 = 376,
// maximise at 357 and minimise at 338. It does not touch the tooltip control until that has a
// window.
void CDBFrame::LayoutCaptionButtons() {
  if (!(GetStyle() & WS_SYSMENU)) return;
  CRect wr;
  GetWindowRect(&wr);
  int closeLeft = wr.Width() - m_sizeClose.cx - 5;
  m_btnClose.m_rect = CRect(WindowToClient(closeLeft, kButtonTop), m_sizeClose);
  if (m_tooltip.m_hWnd) m_tooltip.SetToolRect(this, IDC_CAPTION_CLOSE, &m_btnClose.m_rect);
  if (!HasBoxes()) return;
  int maxLeft = closeLeft - m_sizeMaxRestore.cx;
  m_btnMaxRestore.m_rect = CRect(WindowToClient(maxLeft, kButtonTop), m_sizeMaxRestore);
  int minLeft = maxLeft - m_sizeMinimize.cx;
  m_btnMinimize.m_rect = CRect(WindowToClient(minLeft, kButtonTop), m_sizeMinimize);
  if (!m_tooltip.m_hWnd) return;
  m_tooltip.SetToolRect(this, IDC_CAPTION_MAXIMIZE, &m_btnMaxRestore.m_rect);
  m_tooltip.UpdateTipText(m_btnMaxRestore.m_bMaximized ? kTipRestore : kTipMaximize, this, IDC_CAPTION_MAXIMIZE);
  m_tooltip.SetToolRect(this, IDC_CAPTION_MINIMIZE, &m_btnMinimize.m_rect);
}

BOOL CDBFrame::PreTranslateMessage(MSG* msg) {
  if ((GetStyle() & WS_SYSMENU) && msg && m_tooltip.m_hWnd) m_tooltip.RelayEvent(msg);
  return CFrameWnd::PreTranslateMessage(msg);
}

LRESULT CDBFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages can arrive while no window is attached; a style of 0 then skips the buttons.
  DWORD style = m_hWnd ? GetStyle() : 0;
  if (style & WS_SYSMENU) {
    // Every message the frame receives goes to the caption buttons, which pick the mouse and
    // capture messages over them.
    MSG msg;
    const MSG* current = GetCurrentMessage();
    // A message sent from inside another handler is not the one last taken from the queue, so the
    // queue's copy serves only if window and message both match; otherwise one is built with the
    // present cursor position.
    if (current && current->hwnd == m_hWnd && current->message == message) {
      msg = *current;
    } else {
      msg.hwnd = m_hWnd;
      msg.message = message;
      msg.wParam = wParam;
      msg.lParam = lParam;
      GetCursorPos(&msg.pt);
    }
    m_btnClose.RelayEvent(&msg);
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
      m_btnMaxRestore.RelayEvent(&msg);
      m_btnMinimize.RelayEvent(&msg);
    }
  }
  // The base gets the message even after a button has seen it.
  return CFrameWnd::WindowProc(message, wParam, lParam);
}

// The rectangle comes in as the window's and leaves as the client area's. A 400 x 300 window with
// a caption of 30 and the default margins keeps 391 x 266. The base is not called, so no system
// border is taken off as well.
void CDBFrame::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* params) {
  if (!params) return;
  RECT& r = params->rgrc[0];
  r.top += GetCaptionHeight() + m_rcMargins[1];
  r.left += m_rcMargins[0];
  r.right -= m_rcMargins[2];
  r.bottom -= m_rcMargins[3];
}

void CDBFrame::OnNcPaint() {
  if (IsIconic()) return;
  CWindowDC dc(this);
  if (!dc.GetSafeHdc()) return;
  CRect wr;
  GetWindowRect(&wr);
  int w = wr.Width(), hc = GetCaptionHeight() + m_rcMargins[1];
  if (hc > 0) {
    // Composed off screen and copied in one step, so the background is not seen flickering through
    // the buttons.
    CMemoryDC mem(w, hc);
    DrawCaption(&mem);
    DrawCaptionButtons(&mem);
    dc.BitBlt(0, 0, w, hc, &mem, 0, 0, SRCCOPY);
  }
  DrawBorders(&dc);
}

void CDBFrame::DrawCaption(CDC* dc) {
  CRect wr;
  GetWindowRect(&wr);
  (m_bActive ? m_bmpCaptionActive : m_bmpCaptionInactive).Draw(dc, 0, 0, wr.Width(), GetCaptionHeight());
  m_bmpTitle.Draw(dc, 0, 0, m_bmpTitle.GetWidth(), m_bmpTitle.GetHeight());
  // The window's text right of the title picture, in the skinned dialogs' caption font and colour.
  const CString text = GetWindowText();
  if (text.IsEmpty() || GetCaptionHeight() <= 0) return;
  LOGFONT lf;
  SystemParametersInfo(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
  CFont font;
  font.CreateFontIndirect(&lf);
  CFont* oldFont = dc->SelectObject(&font);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const COLORREF oldColor = dc->SetTextColor(RGB(255, 255, 255));
  // The right side keeps 3 * 19 + 12 = 69 pixels free: three buttons, the 5 pixel gap beside close
  // and 7 to spare. Longer text ends in an ellipsis.
  CRect title(m_bmpTitle.GetWidth() + 8, 0, wr.Width() - 3 * 19 - 12, GetCaptionHeight());
  dc->DrawText(text, &title, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  dc->SetTextColor(oldColor);
  dc->SetBkMode(oldMode);
  // The old font must go back before the local one is destroyed, since GDI does not delete a font
  // still selected into a device context.
  dc->SelectObject(oldFont);
}

void CDBFrame::DrawCaptionButtons(CDC* dc) {
  LayoutCaptionButtons();
  if (!(GetStyle() & WS_SYSMENU)) return;
  CRect wr;
  GetWindowRect(&wr);
  int closeX = wr.Width() - 19 - 5;
  CPoint c = WindowToClient(closeX, kButtonTop);
  m_btnClose.Draw(c.x, c.y, dc);
  if (!HasBoxes()) return;
  int maxX = closeX - m_btnMaxRestore.GetSize().cx;
  CPoint m = WindowToClient(maxX, kButtonTop);
  m_btnMaxRestore.Draw(m.x, m.y, dc);
  CPoint n = WindowToClient(maxX - m_btnMinimize.GetSize().cx, kButtonTop);
  m_btnMinimize.Draw(n.x, n.y, dc);
}

// The side borders begin below the caption; the bottom one is drawn last across the full width and
// so covers their lower ends.
void CDBFrame::DrawBorders(CDC* dc) {
  CRect wr;
  GetWindowRect(&wr);
  int w = wr.Width(), h = wr.Height(), t = GetCaptionHeight() + m_rcMargins[1];
  m_bmpBorder[0].Draw(dc, 0, t, m_rcMargins[0], h - t);
  m_bmpBorder[1].Draw(dc, w - m_rcMargins[2], t, m_rcMargins[2], h - t);
  m_bmpBorder[2].Draw(dc, 0, h - m_rcMargins[3], w, m_rcMargins[3]);
}

void CDBFrame::OnSize(UINT type, int cx, int cy) {
  CFrameWnd::OnSize(type, cx, cy);
  CRect wr;
  GetWindowRect(&wr);
  // The window owns each region it is given and frees the one it replaces.
  m_rgnWindow.Detach();
  m_rgnWindow.CreateRoundRectRgn(0, 0, wr.Width(), wr.Height(), m_nCornerWidth, m_nCornerHeight);
  SetWindowRgn(m_rgnWindow.Detach(), TRUE);
  // Painting the whole frame again also reruns LayoutCaptionButtons, which picks the maximise or
  // restore tip from m_bMaximized.
  if (m_btnMaxRestore.FollowSizeType(type)) SendMessage(WM_NCPAINT, 1);
}

void CDBFrame::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CFrameWnd::OnActivate(state, other, minimized);
  m_bActive = state == WA_ACTIVE || state == WA_CLICKACTIVE;
  // Activation can come before OnCreate has made the tooltip, whose handle therefore tells whether
  // there is a caption to repaint.
  if (m_tooltip.m_hWnd) SendMessage(WM_NCPAINT, 1);
}

// The caption is tested first, so its top edge moves the window instead of sizing it. The buttons
// lie inside it too, which is why their mouse input arrives as non-client messages.
LRESULT CDBFrame::OnNcHitTest(CPoint point) {
  CRect wr;
  GetWindowRect(&wr);
  CRect caption(wr.left + m_rcMargins[0], wr.top, wr.right - m_rcMargins[2], wr.top + GetCaptionHeight());
  if (caption.PtInRect(point)) return HTCAPTION;
  CRect client;
  GetClientRect(&client);
  ClientToScreen(&client);
  if (client.PtInRect(point)) return HTCLIENT;
  // The borders size a resizable window that is neither maximised nor minimised: each side its
  // edge, and the last kCornerGrip pixels of a border at a corner both edges of that corner (the
  // borders are a few pixels wide; the corner is what a person reaches for). The side borders
  // beside the caption size the top corners.
  if (!wr.PtInRect(point) || !(GetStyle() & WS_THICKFRAME) || IsZoomed() || IsIconic())
    return CFrameWnd::OnNcHitTest(point);
  // For a window at (100, 100) sized 400 x 300, the point (110, 398) is on the bottom border and
  // within 16 pixels of the left, giving HTBOTTOMLEFT; (102, 110) gives HTTOPLEFT.
  const bool onLeft = point.x < wr.left + m_rcMargins[0], onRight = point.x >= wr.right - m_rcMargins[2];
  const bool onBottom = point.y >= wr.bottom - m_rcMargins[3];
  const bool nearLeft = point.x < wr.left + kCornerGrip, nearRight = point.x >= wr.right - kCornerGrip;
  const bool nearTop = point.y < wr.top + kCornerGrip, nearBottom = point.y >= wr.bottom - kCornerGrip;
  const bool left = onLeft || (onBottom && nearLeft), right = onRight || (onBottom && nearRight);
  const bool bottom = onBottom || ((onLeft || onRight) && nearBottom), top = (onLeft || onRight) && nearTop;
  // top is set only on a side border, so what is not left must be right.
  if (top) return left ? HTTOPLEFT : HTTOPRIGHT;
  if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  return CFrameWnd::OnNcHitTest(point);
}

void CDBFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
  CFrameWnd::OnGetMinMaxInfo(info);
  if (!info) return;
  CRect work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  // A work area of 1920 x 1040 at the origin gives position (-1, -1) and size 1922 x 1042.
  info->ptMaxPosition = CPoint(work.left - 1, work.top - 1);
  info->ptMaxSize = CPoint(work.Width() + 2, work.Height() + 2);
  info->ptMaxTrackSize = CPoint(5000, 5000);
}

BOOL CDBFrame::OnCmdMsg(UINT id, int code) {
  switch (id) {
    case IDC_CAPTION_CLOSE: OnSysClose(); return TRUE;
    case IDC_CAPTION_MAXIMIZE: ShowWindow(SW_MAXIMIZE); return TRUE;
    // Minimises without activating the window.
    case IDC_CAPTION_MINIMIZE: ShowWindow(SW_SHOWMINNOACTIVE); return TRUE;
    case IDC_CAPTION_RESTORE: ShowWindow(SW_RESTORE); return TRUE;
    default: return CFrameWnd::OnCmdMsg(id, code);
  }
}

// Posted, not sent, so the button's click handling returns before the frame can be destroyed.
void CDBFrame::OnSysClose() { PostMessage(WM_CLOSE); }
