// What the video wall needs of the terminal around it: the main window's layout operations (the
// room layout, CRoomLayout), the left panel, the remote device settings, the command channel, the
// snapshot folder and the clock. The main frame implements it; tests and the gallery use fakes.
#pragma once
#include <ctime>
#include <string>

#include "win32_types.h"

class CLogWriter;

class IVideoWallHost {
 public:
  virtual ~IVideoWallHost() = default;
  // The main window's layout.
  virtual void SetVideoFullScreen(DWORD userId, BOOL on) = 0;
  virtual void LeaveFullScreen() = 0;
  // "首屏显示": the layout's main video (the layout restores a maximised video first).
  virtual void SetMainVideo(DWORD userId) = 0;
  // A layout command (33043 and the split commands, 101 and 102 of the data pane's buttons).
  virtual void OnLayoutCommand(UINT id) = 0;
  virtual BOOL IsFullScreenMode() = 0;
  // The layout's single-video full-screen user; FALSE when no video fills the screen.
  virtual BOOL GetLayoutMaximisedUser(DWORD* userId) = 0;
  // The left panel: the member's line shows its new video state.
  virtual void RefreshMember(DWORD userId) = 0;
  // "远程参数设置": the remote device settings of the member.
  virtual void OpenRemoteSettings(DWORD userId) = 0;
  // The command channel.
  virtual BOOL CloseVideo(DWORD userId) = 0;
  virtual BOOL GrantDataControl(DWORD userId, BYTE on) = 0;
  // The snapshot folder ("PhotoFilePath") and the local time of a snapshot's name.
  virtual std::string SnapshotFolder() = 0;
  virtual time_t Now() { return time(nullptr); }
  virtual CLogWriter* Log() { return nullptr; }
};
