// What the left panel and its member list reach beyond themselves: the other panes through the
// dispatcher's interfaces (DispatchPanes), the audio manager through a table of entry points, the
// main frame through ILeftPanelHost, and the layout chooser through ILayoutChooser. The terminal
// fills them with the real panes and exports; tests and the demo with recording stand-ins.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "server_dispatcher.h"
#include "win32_types.h"

class CLogWriter;
class CWnd;

// The audio manager (sndlink) as the panel uses it. An empty entry is skipped (a meter reads 0).
struct LeftPanelAudio {
  std::function<void(int on)> SetSendAudio;     // AUDIO_MGR_SetSendAudio
  std::function<int()> GetCaptureEnergy;        // AUDIO_MGR_Processer_GetParam (6), 0..100
  std::function<int()> GetPlayEnergy;           // AUDIO_MGR_GetPlayEnergy, 0..100
};
// The table filled with sndlink's exports (library terminal_leftpanel_audio).
LeftPanelAudio RealLeftPanelAudio();

// The layout chooser (dialog 552): a modeless top-level window without owner, made by the host on
// the panel's first use and destroyed with the panel.
class ILayoutChooser {
 public:
  virtual ~ILayoutChooser() = default;
  virtual BOOL IsVisible() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Brought to the top with the focus.
  virtual void Activate() = 0;
};

// What the panel and the member list need of the main frame and of the dialogs it owns.
class ILeftPanelHost {
 public:
  virtual ~ILeftPanelHost() = default;
  // Meeting recording (the buttons 563/596): running, and the frame's start and stop.
  virtual BOOL IsRecording() = 0;
  virtual void StartRecord(int withBoardHistory) = 0;
  virtual void StopRecord() = 0;
  // The room-lock toggle of the buttons 2064/1 (the frame checks the chair role).
  virtual void ToggleRoomLock() = 0;
  // The own screen broadcast: starting it (FALSE when it failed; the frame then reports nothing).
  virtual BOOL StartScreenBroadcast() = 0;
  // The chairman's video polling (menu item 33046).
  virtual BOOL IsVideoPolling() = 0;
  virtual void ToggleVideoPolling() = 0;
  // The remote device settings dialog for a member (menu item 33029).
  virtual void OpenRemoteSettings(DWORD userId) = 0;
  // The window that handles the own-row menu's commands (the main frame).
  virtual CWnd* MenuOwner() = 0;
  // A message box that closes itself after the time (the string table's text).
  virtual void ShowTimedMessage(UINT stringId, UINT milliseconds) = 0;
  // The layout chooser, made on the panel's first use; null when none can be made.
  virtual std::unique_ptr<ILayoutChooser> CreateLayoutChooser() = 0;
  // The document-share tree as page 1 of the tab control: a child window of `tabs`, created;
  // null makes the panel's initialisation fail.
  virtual std::unique_ptr<CWnd> CreateDocumentTree(CWnd* tabs) = 0;
};

// Everything the panel reaches, in one place (the pointers are not owned and may be null, except
// `host`, which must outlive the panel).
struct LeftPanelLinks {
  ILeftPanelHost* host = nullptr;
  DispatchPanes panes;   // video wall, layout control, board, page frames, share manager, screen, devices
  LeftPanelAudio audio;
  CLogWriter* log = nullptr;  // the terminal's log (may be null)
};
