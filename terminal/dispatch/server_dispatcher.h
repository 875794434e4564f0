// The server event dispatcher: every message the conference server sends on the command channel
// after login, decoded and length-checked, brought into the terminal's state: the member table,
// the sign-in record's mode and lock, the panes (through their interfaces), the audio manager,
// the video sender, the recorder and the whiteboard's history (through tables of entry points).
// It makes no windows. Only the UI thread calls it, one message at a time, in arrival order; a
// notice it raises never blocks it.
#pragma once
#include <cstddef>
#include <span>
#include <string>

#include "board_frame_sink.h"
#include "command_codes.h"  // RelaySubCommand
#include "chat_sink.h"
#include "dispatch_commands.h"
#include "dispatch_entry_points.h"
#include "doc_share_manager_sink.h"
#include "doc_share_tree_sink.h"
#include "knock_sink.h"
#include "layout_control_sink.h"
#include "left_panel_sink.h"
#include "local_devices_sink.h"
#include "notice_sink.h"
#include "page_frame_sink.h"
#include "remote_settings_sink.h"
#include "screen_broadcast_sink.h"
#include "server_messages.h"
#include "status_bar_sink.h"
#include "subtitle_sink.h"
#include "video_wall_sink.h"

class CLogWriter;
class CMemberTable;
struct LoginInfo;
struct TerminalSettings;


// The panes the dispatcher reaches; any may be null (not made yet), and is then skipped.
struct DispatchPanes {
  ILeftPanel* leftPanel = nullptr;
  IVideoWall* videoWall = nullptr;
  ILayoutControl* layout = nullptr;
  IChatPane* chat = nullptr;
  IBoardFrame* board = nullptr;
  ISharedPageFrame* documentFrame = nullptr;  // document pages (records 0x10..)
  ISharedPageFrame* webFrame = nullptr;       // web browsing (records 0x20..)
  IDocShareTree* shareTree = nullptr;
  IDocShareManager* shareManager = nullptr;
  IScreenBroadcast* screen = nullptr;
  IKnockHandler* knock = nullptr;
  IRemoteSettings* remoteSettings = nullptr;
  ISubtitleWindow* subtitle = nullptr;
  IStatusBar* statusBar = nullptr;
  INotices* notices = nullptr;
  ILocalDevices* devices = nullptr;
  IDispatchCommands* commands = nullptr;
};

// What the dispatcher reads and writes beside the panes.
struct DispatchState {
  LoginInfo& login;           // own id and role, server address; meeting mode and room lock written here
  CMemberTable& members;
  TerminalSettings& settings; // the subtitle's colours, roll count and hold time
  CLogWriter* log = nullptr;  // the terminal's log (may be null)
};

class CServerDispatcher {
 public:
  CServerDispatcher(DispatchState state, DispatchPanes panes, DispatchEntryPoints entries);
  CServerDispatcher(const CServerDispatcher&) = delete;
  CServerDispatcher& operator=(const CServerDispatcher&) = delete;

  // Handles one message; TRUE when its code has a length rule and the length matched.
  BOOL DispatchServerMessage(const BYTE* message, size_t length);
  // The handlers of CMD_START_RECV_VIDEO and CMD_DATA_CONTROL_STATE (same result rule).
  BOOL OnStartRecvVideo(const BYTE* message, size_t length);
  BOOL OnDataControlState(const BYTE* message, size_t length);

  // Panes made or destroyed after the dispatcher.
  DispatchPanes& Panes() { return m_panes; }
  // The port the own video is sent to (0: not sending).
  WORD SendingPort() const { return m_sendPort; }

 private:
  void OnUserLogin(const UserLoginMsg& m);
  void OnUserDeviceInfo(const UserDeviceInfoMsg& m);
  void OnUserLogout(const UserLogoutMsg& m);
  void OnMeetingMode(const MeetingModeMsg& m);
  void OnLockRoom(const LockRoomMsg& m);
  void OnFloorState(const FloorStateMsg& m);
  void HandleStartRecvVideo(const StartRecvVideoMsg& m);
  void OnStopRecvVideo(const StopRecvVideoMsg& m);
  void HandleDataControlState(const DataControlStateMsg& m);
  void OnStartSendVideo(const StartSendVideoMsg& m);
  void OnStopSendVideo();
  void OnRemoteCamera(const RemoteCameraMsg& m);
  void OnSelectVideoDevice(const SelectVideoDeviceMsg& m);
  void OnRelayedData(const RelayedDataMsg& m);
  void OnSubtitle(DWORD senderId, std::span<const BYTE> payload);
  // Whiteboard records come from the member holding data control, the one member whose whiteboard
  // draws and sends (CMD_DATA does not name its sender): with nobody else holding it, the bytes are
  // dropped with a log line, neither applied nor kept in the history.
  bool BoardDataAllowed(size_t bytes);
  void OnData(std::span<const BYTE> block);
  void OnDataBatch(std::span<const BYTE> run);
  // Whiteboard bytes another member sent, after the frame applied them: the history and, while
  // recording, the recorder, under the application lock.
  void HistoryStep(std::span<const BYTE> records);
  void Notice(std::string text, int seconds, bool question, bool endsMeeting);
  void UpdateMemberCount();

  DispatchState m_state;
  DispatchPanes m_panes;
  DispatchEntryPoints m_entries;
  WORD m_sendPort = 0;  // where the own video goes; the video sender takes one start at a time
};
