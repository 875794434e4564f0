// What the main frame needs of the panes beyond the server event dispatcher's interfaces: the left
// panel's buttons and sliders, the video wall's windows, the room-layout operations, the meeting
// recording and video polling, the settings dialogs with the device starts of start-up, and the
// subtitle dialog. Each pane implements its interface; the frame reaches them only through these.
#pragma once
#include <string>

#include "afx_types.h"

class CWnd;

// The left panel (CDlgLeft) as the frame's menu commands and hot keys use it.
class ILeftPanelControls {
 public:
  virtual ~ILeftPanelControls() = default;
  // The panel's window (null until made); the chat pane goes into ChatParent.
  virtual CWnd* PanelWindow() = 0;
  virtual CWnd* ChatParent() = 0;
  // The local video box (dialog resource 542) given to VIDEO_SMGR_SetLoclaHwnd.
  virtual HWND LocalVideoWindow() = 0;
  // Selects tab 0 ("用户") or 1 ("文档") and its page; FALSE when the tab could not be selected.
  virtual BOOL SelectTab(int tab) = 0;
  // The floor and data-control buttons' handling (request when not held, give back otherwise).
  virtual void OnFloorButton() = 0;
  virtual void OnDataControlButton() = 0;
  virtual void FlipChatVisible() = 0;
  virtual BOOL IsChatVisible() = 0;
  virtual void FlipLocalVideoVisible() = 0;
  virtual BOOL IsLocalVideoVisible() = 0;
  // The speaker (0) or microphone (1) slider moved by delta, clamped to 0..100, applied.
  virtual void StepVolume(int slider, int delta) = 0;
  // The layout chooser (CDlgLayout): shown when hidden or not made, hidden when shown.
  virtual void ToggleLayoutChooser() = 0;
};

// The video wall (CDlgRight) as the frame makes and closes it.
class IVideoWallControls {
 public:
  virtual ~IVideoWallControls() = default;
  virtual CWnd* WallWindow() = 0;
  // Where the data pane's frames go (web browsing, screen broadcast).
  virtual CWnd* DataPaneParent() = 0;
  virtual void SetSplitCount(int count) = 0;
  // Destroys every video window and the collaboration frames.
  virtual void CloseAll() = 0;
};

// The room layout and full-screen operations of the main window.
class ILayoutOperations {
 public:
  virtual ~ILayoutOperations() = default;
  // Places the left panel and the video wall in the frame's client area (send: also the layout
  // record to the room when this terminal is layout master).
  virtual void RecalcPaneLayout(BOOL send) = 0;
  virtual void SetSplit(int count) = 0;
  virtual int GetSplit() = 0;
  virtual void EnterFullScreen() = 0;
  virtual void LeaveFullScreen() = 0;
  virtual BOOL IsFullScreen() = 0;
  // Command 33042 "数据窗口": show or hide the data pane.
  virtual void ToggleDataPane() = 0;
  virtual BOOL IsDataPaneVisible() = 0;
  // Hot key Ctrl+4: show the data pane, or step its tab.
  virtual void ShowOrStepDataPane() = 0;
  virtual void ShowDataPane() = 0;
  virtual void SelectDataTab(int tab) = 0;
  // The data pane's "全屏" (101) and "恢复" (102) buttons.
  virtual void OnPaneButton(UINT id) = 0;
  // Hot keys Ctrl+5 and Ctrl+6 on the whiteboard's shown page.
  virtual void PreviousSubPage() = 0;
  virtual void NextSubPage() = 0;
  virtual void EnableLayoutMaster() = 0;
  virtual void DisableLayoutMaster() = 0;
  virtual int BroadcastLayout() = 0;
  // Screen broadcasting began or ended (the left panel's buttons, the data pane's tab 3).
  virtual void OnScreenBroadcastChanged(BOOL broadcasting) = 0;
};

// Meeting recording and the chairman's video polling.
class IRecordingCommands {
 public:
  virtual ~IRecordingCommands() = default;
  virtual void StopRecord() = 0;
  // Timer 8000: the record file split.
  virtual void SplitRecordFile() = 0;
  // Timer 8002, twice a second while recording: a recorder that failed ends the recording.
  virtual void WatchRecorder() = 0;
  virtual BOOL IsPolling() = 0;
  // Command 33047: start the polling when off, stop it when on.
  virtual void TogglePolling() = 0;
  // Timer 8001.
  virtual void PollNextVideo() = 0;
};

// The audio, video and path settings dialogs and the device starts of start-up.
class ISettingsDialogs {
 public:
  enum Which : int { kVideo = 0, kAudio = 1, kPath = 2 };
  virtual ~ISettingsDialogs() = default;
  // Creates the three dialogs and the remote device settings, hidden.
  virtual void CreateDialogs(CWnd* frame) = 0;
  virtual void Toggle(Which which) = 0;
  virtual BOOL IsVisible(Which which) = 0;
  // CDlgAudioConfig::ApplyAll and CDlgVideoConfig::StartAndReport on the stored settings.
  virtual void ApplyAll() = 0;
  virtual void StartAndReport() = 0;
  virtual BYTE HasAudio() = 0;
  virtual BYTE HasVideo() = 0;
  virtual BYTE VideoDeviceCount() = 0;
  virtual BYTE VideoDeviceIndex() = 0;
  // Destroys, each when it exists: video, audio, path settings, remote device settings.
  virtual void DestroyDialogs() = 0;
};

// The subtitle dialog (CDlgTitleSet) and the own subtitle window (CSubtitleWnd).
class ISubtitleCommands {
 public:
  virtual ~ISubtitleCommands() = default;
  // The subtitle window (resource 560), without a parent window.
  virtual void CreateSubtitleWindow() = 0;
  // The dialog, modal; TRUE with the text on OK.
  virtual BOOL AskSubtitle(std::string& text) = 0;
  virtual void DestroySubtitleWindow() = 0;
  // Command 33045 handled whole (dialog, own window, record to the room); FALSE leaves it to the
  // frame, which then asks AskSubtitle.
  virtual BOOL RunSubtitleCommand() { return FALSE; }
};
