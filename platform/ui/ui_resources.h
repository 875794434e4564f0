// Resources as tables the program registers at start-up: strings, dialog templates and menus.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "afx.h"

// A resource named by a number instead of a string (the numbers fit in 16 bits).
inline const char* MAKEINTRESOURCE(UINT id) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(const char* name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// String table: id -> UTF-8 text. An unknown id gives "".
void RegisterStringResource(UINT id, const char* text);
CString LoadStringResource(UINT id);
int LoadString(HINSTANCE instance, UINT id, char* buffer, int size);

// One control of a dialog template; position and size in dialog units.
struct DialogItemTemplate {
  const char* className;  // "Button", "Static", "Edit", "ComboBox", "SysListView32", ...
  int id;
  const char* text;
  short x, y, cx, cy;
  DWORD style;
  DWORD exStyle = 0;
};

struct DialogTemplate {
  UINT id;
  short x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
  const char* caption;
  const char* fontFace;  // with DS_SETFONT
  int fontPoints;
  std::vector<DialogItemTemplate> items;
};

void RegisterDialogTemplate(const DialogTemplate& t);
const DialogTemplate* FindDialogTemplate(UINT id);

// Dialog units to pixels with fixed base units for "宋体" 9 points (6 x 12 pixels), so layouts do
// not follow whichever CJK font is installed.
inline constexpr int kDialogBaseUnitX = 6;
inline constexpr int kDialogBaseUnitY = 12;
inline int DialogUnitsToPixelsX(int dlu) { return MulDiv(dlu, kDialogBaseUnitX, 4); }
inline int DialogUnitsToPixelsY(int dlu) { return MulDiv(dlu, kDialogBaseUnitY, 8); }
BOOL MapDialogRect(HWND dialog, RECT* r);

// A menu resource: items in order; a popup holds its own items.
struct MenuItemTemplate {
  UINT flags;  // MF_STRING, MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED, MF_OWNERDRAW
  UINT id;
  const char* text;
  std::vector<MenuItemTemplate> popup;
};
void RegisterMenuResource(UINT id, const std::vector<MenuItemTemplate>& items);
const std::vector<MenuItemTemplate>* FindMenuResource(UINT id);

// A tool bar resource: the image size and the buttons' command ids in order (0 is a separator).
// The bitmap of the same id (RegisterBitmapResource) holds the images, one per command, left to
// right.
struct ToolBarResource {
  int width = 0;
  int height = 0;
  std::vector<UINT> commands;
};
void RegisterToolBarResource(UINT id, int width, int height, const std::vector<UINT>& commands);
const ToolBarResource* FindToolBarResource(UINT id);
