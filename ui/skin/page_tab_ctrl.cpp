/*
 * Keeps tabs and page windows in step, with each page's window handle stored in its tab's item
 * data. A user's click arrives as a reflected TCN_SELCHANGE and goes through OnSelChange to
 * SelectPage, which shows one page, hides the rest and has FitCurrentPage size it. Page handles
 * are tested with IsWindow before they are shown, hidden or moved, so a page already destroyed is
 * skipped.
 */
#include "page_tab_ctrl.h"

#include <vector>

namespace {
constexpr int kCaptionChars = 1024;
constexpr int kIconSize = 16;
}  // namespace

CPageTabCtrl::CPageTabCtrl() = default;

CPageTabCtrl::~CPageTabCtrl() {
  // The window may outlive the object's list only if never destroyed; keep the control from
  // drawing a freed list.
  if (m_hWnd && GetImageList() == m_images.get()) SetImageList(nullptr);
}

BOOL CPageTabCtrl::AddPage(HWND page, int index, const char* caption, HICON icon) {
  int count = GetItemCount();
  if (index < 0 || index > count) return FALSE;
  TCITEM item;
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = const_cast<char*>(caption ? caption : "");
  item.lParam = reinterpret_cast<LPARAM>(page);
  if (icon) {
    // LR_COPYDELETEORG destroys the caller's icon once it is copied, so the index has to be
    // checked before this line.
    HICON copy = CopyImage(icon, IMAGE_ICON, kIconSize, kIconSize, LR_COPYFROMRESOURCE | LR_COPYDELETEORG);
    if (copy) {
      CImageList* list = GetImageList();
      if (!list) {
        m_images = std::make_unique<CImageList>();
        m_images->Create(copy->image.width(), copy->image.height(), ILC_COLOR24 | ILC_MASK, 1, 1);
        SetImageList(m_images.get());
        list = m_images.get();
      }
      item.iImage = list->Add(copy);
      if (item.iImage >= 0) item.mask |= TCIF_IMAGE;
      DestroyIcon(copy);  // the list keeps its own picture
    }
  }
  return SendMessage(TCM_INSERTITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) >= 0;
}

HWND CPageTabCtrl::GetPage(int index) const {
  TCITEM item;
  item.mask = TCIF_PARAM;
  if (!GetItem(index, &item)) return nullptr;
  return reinterpret_cast<HWND>(item.lParam);
}

CString CPageTabCtrl::GetItemCaption(int index) const {
  // A UTF-8 character takes at most four bytes, so 1024 of them need up to 4096 plus the closing
  // zero.
  std::vector<char> buffer(static_cast<size_t>(kCaptionChars) * 4 + 1, '\0');
  TCITEM item;
  item.mask = TCIF_TEXT;
  item.pszText = buffer.data();
  item.cchTextMax = static_cast<int>(buffer.size());
  if (!GetItem(index, &item)) return CString();
  // Count characters, not bytes: a UTF-8 lead byte starts each one.
  size_t end = 0;
  int chars = 0;
  while (buffer[end] != '\0') {
    // The count is compared before it grows: the lead byte of character 1025 finds it at 1024 and
    // stops the loop, so end lies just past character 1024.
    if ((static_cast<unsigned char>(buffer[end]) & 0xC0) != 0x80 && chars++ == kCaptionChars) break;
    ++end;
  }
  return CString(std::string(buffer.data(), end));
}

void CPageTabCtrl::SelectPage(int index) {
  int count = GetItemCount();
  if (index < 0 || index >= count) return;
  // SetCurSel sends no TCN_SELCHANGE, so this does not come back in through OnSelChange.
  if (index != GetCurSel()) SetCurSel(index);
  if (HWND page = GetPage(index); page && IsWindow(page)) {
    CWnd* w = CWnd::FromHandle(page);
    w->ShowWindow(SW_SHOW);
    w->SetFocus();
  }
  // Hiding comes after the new page has taken the focus, so the focus is not left in a window
  // being hidden.
  for (int i = 0; i < count; ++i) {
    if (i == index) continue;
    if (HWND page = GetPage(i); page && IsWindow(page)) CWnd::FromHandle(page)->ShowWindow(SW_HIDE);
  }
  FitCurrentPage();
}

void CPageTabCtrl::GetPageRect(RECT* r) {
  if (!r) return;
  CRect rc;
  GetWindowRect(&rc);
  rc.OffsetRect(-rc.left, -rc.top);
  AdjustRect(FALSE, &rc);
  *r = rc;
}

void CPageTabCtrl::FitCurrentPage() {
  int cur = GetCurSel();
  if (GetItemCount() <= 0 || cur < 0) return;
  HWND page = GetPage(cur);
  if (!page || !IsWindow(page)) return;
  CRect r;
  GetPageRect(&r);
  // MoveWindow takes parent coordinates, so the rectangle suits a page that is a child of this
  // control.
  CWnd::FromHandle(page)->MoveWindow(&r, TRUE);
}

void CPageTabCtrl::OnSize(UINT type, int cx, int cy) {
  CTabCtrl::OnSize(type, cx, cy);
  FitCurrentPage();
}

void CPageTabCtrl::OnSelChange() {
  int cur = GetCurSel();
  if (cur >= 0) SelectPage(cur);
}

BOOL CPageTabCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (message == WM_NOTIFY && hdr && hdr->code == TCN_SELCHANGE) {
    OnSelChange();
    if (result) *result = 0;
    return TRUE;
  }
  return CTabCtrl::OnChildNotify(message, wParam, lParam, result);
}
