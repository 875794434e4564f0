/*
 * Adds a column of check boxes to an owner-drawn list box. WindowProc lets CListBox carry out row
 * inserts and deletes first and then changes m_checks at the same index, so entry n stays the
 * state of row n. Clicks in the box column and the space bar go through Toggle, which calls
 * SetCheck and then notifies the parent. DrawItem reads the state back through GetCheck.
 */
#include "ui_checklistbox.h"

#include "ui_control_util.h"
#include "ui_gdi.h"

namespace {
constexpr int kBoxSize = 13;  // the check box square, in pixels
}

BOOL CCheckListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CListBox::Create(style | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, rect, parent, id);
}

int CCheckListBox::GetCheck(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_checks.size()) return -1;
  return m_checks[static_cast<size_t>(index)];
}

void CCheckListBox::SetCheck(int index, int check) {
  if (index < 0 || static_cast<size_t>(index) >= m_checks.size()) return;
  // Any nonzero value counts as checked. Only this row is redrawn and the parent is not told;
  // Toggle does that.
  m_checks[static_cast<size_t>(index)] = check ? 1 : 0;
  CRect row;
  if (GetItemRect(index, &row) != LB_ERR) InvalidateRect(&row, FALSE);
}

void CCheckListBox::Toggle(int index) {
  // GetCheck returns -1 for a missing row, so the space bar with no selection changes nothing and
  // sends nothing.
  if (GetCheck(index) < 0) return;
  SetCheck(index, !GetCheck(index));
  NotifyParentCommand(m_hWnd, CLBN_CHKCHANGE);
}

LRESULT CCheckListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      LRESULT at = CListBox::WindowProc(message, wParam, lParam);
      // The list box returns where the row went, which need not be the end in a sorted list.
      // Errors are negative and change nothing; states of {1, 0} with a new row at 1 become {1, 0,
      // 0}.
      if (at >= 0 && static_cast<size_t>(at) <= m_checks.size())
        m_checks.insert(m_checks.begin() + static_cast<ptrdiff_t>(at), 0);
      return at;
    }
    case LB_DELETESTRING: {
      LRESULT left = CListBox::WindowProc(message, wParam, lParam);
      if (left != LB_ERR && wParam < m_checks.size()) m_checks.erase(m_checks.begin() + static_cast<ptrdiff_t>(wParam));
      return left;
    }
    case LB_RESETCONTENT:
      m_checks.clear();
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      CPoint pt(lParam);
      BOOL outside = TRUE;
      // The row is looked up before the base handling, which could scroll the list or run parent
      // code that destroys the window; hence also the IsWindow test.
      UINT index = ItemFromPoint(pt, outside);
      LRESULT r = CListBox::WindowProc(message, wParam, lParam);
      if (!outside && pt.x >= 0 && pt.x < kCheckColumn && IsWindow(m_hWnd)) Toggle(static_cast<int>(index));
      return r;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        Toggle(GetCurSel());
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam == ' ') return 0;
      break;
    default:
      break;
  }
  return CListBox::WindowProc(message, wParam, lParam);
}

void CCheckListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  // The rows are at least as high as the box with a pixel above and below.
  if (mis->itemHeight < static_cast<UINT>(kBoxSize + 2)) mis->itemHeight = kBoxSize + 2;
}

void CCheckListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (!dc || static_cast<int>(dis->itemID) < 0) return;
  CRect row(dis->rcItem);
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  const bool enabled = (dis->itemState & ODS_DISABLED) == 0;
  CRect text = row;
  text.left += kCheckColumn;
  if (selected) dc->FillSolidRect(&text, GetSysColor(COLOR_HIGHLIGHT));
  // With a column of 18 and a box of 13, the box starts 2 pixels in; a row 17 high leaves 2 above
  // it.
  CRect box(row.left + (kCheckColumn - kBoxSize) / 2, row.top + (row.Height() - kBoxSize) / 2, 0, 0);
  box.right = box.left + kBoxSize;
  box.bottom = box.top + kBoxSize;
  dc->FillSolidRect(&box, enabled ? RGB(255, 255, 255) : GetSysColor(COLOR_BTNFACE));
  CPen frame(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  CPen* oldPen = dc->SelectObject(&frame);
  dc->MoveTo(box.left, box.top);
  dc->LineTo(box.right - 1, box.top);
  dc->LineTo(box.right - 1, box.bottom - 1);
  dc->LineTo(box.left, box.bottom - 1);
  dc->LineTo(box.left, box.top);
  if (GetCheck(static_cast<int>(dis->itemID)) == 1) {
    CPen tick(PS_SOLID, 2, enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
    dc->SelectObject(&tick);
    dc->MoveTo(box.left + 3, box.top + 6);
    dc->LineTo(box.left + 5, box.top + 9);
    dc->LineTo(box.left + 10, box.top + 3);
  }
  dc->SelectObject(oldPen);
  CString label;
  GetText(static_cast<int>(dis->itemID), label);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : enabled ? GetSysColor(COLOR_WINDOWTEXT)
                                                                         : GetSysColor(COLOR_GRAYTEXT));
  text.left += 2;
  dc->DrawText(label, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (dis->itemState & ODS_FOCUS) dc->DrawFocusRect(&row);
}
