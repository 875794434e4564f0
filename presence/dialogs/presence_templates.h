// lobby's dialog templates (129 sign-in, 132 settings, 133 invite, 134 text conversation, 137
// message box, 138 meeting topic) and their control ids. They are lobby's own table, looked up by
// CPresenceDialog; they are not registered as process resources, where 132 is the terminal's.
#pragma once
#include "ui.h"

inline constexpr UINT IDD_PRESENCE_LOGIN = 129;
inline constexpr UINT IDD_PRESENCE_SETTINGS = 132;
inline constexpr UINT IDD_INVITE_USERS = 133;
inline constexpr UINT IDD_TEXT_MESSAGE = 134;
inline constexpr UINT IDD_PRESENCE_MSGBOX = 137;
inline constexpr UINT IDD_MEETING_TOPIC = 138;

inline constexpr int IDC_PRESENCE_SERVER = 1001;    // IP address
inline constexpr int IDC_PRESENCE_USER = 1002;
inline constexpr int IDC_PRESENCE_PASSWORD = 1003;
inline constexpr int IDC_PRESENCE_AUTOLOGIN = 1004;  // check box "自动登录"
inline constexpr int IDC_INVITE_LIST = 1006;         // check list box
inline constexpr int IDC_MESSAGE_INPUT = 1007;       // rich edit, at most 2000 characters
inline constexpr int IDC_PRESENCE_MINIMIZE = 1010;
inline constexpr int IDC_PRESENCE_CLOSE = 1011;
inline constexpr int IDC_MSGBOX_TEXT = 1022;
inline constexpr int IDC_TOPIC = 1023;               // rich edit, at most 100 characters
inline constexpr int IDC_MESSAGE_HISTORY = 1027;     // rich edit, read-only

inline constexpr long kTopicMaxChars = 100;
inline constexpr long kMessageMaxChars = 2000;

// The template of that id, or null.
const DialogTemplate* FindPresenceTemplate(UINT id);
