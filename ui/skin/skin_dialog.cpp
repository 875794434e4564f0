/*
 * Replaces a dialog's standard frame with a bitmap caption, borders and caption buttons that are
 * not windows but rectangles painted in the non-client area. OnNcCalcSize reserves the space,
 * OnNcPaint fills it, and OnNcHitTest reports the caption so that mouse input over it arrives as
 * non-client messages. PreTranslateMessage and WindowProc relay messages to each button's
 * RelayEvent, which tracks hover and press and posts a WM_COMMAND that OnCmdMsg carries out. A
 * resulting size change returns through OnSize, where FollowSizeType exchanges the maximize and
 * restore faces. The buttons share g_pCaptureButton, so one at a time reacts to the mouse.
 */
#include "skin_dialog.h"

#include "memory_dc.h"
#include "skin_colors.h"
#include "skin_path_table.h"

// The button on whose behalf its owner window holds the mouse capture, or null. It does not own
// the button, so the destructor has to clear it.
CCaptionButton* g_pCaptureButton = nullptr;

namespace {
const char* const kTipClose = "关闭";
const char* const kTipMaximize = "最大化窗口";
const char* const kTipRestore = "还原窗口";
const char* const kTipMinimize = "最小化窗口";
}  // namespace

// ---- CCaptionButton ---------------------------------------------------------------------------

CCaptionButton::~CCaptionButton() {
  if (g_pCaptureButton == this) {
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; RelayEvent then finds
    // no capturing button to update.
    g_pCaptureButton = nullptr;
    ReleaseCapture();
    m_nState = 0;
  }
}

void CCaptionButton::Reset() {
  // An ID of 0 marks a button that is not set up: Draw, Enable and RelayEvent return at once for
  // it.
  m_nID = 0;
  m_bMouseDown = FALSE;
  m_nState = 0;
  m_rect.SetRectEmpty();
  m_pOwner = nullptr;
  m_ptDraw[0] = m_ptDraw[1] = 0;
  for (CBitmap& b : m_bmpState) b.DeleteObject();
}

void CCaptionButton::CutStrip(const char* path, CBitmap (&frames)[4]) {
  // Through the layer's skin resolver, like every other skin load.
  HBITMAP loaded = LoadImage(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  if (!loaded) return;
  BITMAP bm;
  GetObjectBitmap(loaded, &bm);
  int w = bm.bmWidth / 4;
  if (w > 0) {
    // These contexts end with this block, before DeleteObject(loaded) below: a bitmap still
    // selected into a context cannot be deleted.
    CDC src, dst;
    src.CreateCompatibleDC(nullptr);
    dst.CreateCompatibleDC(nullptr);
    src.SelectObject(loaded);
    for (int n = 0; n < 4; ++n) {
      frames[n].DeleteObject();
      frames[n].CreateCompatibleBitmap(&src, w, bm.bmHeight);
      CBitmap* old = dst.SelectObject(&frames[n]);
      dst.BitBlt(0, 0, w, bm.bmHeight, &src, n * w, 0, SRCCOPY);
      dst.SelectObject(old);
    }
  }
  DeleteObject(loaded);
}

BOOL CCaptionButton::Create(const CRect& rect, CWnd* owner, UINT id, const char* strip) {
  Reset();
  m_nID = id;
  m_rect = rect;
  m_pOwner = owner;
  // A strip that does not load leaves the frames empty after Reset. Create still returns TRUE, and
  // Draw then shows nothing.
  CutStrip(strip, m_bmpState);
  return TRUE;
}

CSize CCaptionButton::GetSize() const { return m_bmpState[0].GetBitmapDimension(); }

// x and y are client coordinates of the owner, negative in y for the caption, while dc has its
// origin at the window's corner. With the window at (100, 100) and its client area at (104, 134),
// the point (200, -29) is (304, 105) on the screen and is drawn at (204, 5).
void CCaptionButton::Draw(int x, int y, CDC* dc) {
  if (!m_nID || !dc || !m_pOwner || !IsWindow(m_pOwner->m_hWnd)) return;
  m_ptDraw[0] = x;
  m_ptDraw[1] = y;
  CPoint p(x, y);
  m_pOwner->ClientToScreen(&p);
  CRect wr;
  m_pOwner->GetWindowRect(&wr);
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&m_bmpState[m_nState]);
  if (!old) return;  // an empty frame draws nothing
  CSize size = GetSize();
  dc->BitBlt(p.x - wr.left, p.y - wr.top, size.cx, size.cy, &mem, 0, 0, SRCCOPY);
  mem.SelectObject(old);
}

void CCaptionButton::Redraw(int x, int y) {
  if (!m_pOwner || !IsWindow(m_pOwner->m_hWnd)) return;
  CWindowDC dc(m_pOwner);
  Draw(x, y, &dc);
}

void CCaptionButton::Enable(BOOL enable) {
  if (!m_nID) return;
  if (enable) {
    m_nState = 0;
    return;
  }
  // m_nState doubles as the index of the frame to draw: 0 normal, 1 pressed, 2 hover, 3 disabled.
  // In state 3 RelayEvent ignores the mouse. Enable itself does not repaint.
  m_nState = 3;
  if (m_pOwner && GetCapture() == m_pOwner->m_hWnd) {
    g_pCaptureButton = nullptr;
    ReleaseCapture();
  }
}

void CCaptionButton::Capture() {
  // The button has no window, so its owner takes the capture and this pointer says for which
  // button. If the owner already had it, WM_CAPTURECHANGED names the owner itself and RelayEvent
  // keeps the state.
  g_pCaptureButton = this;
  m_pOwner->SetCapture();
}

void CCaptionButton::Release() {
  if (g_pCaptureButton != this) return;
  g_pCaptureButton = nullptr;
  ReleaseCapture();
}

// Runs the button's state machine on a message of its owner. Pressing inside gives state 1,
// dragging out 2, dragging back 1; a release inside posts the command, a release outside returns
// to 0 without one. Messages that change nothing return early, so Refresh at the end runs just for
// a new look.
void CCaptionButton::RelayEvent(const MSG* msg) {
  if (!msg || !m_nID || !m_pOwner || !IsWindow(m_pOwner->m_hWnd) || m_nState == 3) return;
  if (msg->hwnd != m_pOwner->m_hWnd) return;
  switch (msg->message) {
    case WM_DESTROY: case WM_NCDESTROY: case WM_CAPTURECHANGED: case WM_MOUSEMOVE: case WM_NCMOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_NCLBUTTONDOWN: case WM_LBUTTONUP: case WM_NCLBUTTONUP:
      break;
    default:
      return;
  }
  // While another button has the capture this one stays inert, so dragging from one button across
  // its neighbour does not light the neighbour.
  if (g_pCaptureButton && g_pCaptureButton != this) return;
  // msg->pt is in screen coordinates for client and non-client messages alike, which lets both
  // kinds share the cases below. Both are needed: the caption yields WM_NC messages until the
  // capture turns them into client ones.
  CPoint p(msg->pt);
  m_pOwner->ScreenToClient(&p);
  bool inside = m_rect.PtInRect(p) != FALSE;
  switch (msg->message) {
    case WM_DESTROY: case WM_NCDESTROY:
      if (g_pCaptureButton == this) g_pCaptureButton = nullptr;
      m_nState = 0;
      return;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(msg->lParam) != m_pOwner->m_hWnd && g_pCaptureButton == this) {
        m_nState = 0;
        g_pCaptureButton = nullptr;
      }
      return;
    case WM_MOUSEMOVE: case WM_NCMOUSEMOVE:
      if (m_bMouseDown && inside && m_nState != 1) {
        Capture();
        m_nState = 1;
      } else if (m_bMouseDown && !inside && m_nState != 2) {
        m_nState = 2;
      } else if (!m_bMouseDown && inside && m_nState != 2) {
        // The capture is taken for the hover already, so that the move leaving the button is still
        // seen and the last branch can end it.
        Capture();
        m_nState = 2;
      } else if (!m_bMouseDown && !inside && m_nState == 2) {
        Release();
        m_nState = 0;
      } else {
        return;
      }
      break;
    case WM_LBUTTONDOWN: case WM_NCLBUTTONDOWN:
      if (!inside) return;
      m_bMouseDown = TRUE;
      Capture();
      m_nState = 1;
      break;
    case WM_LBUTTONUP: case WM_NCLBUTTONUP:
      // A release whose press began elsewhere is no click.
      if (!m_bMouseDown) return;
      m_bMouseDown = FALSE;
      if (inside) {
        m_nState = 2;
        // Posted, not sent: the command may close or resize the dialog, and this way it runs after
        // RelayEvent has finished with the button.
        m_pOwner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<int>(m_nID), 0), 0);
      } else {
        Release();
        m_nState = 0;
      }
      break;
    default:
      return;
  }
  Refresh();
}

// ---- CMaxRestoreButton ------------------------------------------------------------------------

CMaxRestoreButton::~CMaxRestoreButton() {
  for (CBitmap& b : m_bmpAltState) b.DeleteObject();
}

BOOL CMaxRestoreButton::Create(const CRect& rect, CWnd* owner, UINT id, UINT altId, const char* strip,
                               const char* altStrip) {
  m_bMinimized = m_bMaximized = FALSE;
  m_nAltID = altId;
  for (CBitmap& b : m_bmpAltState) b.DeleteObject();
  CutStrip(altStrip, m_bmpAltState);
  return CCaptionButton::Create(rect, owner, id, strip);
}

// Exchanges the two sets of frames by moving their handles, with no copying, and the command IDs
// with them, so the next click posts the command that fits the face. A null handle is not
// attached.
void CMaxRestoreButton::SwapState() {
  for (int n = 0; n < 4; ++n) {
    HGDIOBJ a = m_bmpState[n].Detach();
    HGDIOBJ b = m_bmpAltState[n].Detach();
    if (b) m_bmpState[n].Attach(b);
    if (a) m_bmpAltState[n].Attach(a);
  }
  std::swap(m_nID, m_nAltID);
}

// Keeps one rule: the alternate face is in front exactly while one of the two flags is set.
// Maximizing swaps, minimizing from there does not, and restoring swaps back. Returns TRUE when
// the state changed and the caption needs a repaint.
BOOL CMaxRestoreButton::FollowSizeType(UINT type) {
  switch (type) {
    case SIZE_MAXIMIZED:
      if (m_bMaximized) return FALSE;
      if (!m_bMinimized) SwapState();
      m_bMaximized = TRUE;
      m_bMinimized = FALSE;
      return TRUE;
    case SIZE_MINIMIZED:
      if (m_bMinimized) return FALSE;
      if (!m_bMaximized) SwapState();
      m_bMaximized = FALSE;
      m_bMinimized = TRUE;
      return TRUE;
    case SIZE_RESTORED:
      if (!m_bMaximized && !m_bMinimized) return FALSE;
      SwapState();
      m_bMaximized = m_bMinimized = FALSE;
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- CSkinDialog ------------------------------------------------------------------------------

CSkinDialog::CSkinDialog(UINT templateId, const char* name, CWnd* parent) : CNamedDialog(templateId, name, parent) {
  m_brBackground.CreateSolidBrush(SKIN_COLOR_DIALOG);
  m_bmpCaption.Load(SkinPathTable[1], 60, 70, TRUE);
  m_bmpBorder[0].Load(SkinPathTable[7], 10, 20, FALSE);
  m_bmpBorder[1].Load(SkinPathTable[8], 10, 20, FALSE);
  m_bmpBorder[2].Load(SkinPathTable[9], 10, 20, TRUE);
}

BOOL CSkinDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_tooltip.Create(this, 0);
  m_tooltip.SetDelayTime(TTDT_AUTOMATIC, 250);
  DWORD style = GetStyle();
  if (style & WS_SYSMENU) {
    // The rectangles here carry just the sizes; UpdateCaptionLayout at the end moves buttons and
    // tools to their places.
    CRect close(0, 0, m_sizeClose.cx, m_sizeClose.cy);
    m_btnClose.Create(close, this, IDC_CAPTION_CLOSE, SkinPathTable[6]);
    m_tooltip.AddTool(this, kTipClose, &close, IDC_CAPTION_CLOSE);
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
      CRect max(0, 0, m_sizeMaxRestore.cx, m_sizeMaxRestore.cy);
      m_btnMaxRestore.Create(max, this, IDC_CAPTION_MAXIMIZE, IDC_CAPTION_RESTORE, SkinPathTable[4], SkinPathTable[5]);
      // With one of the two box styles both buttons are created, and the one whose style is absent
      // is shown disabled.
      if (!(style & WS_MAXIMIZEBOX)) m_btnMaxRestore.Enable(FALSE);
      m_tooltip.AddTool(this, kTipMaximize, &max, IDC_CAPTION_MAXIMIZE);
      CRect min(0, 0, m_sizeMinimize.cx, m_sizeMinimize.cy);
      m_btnMinimize.Create(min, this, IDC_CAPTION_MINIMIZE, SkinPathTable[3]);
      if (!(style & WS_MINIMIZEBOX)) m_btnMinimize.Enable(FALSE);
      m_tooltip.AddTool(this, kTipMinimize, &min, IDC_CAPTION_MINIMIZE);
    }
  }
  UpdateCaptionLayout();
  return TRUE;
}

// Turns a point measured from the window's corner into client coordinates. Points in the caption
// get a negative y, which m_rect and Draw expect.
CPoint CSkinDialog::WindowToClient(int x, int y) const {
  CRect wr;
  GetWindowRect(&wr);
  CPoint p(wr.left + x, wr.top + y);
  ScreenToClient(&p);
  return p;
}

void CSkinDialog::UpdateCaptionLayout() {
  if (!(GetStyle() & WS_SYSMENU)) return;
  CRect wr;
  GetWindowRect(&wr);
  int w = wr.Width();
  // Laid out from the right edge inwards. In a window 400 wide, with a close button of 19 and the
  // others 25 wide, they start at 376, 351 and 326. DrawCaptionButtons computes its positions
  // separately, so the two must agree for a click to land on the picture.
  int closeLeft = w - m_sizeClose.cx - 5;
  CPoint c = WindowToClient(closeLeft, 5);
  m_btnClose.m_rect = CRect(c, m_sizeClose);
  // Painting also calls this method, possibly before OnInitDialog has created the tooltip window.
  if (m_tooltip.m_hWnd) m_tooltip.SetToolRect(this, IDC_CAPTION_CLOSE, &m_btnClose.m_rect);
  if (!HasBoxes()) return;
  int maxLeft = closeLeft - m_sizeMaxRestore.cx;
  m_btnMaxRestore.m_rect = CRect(WindowToClient(maxLeft, 5), m_sizeMaxRestore);
  if (m_tooltip.m_hWnd) {
    m_tooltip.SetToolRect(this, IDC_CAPTION_MAXIMIZE, &m_btnMaxRestore.m_rect);
    // The tool keeps the ID IDC_CAPTION_MAXIMIZE even while SwapState has given the button the
    // restore command; just its text follows the state.
    m_tooltip.UpdateTipText(m_btnMaxRestore.m_bMaximized ? kTipRestore : kTipMaximize, this, IDC_CAPTION_MAXIMIZE);
  }
  int minLeft = maxLeft - m_sizeMinimize.cx;
  m_btnMinimize.m_rect = CRect(WindowToClient(minLeft, 5), m_sizeMinimize);
  if (m_tooltip.m_hWnd) m_tooltip.SetToolRect(this, IDC_CAPTION_MINIMIZE, &m_btnMinimize.m_rect);
}

BOOL CSkinDialog::PreTranslateMessage(MSG* msg) {
  DWORD style = GetStyle();
  if (style & WS_SYSMENU) {
    // The buttons only watch the message; it still goes on to the tooltip and the normal dispatch.
    m_btnClose.RelayEvent(msg);
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
      m_btnMaxRestore.RelayEvent(msg);
      m_btnMinimize.RelayEvent(msg);
    }
  }
  if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(msg);
  return CDialog::PreTranslateMessage(msg);
}

LRESULT CSkinDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CAPTURECHANGED || message == WM_DESTROY || message == WM_NCDESTROY) {
    // Sent, never queued: relayed here so a lost capture never leaves the caption buttons deaf.
    MSG msg;
    msg.hwnd = m_hWnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    GetCursorPos(&msg.pt);
    m_btnClose.RelayEvent(&msg);
    m_btnMaxRestore.RelayEvent(&msg);
    m_btnMinimize.RelayEvent(&msg);
  }
  return CNamedDialog::WindowProc(message, wParam, lParam);
}

void CSkinDialog::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* params) {
  if (!params) return;
  // rgrc[0] comes in as the window rectangle and goes out as the client rectangle. With a caption
  // of 30 and margins of 4, a 400 x 300 window gets a 392 x 262 client area at (4, 34). The base
  // class is not called, so the standard frame takes no space.
  RECT& r = params->rgrc[0];
  r.top += GetCaptionHeight() + m_rcMargins[1];
  r.left += m_rcMargins[0];
  r.right -= m_rcMargins[2];
  r.bottom -= m_rcMargins[3];
}

void CSkinDialog::OnNcPaint() {
  CWindowDC dc(this);
  if (!dc.GetSafeHdc()) return;
  CRect wr;
  GetWindowRect(&wr);
  int w = wr.Width(), hc = GetCaptionHeight() + m_rcMargins[1];
  {
    // Caption and buttons are composed in memory and copied once, so the caption never shows
    // without its buttons. The bitmap starts at the window's corner, as the window context does,
    // so Draw's coordinates fit both.
    CMemoryDC mem(w, hc);
    DrawCaption(&mem);
    DrawCaptionButtons(&mem);
    dc.BitBlt(0, 0, w, hc, &mem, 0, 0, SRCCOPY);
  }
  DrawBorders(&dc);
}

void CSkinDialog::DrawCaption(CDC* dc) {
  CRect wr;
  GetWindowRect(&wr);
  int w = wr.Width(), h = GetCaptionHeight();
  m_bmpCaption.Draw(dc, 0, 0, w, h);
  LOGFONT lf;
  SystemParametersInfo(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
  CFont font;
  font.CreateFontIndirect(&lf);
  CFont* oldFont = dc->SelectObject(&font);
  int oldMode = dc->SetBkMode(TRANSPARENT);
  COLORREF oldColor = dc->SetTextColor(RGB(255, 255, 255));
  CRect title(12, 2, w, h);
  dc->DrawText(GetWindowText(), &title, DT_SINGLELINE | DT_VCENTER);
  dc->SetTextColor(oldColor);
  dc->SetBkMode(oldMode);
  // The local font must leave the context before its destructor deletes it.
  dc->SelectObject(oldFont);
}

void CSkinDialog::DrawCaptionButtons(CDC* dc) {
  // Refreshes the hit rectangles first, so they follow the window's present width at each paint.
  UpdateCaptionLayout();
  if (!(GetStyle() & WS_SYSMENU)) return;
  CRect wr;
  GetWindowRect(&wr);
  int closeX = wr.Width() - 19 - 5;
  CPoint c = WindowToClient(closeX, 5);
  m_btnClose.Draw(c.x, c.y, dc);
  if (!HasBoxes()) return;
  int maxX = closeX - m_btnMaxRestore.GetSize().cx;
  CPoint m = WindowToClient(maxX, 5);
  m_btnMaxRestore.Draw(m.x, m.y, dc);
  CPoint n = WindowToClient(maxX - m_btnMinimize.GetSize().cx, 5);
  m_btnMinimize.Draw(n.x, n.y, dc);
}

void CSkinDialog::DrawBorders(CDC* dc) {
  CRect wr;
  GetWindowRect(&wr);
  int w = wr.Width(), h = wr.Height(), t = GetCaptionHeight() + m_rcMargins[1];
  m_bmpBorder[0].Draw(dc, 0, t, m_rcMargins[0], h - t);
  m_bmpBorder[1].Draw(dc, w - m_rcMargins[2], t, m_rcMargins[2], h - t);
  // Drawn last and over the full width, so it covers the lower ends of both side borders.
  m_bmpBorder[2].Draw(dc, 0, h - m_rcMargins[3], w, m_rcMargins[3]);
}

void CSkinDialog::OnSize(UINT type, int cx, int cy) {
  CNamedDialog::OnSize(type, cx, cy);
  CRect wr;
  GetWindowRect(&wr);
  // The window owns each region it is given and frees the one it replaces.
  m_rgnWindow.Detach();
  m_rgnWindow.CreateRoundRectRgn(0, 0, wr.Width(), wr.Height(), m_nCornerWidth, m_nCornerHeight);
  SetWindowRgn(m_rgnWindow.Detach(), TRUE);
  // FollowSizeType has to see each size change, or its flags and the button's face would fall out
  // of step with the window. A wParam of 1 repaints the whole frame.
  if (m_btnMaxRestore.FollowSizeType(type)) SendMessage(WM_NCPAINT, 1);
}

void CSkinDialog::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CNamedDialog::OnActivate(state, other, minimized);
  // Activation can make the system repaint its own caption, so the skin is painted over it. The
  // tooltip window shows that OnInitDialog has been reached.
  if (m_tooltip.m_hWnd) SendMessage(WM_NCPAINT, 1);
}

LRESULT CSkinDialog::OnNcHitTest(CPoint point) {
  CRect wr;
  GetWindowRect(&wr);
  CRect caption(wr.left + m_rcMargins[0], wr.top + m_rcMargins[1], wr.right - m_rcMargins[2],
                wr.top + m_rcMargins[1] + GetCaptionHeight());
  // This includes the area of the caption buttons, whose presses therefore arrive as
  // WM_NCLBUTTONDOWN for RelayEvent.
  if (caption.PtInRect(point)) return HTCAPTION;
  CRect client;
  GetClientRect(&client);
  ClientToScreen(&client);
  if (client.PtInRect(point)) return HTCLIENT;
  LRESULT hit = CNamedDialog::OnNcHitTest(point);
  // The base class may place standard buttons where the skin has none; as HTCAPTION they do not
  // start the system's own button tracking.
  if (hit == HTCLOSE || hit == HTMAXBUTTON || hit == HTMINBUTTON) return HTCAPTION;
  return hit;
}

HBRUSH CSkinDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH hbr = CNamedDialog::OnCtlColor(dc, wnd, ctlColor);
  if (wnd == this || ctlColor == CTLCOLOR_STATIC || ctlColor == CTLCOLOR_DLG) {
    // The text background must match the brush, or labels would show boxes of another colour
    // behind their letters. The brush stays the dialog's own, so the receiver must not delete it.
    dc->SetBkColor(SKIN_COLOR_DIALOG);
    return m_brBackground;
  }
  return hbr;
}

// Carries out the commands posted by RelayEvent; TRUE ends the routing. The button faces are not
// touched here, since ShowWindow leads to OnSize, which updates them.
BOOL CSkinDialog::OnCmdMsg(UINT id, int code) {
  switch (id) {
    case IDC_CAPTION_CLOSE: PostMessage(WM_CLOSE); return TRUE;
    case IDC_CAPTION_MAXIMIZE: ShowWindow(SW_MAXIMIZE); return TRUE;
    case IDC_CAPTION_MINIMIZE: ShowWindow(SW_SHOWMINNOACTIVE); return TRUE;
    case IDC_CAPTION_RESTORE: ShowWindow(SW_RESTORE); return TRUE;
    default: return CNamedDialog::OnCmdMsg(id, code);
  }
}
