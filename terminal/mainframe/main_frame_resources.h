// The main frame's resources: menu 128, its command ids, the status bar's formats, the notices'
// texts, the timers and the hot keys.
#pragma once
#include "afx_types.h"

inline constexpr UINT IDR_MAINFRAME_MENU = 128;
// The menu bar's button of the second top-level item ("管理"; popup buttons are numbered from 1).
inline constexpr UINT kManageButtonId = 2;

// Commands of menu 128 and the data pane's buttons.
enum MainFrameCommand : UINT {
  ID_SHOW_WHOLE_SCREEN = 101,  // the data pane's "全屏"
  ID_RESTORE_SCREEN = 102,     // the data pane's "恢复"
  ID_APP_ABOUT_BOX = 33000,
  ID_VIDEO_PARAM = 33038,
  ID_AUDIO_PARAM = 33039,
  ID_PATH_PARAM = 33040,
  ID_DISCUSS_MODE = 32746,
  ID_CHAIR_MODE = 32742,
  ID_LOCK_ROOM = 32782,
  ID_VIDEO_POLLING = 33047,
  ID_REQUEST_FLOOR = 32755,
  ID_RELEASE_FLOOR = 32759,
  ID_REQUEST_DATA = 32757,
  ID_RELEASE_DATA = 32760,
  ID_SUBTITLE = 33045,
  ID_SHOW_CHAT = 33035,
  ID_SHOW_LOCAL_VIDEO = 33036,
  ID_DATA_WINDOW = 33042,
  ID_INVITE = 33044,
  ID_FULL_SCREEN = 32753,
  ID_SPLIT_1 = 33043,
  ID_SPLIT_4 = 32723,
  ID_SPLIT_6 = 32726,
  ID_SPLIT_8 = 33032,
  ID_SPLIT_9 = 32728,
  ID_SPLIT_12 = 32730,
  ID_SPLIT_16 = 32732,
  ID_EXIT_ROOM = 32784,
};

// Strings.
inline constexpr UINT IDS_INVALID_AUDIO_PORT = 61596;   // "无效的音频传输端口"
inline constexpr UINT IDS_AUDIO_CHANNEL_FAILED = 61593; // "建立音频通讯信道失败!"
inline constexpr UINT IDS_ASK_EXIT = 61560;             // "是否要退出会议室?"
inline constexpr UINT IDS_PANE_ROOM = 61623;            // "会议室名称: %s"
inline constexpr UINT IDS_PANE_MEMBERS = 61624;         // "与会人数: %d"
inline constexpr UINT IDS_PANE_MODE = 61625;            // "会议模式: %s"
inline constexpr UINT IDS_PANE_NAME = 61622;            // "参会者名字: %s"
inline constexpr UINT IDS_PANE_RECORDING = 61653;       // "录制: %s"
inline constexpr UINT IDS_PANE_LOCK = 61654;            // "锁定: %s"
inline constexpr UINT IDS_MODE_CHAIRED = 61508;         // "主持模式"
inline constexpr UINT IDS_MODE_DISCUSSION = 61510;      // "讨论模式"
inline constexpr UINT IDS_MODE_UNKNOWN = 61511;         // "未知模式"

inline constexpr const char* kConnectionLostText = "和MCU连接中断，请检查网络是否断开或MCU已经关闭";
// The server sent a message the command channel cannot take: the meeting ends, the network is
// not to blame. The message's length and the most a message may have; its length; none.
inline constexpr const char* kServerMessageTooLongText =
    "MCU发来一条%u字节的消息，超出终端能接收的%u字节，终端无法处理，会议连接已断开。"
    "这不是网络故障，请与MCU管理员联系。";
inline constexpr const char* kServerMessageTooShortText =
    "MCU发来一条只有%u字节的残缺消息，终端无法处理，会议连接已断开。这不是网络故障，请与MCU管理员联系。";
inline constexpr const char* kServerFrameBrokenText =
    "MCU发来的数据格式无法识别，终端无法处理，会议连接已断开。这不是网络故障，请与MCU管理员联系。";
inline constexpr const char* kConnectionLostCaption = "提示";

// The system commands a meeting refuses (no screen saver, no monitor power-off).
inline constexpr UINT SC_SCREENSAVE = 0xF140;
inline constexpr UINT SC_MONITORPOWER = 0xF170;

// Timers.
inline constexpr UINT_PTR kStartupTimer = 1000;   // 10 ms, once
inline constexpr UINT_PTR kDrainTimer = 1500;     // 10 ms
inline constexpr UINT_PTR kHeartbeatTimer = 2000; // 2000 ms
inline constexpr UINT_PTR kRecordSplitTimer = 8000;
inline constexpr UINT_PTR kPollTimer = 8001;
inline constexpr UINT_PTR kRecordWatchTimer = 8002;  // the recorder's error state, while recording

// Hot keys (all with Ctrl).
enum MainFrameHotKey : int {
  kHotKeyLayoutChooser = 1000,  // Ctrl+3
  kHotKeyMembersTab = 1001,     // Ctrl+1
  kHotKeyDocumentsTab = 1002,   // Ctrl+2
  kHotKeyDataPane = 1003,       // Ctrl+4
  kHotKeyPreviousPage = 1004,   // Ctrl+5
  kHotKeyNextPage = 1005,       // Ctrl+6
  kHotKeySpeakerUp = 1006,      // Ctrl+A
  kHotKeySpeakerDown = 1007,    // Ctrl+B
  kHotKeyMicrophoneUp = 1008,   // Ctrl+C
  kHotKeyMicrophoneDown = 1009, // Ctrl+D
  kHotKeyVideoWall = 1010,      // Ctrl+7
};

// Registers menu 128 and the strings (idempotent).
void RegisterMainFrameResources();
