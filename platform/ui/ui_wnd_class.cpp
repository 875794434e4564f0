// Window classes: the registry of class names (style, cursor, background, the procedure a control
// class creates) and AfxRegisterWndClass's generated names.
#include "ui_wnd_core.h"

#include <strings.h>

#include <cstdio>

// ================================================================================================
// Window classes
// ================================================================================================

namespace {
// Allocated on first use and never deleted, so class lookups still work while static objects are
// being destroyed at exit.
std::vector<WindowClassInfo>& Classes() {
  static auto* classes = new std::vector<WindowClassInfo>;
  return *classes;
}
}  // namespace

// Names are unique without regard to case: registering "Panel" after "PANEL" overwrites the
// earlier entry in place, name and factory included, instead of adding a second one.
void RegisterWindowClass(const WindowClassInfo& info) {
  auto& c = Classes();
  for (auto& existing : c) {
    if (strcasecmp(existing.name.c_str(), info.name.c_str()) == 0) {
      existing = info;
      return;
    }
  }
  c.push_back(info);
}

void RegisterWindowClass(const char* name, UINT style, std::unique_ptr<CWindowClassProc> (*factory)(),
                         HBRUSH background, HCURSOR cursor) {
  WindowClassInfo info;
  info.name = name;
  info.style = style;
  info.cursor = cursor;
  info.background = background;
  info.factory = factory;
  RegisterWindowClass(info);
}

// Gives null for a null or unregistered name, so callers test the result before they read the
// class.
const WindowClassInfo* FindWindowClass(const char* name) {
  if (!name) return nullptr;
  for (auto& existing : Classes()) {
    if (strcasecmp(existing.name.c_str(), name) == 0) return &existing;
  }
  return nullptr;
}

// The name is built from style, cursor and brush, so it doubles as a lookup key: a second call
// with the same three values finds the first class and adds nothing. The icon takes no part in the
// name.
const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON) {
  static std::vector<std::unique_ptr<std::string>> names;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Afx:%x:%p:%p", classStyle, static_cast<void*>(cursor), static_cast<void*>(background));
  if (const WindowClassInfo* existing = FindWindowClass(buf)) return existing->name.c_str();
  RegisterWindowClass(buf, classStyle, nullptr, background, cursor);
  return FindWindowClass(buf)->name.c_str();
}
