/*
 * Scrolls one line of text over the bottom of the parent window. ShowSubtitle takes a snapshot of
 * text, roll count and hold time, measures the text, places the window and starts the timer. Each
 * tick goes to Step, which derives the position from the clock, ends a pass or the whole run, and
 * asks for a repaint. OnPaint composes the picture in the back buffer that OnSize keeps at client
 * size. m_running ties these together: once it is FALSE, Step does nothing and OnPaint hides the
 * window.
 */
#include "subtitle_wnd.h"

#include <algorithm>
#include <cstdint>

#include "terminal_config.h"

namespace {
constexpr int kHeightMargin = 10;  // the window is the text's height and this much more
}  // namespace

CSubtitleWnd::CSubtitleWnd(TerminalSettings* settings, IClock* clock)
    : CDialog(IDD_SUBTITLE),
      m_settings(settings ? *settings : g_Settings),
      m_clock(clock ? *clock : *UiGetClock()) {
  RegisterSubtitleResources();
}

CSubtitleWnd::~CSubtitleWnd() {
  // Destroyed here, while OnDestroy still resolves to this class and the font and buffer members
  // still exist.
  if (m_hWnd) DestroyWindow();
}

BOOL CSubtitleWnd::Create(CWnd* parent) { return CDialog::Create(IDD_SUBTITLE, parent); }

BOOL CSubtitleWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  m_font.CreateFont(kSubtitleFontHeight, 0, 0, 0, kSubtitleFontWeight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, kSubtitleFontFace);
  return TRUE;
}

int CSubtitleWnd::ClientWidth() const {
  CRect client;
  GetClientRect(&client);
  return client.Width();
}

int CSubtitleWnd::PositionNow(DWORD now) const {
  // The DWORD difference stays right when the millisecond counter wraps, and 64 bits keep the
  // product from overflowing. With a client 800 wide, 2500 ms give 160 pixels, so the text starts
  // at 640. The cap keeps the result within int.
  const uint64_t moved = static_cast<uint64_t>(static_cast<DWORD>(now - m_passStart)) * kSubtitleSpeedPxPerSecond / 1000;
  return ClientWidth() - static_cast<int>(std::min<uint64_t>(moved, INT32_MAX / 2));
}

void CSubtitleWnd::ShowSubtitle(const std::string& text) {
  if (!m_hWnd) return;
  if (m_running) KillTimer(kSubtitleTimer);
  m_text = text;
  m_rollCount = m_settings.TitleRollCount;
  m_passes = 0;
  // A negative hold time counts as 0; 5 seconds become 5000 ms.
  m_holdMs = static_cast<DWORD>(std::max(m_settings.TitleDelayTime, 0)) * 1000u;
  m_start = m_clock.NowMs();
  m_passStart = m_start;

  {
    CClientDC dc(this);
    // Measured in the font OnPaint draws with, as this width decides when a pass ends.
    CFont* old = dc.SelectObject(&m_font);
    m_textSize = dc.GetTextExtent(m_text.c_str(), static_cast<int>(m_text.size()));
    dc.SelectObject(old);
  }
  // Needs the text height measured above, and must come before ClientWidth below, which reads the
  // new size.
  PlaceOverFrame();
  ShowWindow(SW_SHOWNOACTIVATE);
  m_x = ClientWidth();
  m_rollMode = m_rollCount != 0 ? TRUE : FALSE;
  m_running = TRUE;
  SetTimer(kSubtitleTimer, kSubtitleTimerPeriodMs);
  Invalidate(FALSE);
}

// Over the bottom of the main window, across its whole width; of the part of it on the screen, as
// in full-screen mode the window's bars and borders lie beyond the screen's edges.
void CSubtitleWnd::PlaceOverFrame() {
  CWnd* frame = GetParent();
  if (!frame) return;
  CRect r;
  frame->GetWindowRect(&r);
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const CRect screen(left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN));
  CRect shown;
  // A frame from -8 to 1928 on a screen 1920 wide gives 0 to 1920. With no overlap at all the
  // frame's own rectangle is kept.
  if (shown.IntersectRect(r, screen)) r = shown;
  const int height = m_textSize.cy + kHeightMargin;
  MoveWindow(r.left, r.bottom - height, r.Width(), height, FALSE);
}

void CSubtitleWnd::FollowFrame() {
  if (!m_hWnd || !m_running) return;
  // The text keeps moving from the new right edge by the time that passed (PositionNow).
  PlaceOverFrame();
  Invalidate(FALSE);
}

void CSubtitleWnd::StopSubtitle() {
  if (m_hWnd) {
    KillTimer(kSubtitleTimer);
    ShowWindow(SW_HIDE);
  }
  m_running = FALSE;
}

void CSubtitleWnd::OnTimer(UINT_PTR id) {
  if (id == kSubtitleTimer)
    Step();
  else
    CDialog::OnTimer(id);
}

void CSubtitleWnd::Step() {
  if (!m_running) return;
  const DWORD now = m_clock.NowMs();
  m_x = PositionNow(now);
  // Text 400 wide in a client 800 wide has 1200 pixels to go, which takes 18.75 seconds at 64
  // pixels a second.
  const bool left = m_x <= -m_textSize.cx;  // the text has left the window
  if (m_rollMode) {
    if (left) {
      ++m_passes;
      if (m_passes >= m_rollCount) {
        StopSubtitle();
        return;
      }
      m_passStart = now;
      m_x = ClientWidth();
    }
  } else {
    // Measured from the start of the subtitle, not of the pass, so the time can run out with text
    // still in view; until then the text starts over whenever it has left.
    if (static_cast<DWORD>(now - m_start) > m_holdMs) {
      StopSubtitle();
      return;
    }
    if (left) {
      m_passStart = now;
      m_x = ClientWidth();
    }
  }
  Invalidate(FALSE);
}

// Reports the background as done, since OnPaint covers the whole client area; erasing first would
// flicker.
BOOL CSubtitleWnd::OnEraseBkgnd(CDC*) { return TRUE; }

void CSubtitleWnd::OnPaint() {
  // Made before the early returns, because it validates the update region; without that WM_PAINT
  // would keep coming.
  CPaintDC dc(this);
  if (!m_running) {
    if (IsWindowVisible()) ShowWindow(SW_HIDE);
    return;
  }
  CRect client;
  GetClientRect(&client);
  std::lock_guard<std::mutex> lock(m_bufferLock);
  if (!m_backBuffer.GetSafeHandle()) return;
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap* oldBitmap = memory.SelectObject(&m_backBuffer);
  // Colours are read at each paint, unlike the roll count and hold time, so a change shows during
  // a run.
  memory.FillSolidRect(&client, m_settings.TitleBackColor);
  CFont* oldFont = memory.SelectObject(&m_font);
  memory.SetBkMode(TRANSPARENT);
  memory.SetTextColor(m_settings.TitleFontColor);
  CRect text(m_x, 0, m_x + m_textSize.cx, client.Height());
  memory.DrawText(m_text.c_str(), static_cast<int>(m_text.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
  // Font and bitmap are deselected because GDI cannot delete an object still selected into a DC,
  // and OnSize deletes this bitmap.
  memory.SelectObject(oldFont);
  memory.SelectObject(oldBitmap);
}

void CSubtitleWnd::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  std::lock_guard<std::mutex> lock(m_bufferLock);
  m_backBuffer.DeleteObject();
  // With an empty client area there is no buffer, and OnPaint then draws nothing.
  if (cx <= 0 || cy <= 0) return;
  CClientDC dc(this);
  m_backBuffer.CreateCompatibleBitmap(&dc, cx, cy);
}

void CSubtitleWnd::OnLButtonDblClk(UINT, CPoint) { StopSubtitle(); }

void CSubtitleWnd::OnDestroy() {
  KillTimer(kSubtitleTimer);
  m_running = FALSE;
  {
    std::lock_guard<std::mutex> lock(m_bufferLock);
    m_backBuffer.DeleteObject();
  }
  m_font.DeleteObject();
  CDialog::OnDestroy();
}
