// The wall's host in the terminal: the layout calls go to the main window's room layout, the
// commands to the session's command channel, the snapshot folder comes from the settings
// ("PhotoFilePath"); the left panel's refresh and the remote device settings are reached through
// the two functions the main frame sets (nothing while unset).
#pragma once
#include <functional>

#include "room_layout.h"
#include "video_wall_host.h"

class CSessionVideoWallHost : public IVideoWallHost {
 public:
  CSessionVideoWallHost(CRoomLayout& layout, CLogWriter* log = nullptr) : m_layout(layout), m_log(log) {}

  void SetVideoFullScreen(DWORD userId, BOOL on) override { m_layout.SetVideoFullScreen(userId, on); }
  void LeaveFullScreen() override { m_layout.LeaveFullScreen(); }
  void SetMainVideo(DWORD userId) override { m_layout.SetMainVideo(userId); }
  void OnLayoutCommand(UINT id) override { m_layout.OnCommand(id); }
  BOOL IsFullScreenMode() override { return m_layout.IsFullScreenMode(); }
  BOOL GetLayoutMaximisedUser(DWORD* userId) override;
  void RefreshMember(DWORD userId) override {
    if (refreshMember) refreshMember(userId);
  }
  void OpenRemoteSettings(DWORD userId) override {
    if (openRemoteSettings) openRemoteSettings(userId);
  }
  BOOL CloseVideo(DWORD userId) override;
  BOOL GrantDataControl(DWORD userId, BYTE on) override;
  std::string SnapshotFolder() override;
  CLogWriter* Log() override { return m_log; }

  // The left panel's CDlgLeft::RefreshMember and CDlgDeviceRemote::OpenForUser.
  std::function<void(DWORD)> refreshMember;
  std::function<void(DWORD)> openRemoteSettings;

 private:
  CRoomLayout& m_layout;
  CLogWriter* m_log;
};
