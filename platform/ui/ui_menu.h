// Menus: HMENU item lists (from resource tables or built in code) and popup menus shown with a
// QMenu. The owner hears WM_INITMENUPOPUP before a popup shows, WM_MEASUREITEM/WM_DRAWITEM for
// owner-drawn items, and gets the chosen command as one posted WM_COMMAND.
#pragma once
#include <string>
#include <vector>

#include "ui_wnd.h"

struct MenuItemData {
  UINT flags = MF_STRING;
  UINT id = 0;
  std::string text;
  HMENU popup = nullptr;
  uintptr_t itemData = 0;  // the owner-drawn item's data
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

  // Shows the menu at the screen point; the chosen command is posted to the owner as WM_COMMAND
  // (or returned with TPM_RETURNCMD). Returns FALSE when nothing was chosen.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr);

  virtual void DrawItem(LPDRAWITEMSTRUCT dis) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT mis) {}

 private:
  MenuItemData* Find(UINT item, UINT flags, HMENU* owner = nullptr) const;
  bool m_owns = false;
};

// Test seam: called with the popup about to run, instead of the user; returns the action to
// choose (an index path into the visible items) or nothing.
void SetPopupMenuDriverForTest(int (*chooser)(HMENU menu));
