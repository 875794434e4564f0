/*
 * Moves a content rectangle under the strip in whole scroll units and keeps the frame's scroll
 * bars in step with it. A size change first scrolls back to the origin, then derives ranges,
 * maxima and the bars' visibility anew. A scroll message becomes a signed step that is clamped,
 * moves the pixels and then updates the position. The bars hold no copy set from here: they ask
 * for page, position and range through the callback handed to m_bars.
 */
#include "scrolling_dialog.h"

#include <algorithm>

CScrollingDialog::CScrollingDialog(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_bars([this](CWnd* w, bool vertical) {
        CRect client;
        w->GetClientRect(&client);
        NcScrollMetrics m;
        if (vertical) {
          m.page = std::max(1, (client.Height() - kScrollStripHeight) / kVertScrollUnit);
          m.pos = m_nVertPos;
          // The page is added so that range less page is the maximum again: maximum 10 and page 40
          // give a range of 50.
          m.range = m_nVertMax + m.page;
        } else {
          m.page = std::max(1, client.Width() / kHorzScrollUnit);
          m.pos = m_nHorzPos;
          m.range = m_nHorzMax + m.page;
        }
        return m;
      }) {}

BOOL CScrollingDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_nHorzPos = 0;
  m_nVertPos = 0;
  GetClientRect(&m_rcContent);
  // OnSize goes no further than the base class until this is set, so a size arriving during
  // creation scrolls nothing.
  m_bInitialized = true;
  return TRUE;
}

CRect CScrollingDialog::AreaUnderStrip() const {
  CRect client;
  GetClientRect(&client);
  client.top += kScrollStripHeight;
  // A window lower than the strip yields an empty area, not one of negative height.
  if (client.bottom < client.top) client.bottom = client.top;
  return client;
}

void CScrollingDialog::ScrollArea(int dx, int dy) {
  // Only the picture under the strip moves; the strip's buttons stay where they are.
  const CRect area = AreaUnderStrip();
  if (dx || dy) ScrollWindow(dx, dy, &area, &area);
}

void CScrollingDialog::ResetPositions() {
  // Needs the old positions, so it comes before they are zeroed: horizontal position 3 moves the
  // picture 24 pixels back to the right.
  ScrollArea(m_nHorzPos * kHorzScrollUnit, m_nVertPos * kVertScrollUnit);
  m_nHorzPos = 0;
  m_nVertPos = 0;
  UpdateBars();
}

void CScrollingDialog::RecomputeRanges() {
  // Changing the bar styles below can bring a nested WM_SIZE; this flag keeps it from resetting
  // positions in the middle of a pass.
  if (m_recomputing) return;
  m_recomputing = true;
  // Showing or hiding a bar changes the client area: settle in a few passes.
  for (int pass = 0; pass < 3; ++pass) {
    const CRect client = AreaUnderStrip();
    if (m_bFitMode) m_rcContent = client;
    // Content 400 pixels wide in an area of 320 gives range 10. Content smaller than the area
    // gives a negative range, which the maximum turns into 0.
    m_nHorzRange = (m_rcContent.Width() - client.Width()) / kHorzScrollUnit;
    m_nVertRange = (m_rcContent.Height() - client.Height()) / kVertScrollUnit;
    m_nHorzMax = std::max(0, m_nHorzRange);
    m_nVertMax = std::max(0, m_nVertRange);
    m_nHorzPos = std::min(m_nHorzPos, m_nHorzMax);
    m_nVertPos = std::min(m_nVertPos, m_nVertMax);
    const DWORD want = (m_nHorzMax > 0 ? WS_HSCROLL : 0) | (m_nVertMax > 0 ? WS_VSCROLL : 0);
    const DWORD have = GetStyle() & (WS_HSCROLL | WS_VSCROLL);
    if (want == have) break;
    ModifyStyle(have & ~want, want & ~have, SWP_FRAMECHANGED);
  }
  UpdateBars();
  if (!IsZoomed()) {
    if (CWnd* sizeBox = GetDlgItem(kSizeBoxId)) {
      CRect client, box;
      GetClientRect(&client);
      sizeBox->GetWindowRect(&box);
      sizeBox->SetWindowPos(nullptr, client.right - box.Width(), client.bottom - box.Height(), 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  m_recomputing = false;
}

void CScrollingDialog::UpdateBars() {
  // A wParam of 1 stands for the whole frame, so both bars are redrawn.
  if (GetStyle() & (WS_HSCROLL | WS_VSCROLL)) SendMessage(WM_NCPAINT, 1, 0);
}

void CScrollingDialog::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  if (!m_bInitialized || m_recomputing) return;
  ResetPositions();
  RecomputeRanges();
}

int CScrollingDialog::Step(bool vertical, int step) {
  int& pos = vertical ? m_nVertPos : m_nHorzPos;
  const int maximum = vertical ? m_nVertMax : m_nHorzMax;
  // At position 8 of 10 a step of 8 becomes 2 and the picture moves 16 pixels; at the end it
  // becomes 0 and nothing is scrolled or reported.
  const int target = std::clamp(pos + step, 0, maximum);
  step = target - pos;
  if (step == 0) return 0;
  const int unit = vertical ? kVertScrollUnit : kHorzScrollUnit;
  if (vertical) ScrollArea(0, -unit * step);
  else ScrollArea(-unit * step, 0);
  pos = target;
  UpdateBars();
  // Called after the position is stored, so an override reads the new one.
  OnScrollPositionChanged();
  return step;
}

void CScrollingDialog::OnHScroll(UINT code, UINT pos, CScrollBar*) {
  int step = 0;
  switch (code) {
    case SB_LINELEFT: step = -1; break;
    case SB_LINERIGHT: step = 1; break;
    case SB_PAGELEFT: step = -8; break;
    case SB_PAGERIGHT: step = 8; break;
    // The thumb reports an absolute position, while Step takes a difference.
    case SB_THUMBTRACK: step = static_cast<int>(pos) - m_nHorzPos; break;
    case SB_LEFT: step = -m_nHorzPos; break;
    case SB_RIGHT: step = m_nHorzMax - m_nHorzPos; break;
    default: break;
  }
  Step(false, step);
}

void CScrollingDialog::OnVScroll(UINT code, UINT pos, CScrollBar*) {
  int step = 0;
  switch (code) {
    case SB_LINEUP: step = -1; break;
    case SB_LINEDOWN: step = 1; break;
    // A vertical page is the whole range, so one click reaches the end; without a range the step
    // of 1 is clamped to 0.
    case SB_PAGEUP: step = m_nVertRange > 0 ? -m_nVertRange : -1; break;
    case SB_PAGEDOWN: step = m_nVertRange > 0 ? m_nVertRange : 1; break;
    case SB_THUMBTRACK: step = static_cast<int>(pos) - m_nVertPos; break;
    case SB_TOP: step = -m_nVertPos; break;
    case SB_BOTTOM: step = m_nVertMax - m_nVertPos; break;
    default: break;
  }
  Step(true, step);
}

LRESULT CScrollingDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (m_bars.HandleMessage(this, message, wParam, lParam, &result)) return result;
  return CDialog::WindowProc(message, wParam, lParam);
}
