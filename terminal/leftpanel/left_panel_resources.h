// The left panel's resources: templates 142 (the panel) and 542 (the local video box), the menus
// 561, 432 and 515, the strings, the member list's icons (bitmap resources 151..171, files under
// "Res" drawn by skingen) and the ids of the panel's controls and commands.
#pragma once
#include "ui.h"

inline constexpr UINT IDD_DLG_LEFT = 142;
inline constexpr UINT IDD_VIDEO_BOX = 542;

// Command buttons of template 142.
inline constexpr UINT IDC_REQUEST_FLOOR = 583;
inline constexpr UINT IDC_RELEASE_FLOOR = 589;
inline constexpr UINT IDC_REQUEST_CONTROL = 573;
inline constexpr UINT IDC_RELEASE_CONTROL = 578;
inline constexpr UINT IDC_START_RECORD = 563;
inline constexpr UINT IDC_STOP_RECORD = 596;
inline constexpr UINT IDC_START_BROADCAST = 586;
inline constexpr UINT IDC_STOP_BROADCAST = 595;
inline constexpr UINT IDC_LAYOUT_CHOOSER = 2010;
inline constexpr UINT IDC_LOCK_ROOM = 2064;
inline constexpr UINT IDC_UNLOCK_ROOM = 1;
inline constexpr UINT IDC_MIC_MUTE = 2013;
inline constexpr UINT IDC_SOUND_MUTE = 2014;
// Controls the panel makes itself.
inline constexpr UINT IDC_LEFT_TABS = 2100;
inline constexpr UINT IDC_MEMBER_LIST = 2101;
inline constexpr UINT IDC_DOC_TREE = 2102;
inline constexpr UINT IDC_SPEAKER_SLIDER = 2103;
inline constexpr UINT IDC_MIC_SLIDER = 2104;
inline constexpr UINT IDC_OUTPUT_METER = 2105;
inline constexpr UINT IDC_INPUT_METER = 2106;

// Strings.
inline constexpr UINT IDS_TAB_MEMBERS = 61204;       // "用户"
inline constexpr UINT IDS_TAB_DOCUMENTS = 61206;     // "文档"
inline constexpr UINT IDS_MEMBER_UNKNOWN = 61493;    // "获取该用户信息失败!"
inline constexpr UINT IDS_VIDEO_BROADCAST = 61494;   // "对不起,该用户视频为广播视频,您无权操作!"

// Menus: the own row's menu, the chair menu and the video devices.
inline constexpr UINT IDR_MENU_REQUEST = 561;
inline constexpr UINT IDR_MENU_CHAIR = 432;
inline constexpr UINT IDR_MENU_VIDEO_DEVICE = 515;

// Commands of menu 561 (handled by the main frame).
inline constexpr UINT ID_VIDEO_SETTINGS = 33038;
inline constexpr UINT ID_AUDIO_SETTINGS = 33039;
inline constexpr UINT ID_REQUEST_FLOOR = 32755;
inline constexpr UINT ID_RELEASE_FLOOR = 32759;
inline constexpr UINT ID_REQUEST_CONTROL = 32757;
inline constexpr UINT ID_RELEASE_CONTROL = 32760;
// Commands of menu 432 (handled by the member list).
inline constexpr UINT ID_GRANT_FLOOR = 33021;
inline constexpr UINT ID_GRANT_CONTROL = 33023;
inline constexpr UINT ID_BROADCAST_VIDEO = 33025;
inline constexpr UINT ID_BROADCAST_AV = 32796;
inline constexpr UINT ID_EXPEL = 33028;
inline constexpr UINT ID_REMOTE_SETTINGS = 33029;
inline constexpr UINT ID_VIDEO_POLLING = 33046;
// "视频一" .. "视频二十": the member's video device, index = command - 33001.
inline constexpr UINT ID_VIDEO_DEVICE_FIRST = 33001;
inline constexpr UINT ID_VIDEO_DEVICE_LAST = 33020;

// The member list's icons: normal-background variant and open-video variant.
inline constexpr UINT IDB_ROLE_MEMBER = 151, IDB_ROLE_MEMBER_OPEN = 152;
inline constexpr UINT IDB_ROLE_PHONE = 153, IDB_ROLE_PHONE_OPEN = 154;
inline constexpr UINT IDB_FLOOR_GRANTED = 155, IDB_FLOOR_GRANTED_OPEN = 156;
inline constexpr UINT IDB_ROLE_LISTENER = 157, IDB_ROLE_LISTENER_OPEN = 158;
inline constexpr UINT IDB_VIDEO_BROADCAST = 159, IDB_VIDEO_BROADCAST_OPEN = 160;
inline constexpr UINT IDB_VIDEO = 161, IDB_VIDEO_OPEN = 163;
inline constexpr UINT IDB_FLOOR_APPLYING = 164, IDB_FLOOR_APPLYING_OPEN = 165;
inline constexpr UINT IDB_CONTROL_APPLYING = 166, IDB_CONTROL_APPLYING_OPEN = 167;
inline constexpr UINT IDB_CONTROL_GRANTED = 168, IDB_CONTROL_GRANTED_OPEN = 169;
inline constexpr UINT IDB_ROLE_CHAIR = 170, IDB_ROLE_CHAIR_OPEN = 171;

// The panel's timer and meter messages.
inline constexpr UINT_PTR kMeterTimerId = 1000;
inline constexpr UINT kMeterPeriodMs = 100;
inline constexpr UINT WM_REFRESH_INPUT_METER = WM_USER + 112;
inline constexpr UINT WM_REFRESH_OUTPUT_METER = WM_USER + 113;

// Registers the templates, menus, strings and icons (idempotent; the panel's constructor calls it).
void RegisterLeftPanelResources();
