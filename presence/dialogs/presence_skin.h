// lobby's skin files and its window log. Every skin path of lobby begins with "\skins\"; the skin
// resolver finds it under the current folder, then the program's folder, case-insensitively, so
// lobby's files lie beside the terminal's in the program's "Skins" folder.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "log_writer.h"
#include "ui.h"

// The colour of every lobby window's client area and static controls (red A5, green C4, blue EC).
inline constexpr COLORREF kPresenceBackColour = 0xECC4A5;

// Skin files of lobby.
inline constexpr const char* kSkinCaption = "\\skins\\caption.bmp";
inline constexpr const char* kSkinCommonButton = "\\skins\\CommonButton.bmp";
inline constexpr const char* kSkinMinNormal = "\\skins\\Min_Normal.bmp";
inline constexpr const char* kSkinMinDown = "\\skins\\Min_Down.bmp";
inline constexpr const char* kSkinMinHover = "\\skins\\Min_Sel.bmp";
inline constexpr const char* kSkinCloseNormal = "\\skins\\Close_Normal.bmp";
inline constexpr const char* kSkinCloseDown = "\\skins\\Close_Down.bmp";
inline constexpr const char* kSkinCloseHover = "\\skins\\Close_Sel.bmp";
inline constexpr const char* kSkinUser = "\\skins\\User.bmp";
inline constexpr const char* kSkinBack = "\\skins\\back.bmp";
inline constexpr const char* kSkinFolderLeft = "\\skins\\folder_left.bmp";
inline constexpr const char* kSkinFolderDown = "\\skins\\folder_down.bmp";
inline constexpr const char* kSkinRole1 = "\\skins\\Role1.bmp";
inline constexpr const char* kSkinRole2 = "\\skins\\Role2.bmp";
inline constexpr const char* kSkinRole3 = "\\skins\\Role3.bmp";
// Every one of them, for the start-up check (skin_check.h).
std::vector<std::string> PresenceSkinFiles();

// Where lobby's window code writes its log lines (a missing skin file, a refused send). The
// program sets a sink on it that writes into its log file; by default the lines go to standard error.
inline constexpr LogTag kPresenceLog{"lobby", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Plain, false};
inline CLogWriter& PresenceLog() { return TaggedLog<kPresenceLog>(); }

// Loads one skin bitmap through the skin resolver; null when the file is missing or bad, with one
// log line per file for the whole run.
HBITMAP LoadPresenceBitmap(const char* skinPath);
