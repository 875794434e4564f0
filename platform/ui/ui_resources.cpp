/*
 * Keeps four tables keyed by number, for strings, dialog templates, menus and tool bars.
 * Registering copies an entry in and replaces an earlier one with the same id. Lookups see only
 * what is registered by then; the Find functions return null for an unknown id.
 */
#include "ui_resources.h"

#include <cstring>
#include <map>

namespace {
// Built on first call, so other files' static initializers can register safely before main.
std::map<UINT, std::string>& Strings() {
  static std::map<UINT, std::string> m;
  return m;
}
std::map<UINT, DialogTemplate>& Dialogs() {
  static std::map<UINT, DialogTemplate> m;
  return m;
}
std::map<UINT, std::vector<MenuItemTemplate>>& Menus() {
  static std::map<UINT, std::vector<MenuItemTemplate>> m;
  return m;
}
std::map<UINT, ToolBarResource>& ToolBars() {
  static std::map<UINT, ToolBarResource> m;
  return m;
}
}  // namespace

void RegisterStringResource(UINT id, const char* text) { Strings()[id] = text ? text : ""; }

CString LoadStringResource(UINT id) {
  auto it = Strings().find(id);
  return it == Strings().end() ? CString() : CString(it->second);
}

int LoadString(HINSTANCE, UINT id, char* buffer, int size) {
  CString s = LoadStringResource(id);
  if (!buffer || size <= 0) return 0;
  CopyTextBounded(buffer, static_cast<size_t>(size), s.str());
  return static_cast<int>(std::strlen(buffer));
}

// The copy is shallow: caption, font and item strings stay the caller's pointers and must outlive
// the table entry.
void RegisterDialogTemplate(const DialogTemplate& t) { Dialogs()[t.id] = t; }

// The pointer survives later insertions, but registering the same id again overwrites what it
// points to.
const DialogTemplate* FindDialogTemplate(UINT id) {
  auto it = Dialogs().find(id);
  return it == Dialogs().end() ? nullptr : &it->second;
}

BOOL MapDialogRect(HWND, RECT* r) {
  if (!r) return FALSE;
  // For example, x 8 becomes 8 * 6 / 4 = 12 pixels.
  r->left = DialogUnitsToPixelsX(r->left);
  r->right = DialogUnitsToPixelsX(r->right);
  r->top = DialogUnitsToPixelsY(r->top);
  r->bottom = DialogUnitsToPixelsY(r->bottom);
  return TRUE;
}

void RegisterMenuResource(UINT id, const std::vector<MenuItemTemplate>& items) { Menus()[id] = items; }

const std::vector<MenuItemTemplate>* FindMenuResource(UINT id) {
  auto it = Menus().find(id);
  return it == Menus().end() ? nullptr : &it->second;
}

void RegisterToolBarResource(UINT id, int width, int height, const std::vector<UINT>& commands) {
  ToolBars()[id] = ToolBarResource{width, height, commands};
}

const ToolBarResource* FindToolBarResource(UINT id) {
  auto it = ToolBars().find(id);
  return it == ToolBars().end() ? nullptr : &it->second;
}
