// CPageContainer and CPageSelector: a settings dialog's vertical menu on the left and the framed
// window on the right that shows one page at a time ("系统设置" uses them on its owner-draw buttons
// "MENU" and "WINDOW", with the pages "音频设置" and "视频设置"). The selector is a button: a
// click reaches the owner as BN_CLICKED, the owner asks HitTest which row is under the cursor,
// then selects it and shows the page with the same index. Both live on the UI thread only and
// take no lock: a page's handler may re-enter the container while it shows the page.
#pragma once
#include <memory>
#include <vector>

#include "ui.h"

struct PageEntry {
  CString name;
  CWnd* page = nullptr;  // not owned: the dialog owns its pages
};

class CPageContainer : public CButton {
 public:
  CPageContainer();
  ~CPageContainer() override;

  // Appends a page and moves its window (when it has one) into the page area. Returns the new
  // index, or -1 when the container has no window or the page is null.
  int AddPage(const char* name, CWnd* page);
  // Shows that page and hides the others; the index already shown, or one outside the list,
  // changes nothing.
  void ShowPage(int index);
  int GetCurrentPage() const { return m_nCurrent; }
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  // Where pages go, in the container's client coordinates.
  CRect GetPageArea() const;

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  std::vector<std::unique_ptr<PageEntry>> m_pages;
  COLORREF m_crCaption = 0xEB9C7B;
  COLORREF m_crCaptionText = 0xFFFFFF;
  COLORREF m_crBorder = 0xD2843E;
  COLORREF m_crBody = 0xFFF4EF;
  CFont m_font;
  int m_nGap = 3;
  int m_nCaptionHeight = 23;
  int m_nBorder = 1;
  int m_nCurrent = -1;

 protected:
  void PreSubclassWindow() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;

 private:
  void PlacePage(CWnd* page) const;
};

struct SelectorItem {
  CString caption;
  UINT state = 2;  // 0 selected, 1 hover, 2 normal
  CRect rect;
  UINT spare = 0;
};

class CPageSelector : public CButton {
 public:
  CPageSelector();
  ~CPageSelector() override;

  // Appends a row (normal look) and returns its index.
  int AddItem(const char* caption);
  // The row under the mouse cursor, -1 when none.
  int HitTest() const;
  // The row at a client point, -1 when none (the horizontal position is not tested).
  int RowFromPoint(CPoint client) const;
  void SetCurSel(int index);
  int GetCurSel() const { return m_nSelected; }

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  std::vector<std::unique_ptr<SelectorItem>> m_items;
  int m_nSelected = -1;
  int m_nHover = -1;
  BOOL m_bTracking = FALSE;
  COLORREF m_crBody = 0xFFF4EF;
  COLORREF m_crSelected = 0xEB9C7B;
  COLORREF m_crNormal = 0xFFF4EF;
  COLORREF m_crHover = 0xFAD5BB;
  COLORREF m_crBorder = 0xD2843E;
  COLORREF m_crSelectedText = 0xFFFFFF;
  COLORREF m_crHoverText = 0x000000;
  COLORREF m_crNormalText = 0x000000;
  int m_nItemHeight = 22;
  int m_nTopOffset = 0;
  int m_nBorder = 1;
  CFont m_font;

 protected:
  void PreSubclassWindow() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void Layout();
  void SetRowState(int index, UINT state);
};
