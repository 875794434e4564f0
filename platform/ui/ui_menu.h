// Menus: HMENU item lists (from resource tables or built in code) and popup menus shown with a
// QMenu. The owner hears WM_INITMENUPOPUP before a popup shows, WM_MEASUREITEM/WM_DRAWITEM for
// owner-drawn items, and gets the chosen command as one posted WM_COMMAND.
#pragma once
#include <QImage>
#include <string>
#include <vector>

#include "ui_wnd.h"

struct MenuItemData {
  UINT flags = MF_STRING;
  UINT id = 0;
  std::string text;
  HMENU popup = nullptr;
  uintptr_t itemData = 0;  // the owner-drawn item's data
  HBITMAP checkedMark = nullptr;    // MIIM_CHECKMARKS: kept for the owner's drawing
  HBITMAP uncheckedMark = nullptr;
};

struct HMENU__ {
  std::vector<MenuItemData> items;
};

class CMenu {
 public:
  CMenu() = default;
  virtual ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return this ? m_hMenu : nullptr; }
  static CMenu* FromHandle(HMENU h);

  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL LoadMenu(UINT resourceId);
  BOOL DestroyMenu();
  BOOL Attach(HMENU h);
  HMENU Detach();

  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, const char* text = nullptr);
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, const char* text = nullptr);
  BOOL DeleteMenu(UINT position, UINT flags);
  BOOL RemoveMenu(UINT position, UINT flags);
  UINT CheckMenuItem(UINT item, UINT check);
  UINT EnableMenuItem(UINT item, UINT enable);
  UINT GetMenuState(UINT item, UINT flags) const;
  int GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;
  int GetMenuString(UINT item, CString& text, UINT flags) const;
  CMenu* GetSubMenu(int position) const;
  // The fields fMask names (MIIM_*), of the item by command or, with byPosition, by position. A
  // string item's text is copied into dwTypeData (at most cch - 1 bytes, NUL added) and cch gets
  // its length; with no buffer only cch is set.
  BOOL GetMenuItemInfo(UINT item, MENUITEMINFO* info, BOOL byPosition = FALSE) const;
  BOOL SetMenuItemInfo(UINT item, const MENUITEMINFO* info, BOOL byPosition = FALSE);

  // Shows the menu at the screen point; the chosen command is posted to the owner as WM_COMMAND
  // (or returned with TPM_RETURNCMD). Returns FALSE when nothing was chosen. The owner hears
  // WM_INITMENUPOPUP before each popup (this one and its submenus) shows and WM_UNINITMENUPOPUP
  // after it closes.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr);

  virtual void DrawItem(LPDRAWITEMSTRUCT dis) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT mis) {}

 private:
  MenuItemData* Find(UINT item, UINT flags, HMENU* owner = nullptr) const;
  bool m_owns = false;
};

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info);
BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);

// TrackPopupMenuEx: TPM_VERTICAL keeps the popup off the excluded rectangle by moving it above
// or below (without it: left or right of) the rectangle; the popup stays on the work area.
inline constexpr UINT TPM_HORIZONTAL = 0x0;
inline constexpr UINT TPM_VERTICAL = 0x40;
struct TPMPARAMS {
  UINT cbSize = sizeof(TPMPARAMS);
  RECT rcExclude = {0, 0, 0, 0};  // screen coordinates
};
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params);
// Closes the open popup: TrackPopupMenu(Ex) then returns with nothing chosen. FALSE when none is open.
BOOL EndMenu();
// The window a device context draws for: a window DC's window, or for the DC an owner-drawn menu
// item is drawn into, the popup's own window (class "#32768"), whose window DC paints the frame and
// margins around the items. Null for any other DC.
HWND WindowFromDC(HDC dc);
// The screen rectangle of the open popup, or of the last one when none is open.
CRect GetPopupMenuRect();
// The popup as it would open for the owner (WM_INITMENUPOPUP, owner drawing, WM_UNINITMENUPOPUP),
// with the visible item activeItem (separators do not count; -1 none) selected.
QImage RenderPopupMenuToImage(HMENU menu, HWND owner, int activeItem = -1);
