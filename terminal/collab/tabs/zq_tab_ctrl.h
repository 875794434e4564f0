// ZQTabCtrl: the skinned strip of page tabs above the whiteboard, web browsing and document page
// windows. One tab per open page (a title and the page's id), three small buttons at the right end
// (previous, next, close); tabs that do not fit are scrolled. Selection changes and close requests
// go to the parent as WM_NOTIFY (TCN_SELCHANGING, TCN_SELCHANGE, ZQTCN_CLOSE); the parent refuses
// one with a non-zero answer.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "skin_bitmap.h"
#include "skin_button.h"
#include "ui.h"

// Sent before the current tab is closed; the parent closes its page and answers 0, or refuses.
inline constexpr UINT ZQTCN_CLOSE = static_cast<UINT>(-650);

class ZQTabCtrl : public CWnd {
 public:
  // The buttons' command ids.
  static constexpr UINT kPrevButton = 1000;
  static constexpr UINT kNextButton = 1001;
  static constexpr UINT kCloseButton = 1002;

  ZQTabCtrl();
  ~ZQTabCtrl() override;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  BOOL AddItem(const char* title, uint32_t id);
  // Removes the first tab with the id; the selected index stays as it is.
  void RemoveItem(uint32_t id);
  void RemoveAllItems();
  void SetItemText(uint32_t id, const char* title);
  int GetItemCount() const;
  uint32_t GetItemId(int index) const;  // 0 when out of range
  uint32_t GetCurSelId() const;         // 0 when none
  int GetCurSel() const;
  // An index in range becomes the selection; any other clears it. Notifies nothing.
  void SetCurSel(int index);
  void SelectById(uint32_t id);
  int GetTabHeight() const { return m_imgActive.GetHeight(); }
  void ScrollLeft();
  void ScrollRight();
  // The tab under a client point, or -1.
  int HitTest(CPoint point) const;

  // What tests and tools read.
  int GetItemWidth(int index) const;
  int GetFirstVisible() const;
  CString GetItemText(int index) const;
  CRect GetTabArea() const;
  CSkinButton& PrevButton() { return m_btnPrev; }
  CSkinButton& NextButton() { return m_btnNext; }
  CSkinButton& CloseButton() { return m_btnClose; }

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  struct Item {
    CString title;
    uint32_t id = 0;
    int width = 0;
  };
  int MeasureTitle(const char* title);
  void LayoutButtons();
  void UpdateButtons();
  void InvalidateTabArea();
  // Width of the tabs from the first visible one; with the lock held.
  int VisibleTabsWidth() const;
  LRESULT Notify(UINT code);
  // The selection step of a click: TCN_SELCHANGING, and when the parent agrees SetCurSel and
  // TCN_SELCHANGE.
  void ClickSelect(int index);
  void CloseSequence();

  CBrush m_brBack;
  CSkinBitmap m_imgActive;
  CSkinBitmap m_imgInactive;
  CSkinButton m_btnPrev;
  CSkinButton m_btnNext;
  CSkinButton m_btnClose;
  int m_nSelected = -1;
  int m_nFirstVisible = 0;
  mutable std::recursive_mutex m_lock;  // the items and both indices
  std::vector<std::unique_ptr<Item>> m_items;
};
