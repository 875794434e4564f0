/*
 * Answers monitor queries for one screen and keeps integer settings in a profile file. The address
 * of g_monitor is the only handle GetMonitorInfo accepts, and the CWinApp methods forward to the
 * Afx functions, so both routes share the same entries.
 */
#include "ui_system.h"

#include <string>

#include "ini_file.h"
#include "paths.h"
#include "ui_app.h"
#include "ui_gdi.h"

namespace {
// The one monitor's handle.
int g_monitor = 0;

std::string ProfilePath() { return GetAppFilePath(".profile"); }
}  // namespace

// Both arguments are ignored, so even MONITOR_DEFAULTTONULL with a null window gets the handle.
HMONITOR MonitorFromWindow(HWND, DWORD) { return &g_monitor; }

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  if (monitor != &g_monitor || !info) return FALSE;
  info->rcMonitor = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &info->rcWork, 0)) info->rcWork = info->rcMonitor;
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

UINT AfxGetProfileInt(const char* section, const char* entry, int defaultValue) {
  // The cast wraps a negative default: -1 comes back as the largest UINT.
  if (!section || !entry) return static_cast<UINT>(defaultValue);
  return GetPrivateProfileInt(section, entry, defaultValue, ProfilePath().c_str());
}

BOOL AfxWriteProfileInt(const char* section, const char* entry, int value) {
  if (!section || !entry) return FALSE;
  // The number is stored as decimal text, -5 as "-5".
  return WritePrivateProfileString(section, entry, std::to_string(value).c_str(), ProfilePath().c_str());
}

UINT CWinApp::GetProfileInt(const char* section, const char* entry, int defaultValue) {
  return AfxGetProfileInt(section, entry, defaultValue);
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int value) {
  return AfxWriteProfileInt(section, entry, value);
}
