// What the settings dialogs need around them, as small interfaces the main frame connects: the
// video wall and the left panel (ISettingsPanes), the command channel (ISettingsCommands) and the
// self-closing notices. SettingsContext bundles them with the settings, the sign-in record and the
// member table the dialogs work on.
#pragma once
#include <cstddef>

#include "win32_types.h"

class CCommandManager;
class CLogWriter;
class CMemberTable;
struct LoginInfo;
struct SettingsDevices;
struct TerminalSettings;

class ISettingsPanes {
 public:
  virtual ~ISettingsPanes() = default;
  // The left panel: its local-video-shown flag, its layout and one member row.
  virtual void SetLocalVideoShown(BOOL shown) = 0;
  virtual void RelayoutLeftPanel() = 0;
  virtual void RefreshMember(DWORD userId) = 0;
  // The video wall: a member's video windows, the maximised video, the camera bar's port and type.
  virtual void RemoveVideo(DWORD userId) = 0;
  virtual DWORD GetMaximisedUserId() = 0;  // 0xFFFFFFFF when none
  virtual void HideFirstVideoOf(DWORD userId) = 0;  // the member's first wall item: Show(FALSE)
  virtual void SetCameraPort(DWORD port, DWORD baud) = 0;
  virtual void SetCameraType(int cameraType) = 0;
  // A self-closing notice (ShowTimedMessage); returns when it closed.
  virtual void ShowNotice(const char* text, UINT milliseconds) = 0;
};

class ISettingsCommands {
 public:
  virtual ~ISettingsCommands() = default;
  virtual BOOL ReportDeviceInfo(BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex) = 0;
  // Relayed data to one member; FALSE when nothing was sent.
  virtual BOOL SendToUser(DWORD userId, const BYTE* data, size_t length) = 0;
};

// The commands over a command channel.
class CChannelSettingsCommands final : public ISettingsCommands {
 public:
  explicit CChannelSettingsCommands(CCommandManager& channel) : m_channel(channel) {}
  BOOL ReportDeviceInfo(BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex) override;
  BOOL SendToUser(DWORD userId, const BYTE* data, size_t length) override;

 private:
  CCommandManager& m_channel;
};

struct SettingsContext {
  TerminalSettings& settings;
  LoginInfo& login;          // the own user id
  CMemberTable& members;
  SettingsDevices& devices;
  ISettingsPanes& panes;
  ISettingsCommands& commands;
  CLogWriter* log = nullptr;  // may be null
};
