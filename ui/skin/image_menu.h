// CImageMenu: the skinned look of popup menus, without a window of its own. Its owner forwards
// four messages: on WM_INITMENUPOPUP ConvertMenu makes the popup's items owner-drawn (their texts
// go into records the painter keeps), WM_MEASUREITEM and WM_DRAWITEM go to MeasureItem and
// DrawItem (a pale band with a tick or radio image for checked items, the text with its
// accelerator right-aligned, etched separators, a framed highlight, and the popup's frame in
// matching colours), and on WM_UNINITMENUPOPUP RestoreMenu makes them plain items again.
#pragma once
#include <list>
#include <memory>
#include <string>

#include "ui.h"

// The menu painter's tick images: bitmap resource 517, 32 x 16 (the tick, then the radio dot),
// 0xC0C0C0 transparent.
inline constexpr UINT IDB_MENU_CHECKS = 517;

class CImageMenu {
 public:
  // An item's text as the painter keeps it: at most 127 characters; a longer text keeps its
  // first 124 and "...".
  struct ItemRecord {
    std::string text;
  };
  static constexpr int kMaxItemChars = 127;
  static std::string RecordText(const std::string& text);

  CImageMenu();
  ~CImageMenu();
  CImageMenu(const CImageMenu&) = delete;
  CImageMenu& operator=(const CImageMenu&) = delete;

  void ConvertMenu(CMenu* menu);
  void RestoreMenu(HMENU menu);
  // FALSE for structures that are not for an item this painter converted.
  BOOL MeasureItem(LPMEASUREITEMSTRUCT mis);
  // FALSE when the structure is missing or not for a menu; TRUE otherwise.
  BOOL DrawItem(LPDRAWITEMSTRUCT dis);
  // The four messages in one call, for owners that need nothing else of them: converts on
  // WM_INITMENUPOPUP and restores on WM_UNINITMENUPOPUP (FALSE, so the owner's default handling
  // runs as well); TRUE for an item it measured or drew.
  BOOL OnMenuMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The command-state update of every command in the menu and its submenus; items nobody
  // handles are greyed.
  void UpdateMenuUI(CMenu* menu, CWnd* target);

  size_t GetRecordCount() const { return m_items.size(); }

  COLORREF m_crText;
  COLORREF m_crTextSel;
  COLORREF m_crGrayText;
  COLORREF m_crBand = 0xFCE5C1;
  COLORREF m_crBack = 0xFCE5C1;
  COLORREF m_crSelBack = 0xF3D0B4;
  COLORREF m_crSelFrame = 0x89554B;
  CRect m_rcMargin{2, 3, 3, 3};  // left, top, right, bottom
  int m_nGap = 6;
  CFont m_menuFont;
  CImageList m_imgChecks;
  int m_cxImage = 16;
  int m_cyImage = 16;
  std::list<std::unique_ptr<ItemRecord>> m_items;

 private:
  void DrawMenuFrame(HDC itemDC);
  void DrawBandAndBack(CDC* dc, const CRect& r);
  void DrawTick(CDC* dc, int image, CPoint at, bool disabled);
  void DrawItemText(CDC* dc, const std::string& text, CRect r, bool disabled, COLORREF color);
  void FreeRecord(const ItemRecord* record);
};
