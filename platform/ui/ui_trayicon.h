// The notification area (tray): Shell_NotifyIcon adds, modifies and deletes a window's icons over
// QSystemTrayIcon. A mouse action on an icon posts the icon's callback message to its window with
// the icon id as wParam and the mouse message as lParam (WM_LBUTTONUP for a click,
// WM_LBUTTONDBLCLK for a double click, WM_RBUTTONUP for the context request, WM_MBUTTONUP for
// the middle button); GetCursorPos then tells where the pointer was, for a menu at the icon.
// Adding fails when no notification area is available (many desktops, Xvfb, the offscreen
// platform): callers then keep their window reachable otherwise.
//
// What stands behind the icons is replaceable (SetTrayBackend): tests install a backend that says
// whether a tray exists and records what is shown, and deliver mouse actions with TrayIconNotify.
#pragma once
#include <string>
#include <vector>

#include "afx.h"

inline constexpr DWORD NIM_ADD = 0x0;
inline constexpr DWORD NIM_MODIFY = 0x1;
inline constexpr DWORD NIM_DELETE = 0x2;
inline constexpr UINT NIF_MESSAGE = 0x1;
inline constexpr UINT NIF_ICON = 0x2;
inline constexpr UINT NIF_TIP = 0x4;

struct NOTIFYICONDATA {
  DWORD cbSize = sizeof(NOTIFYICONDATA);
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  char szTip[128] = {};  // UTF-8, NUL-terminated
};
using PNOTIFYICONDATA = NOTIFYICONDATA*;

BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data);

// One icon as the notification area holds it.
struct TrayIconState {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  HICON icon = nullptr;  // not owned: the caller keeps it while the icon shows
  std::string tip;
};

class ITrayBackend {
 public:
  virtual ~ITrayBackend() = default;
  virtual bool IsAvailable() = 0;
  // The icon appeared or changed (same window and id), or went away.
  virtual void Show(const TrayIconState& icon) = 0;
  virtual void Remove(HWND hwnd, UINT id) = 0;
};

// Replaces the backend (null: the Qt tray again). Icons shown so far stay registered; the new
// backend is not told about them.
void SetTrayBackend(ITrayBackend* backend);
// The icons added and not deleted, in the order they were added.
std::vector<TrayIconState> GetTrayIcons();
// A mouse action on an icon as the notification area reports it: posts the callback message.
// FALSE when no such icon exists or it has no callback message.
BOOL TrayIconNotify(HWND hwnd, UINT id, UINT mouseMessage);
