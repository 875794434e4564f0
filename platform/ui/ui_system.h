// Monitors: MonitorFromWindow and GetMonitorInfo over the one screen, whose work area is the one
// SystemParametersInfo answers (tests fix it with SPI_SETWORKAREA).
#pragma once
#include "ui_wnd.h"

using HMONITOR = void*;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;
inline constexpr UINT CS_DROPSHADOW = 0x00020000;

struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor{};
  RECT rcWork{};
  DWORD dwFlags = 0;
};

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
