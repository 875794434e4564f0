// The main frame's tests' pane set: recording stand-ins for the panes the frame hosts that are
// built elsewhere: the left panel, the video wall, the room-layout operations, the whiteboard and
// document frames, the document tree and manager, the subtitle window and dialog, the remote
// device settings, the settings dialogs with the device starts, and the recording commands. Each
// call is one line in the trace (CDispatchTrace's list), and so is each of the frame's own close
// steps; the stand-ins keep the state the menu's tick marks read. The left panel and the video
// wall are plain placeholder windows, so the frame's layout and the real chat, web and screen
// panes have somewhere to live.
#pragma once
#include <functional>

#include "dispatch_trace.h"
#include "frame_pane_interfaces.h"
#include "frame_pane_set.h"
#include "main_frame.h"
#include "ui.h"

class CFramePaneStubs : public CDispatchTrace,
                        public IFramePaneSet,
                        public ILeftPanelControls,
                        public IVideoWallControls,
                        public ILayoutOperations,
                        public IRecordingCommands,
                        public ISettingsDialogs,
                        public ISubtitleCommands {
 public:
  explicit CFramePaneStubs(CMainFrame& frame);
  ~CFramePaneStubs() override;

  // IFramePaneSet: the two placeholder windows as children of the frame (placed in its client
  // rectangle left between the bars), every other entry of the table one of the stand-ins.
  BOOL Make(FramePaneTable& panes) override;
  void OnCloseStep(const char* step) override { Add(step); }

  // State the stand-ins keep (tests set them).
  int split = 6;
  BOOL fullScreen = FALSE, dataPane = FALSE, chatVisible = TRUE, localVideo = TRUE, polling = FALSE;
  BOOL visible[3] = {FALSE, FALSE, FALSE};
  BYTE videoDeviceIndex = 0;
  BOOL subtitleAnswer = FALSE;
  std::string subtitleText;
  int volume[2] = {50, 50};

  // ILeftPanelControls
  CWnd* PanelWindow() override { return m_left.m_hWnd ? &m_left : nullptr; }
  CWnd* ChatParent() override { return PanelWindow(); }
  HWND LocalVideoWindow() override { return m_left.m_hWnd; }
  BOOL SelectTab(int tab) override;
  void OnFloorButton() override;
  void OnDataControlButton() override;
  void FlipChatVisible() override;
  BOOL IsChatVisible() override { return chatVisible; }
  void FlipLocalVideoVisible() override;
  BOOL IsLocalVideoVisible() override { return localVideo; }
  void StepVolume(int slider, int delta) override;
  void ToggleLayoutChooser() override;
  // IVideoWallControls
  CWnd* WallWindow() override { return m_wall.m_hWnd ? &m_wall : nullptr; }
  CWnd* DataPaneParent() override { return WallWindow(); }
  void SetSplitCount(int count) override;
  void CloseAll() override;
  // ILayoutOperations (EnableLayoutMaster and DisableLayoutMaster also stand for ILayoutControl)
  void RecalcPaneLayout(BOOL send) override;
  void SetSplit(int count) override;
  int GetSplit() override { return split; }
  void EnterFullScreen() override;
  void LeaveFullScreen() override;
  BOOL IsFullScreen() override { return fullScreen; }
  void ToggleDataPane() override;
  BOOL IsDataPaneVisible() override { return dataPane; }
  void ShowOrStepDataPane() override;
  void ShowDataPane() override;
  void SelectDataTab(int tab) override;
  void OnPaneButton(UINT id) override;
  void PreviousSubPage() override;
  void NextSubPage() override;
  void EnableLayoutMaster() override;
  void DisableLayoutMaster() override;
  int BroadcastLayout() override;
  void OnScreenBroadcastChanged(BOOL broadcasting) override;
  // IRecordingCommands
  void StopRecord() override;
  void SplitRecordFile() override;
  void WatchRecorder() override;
  BOOL IsPolling() override { return polling; }
  void TogglePolling() override;
  void PollNextVideo() override;
  // ISettingsDialogs (HasAudio, HasVideo and VideoDeviceCount also stand for ILocalDevices)
  void CreateDialogs(CWnd* frame) override;
  void Toggle(Which which) override;
  BOOL IsVisible(Which which) override { return visible[which]; }
  void ApplyAll() override;
  void StartAndReport() override;
  BYTE HasAudio() override { return CDispatchTrace::HasAudio(); }
  BYTE HasVideo() override { return CDispatchTrace::HasVideo(); }
  BYTE VideoDeviceCount() override { return CDispatchTrace::VideoDeviceCount(); }
  BYTE VideoDeviceIndex() override { return videoDeviceIndex; }
  void DestroyDialogs() override;
  // ISubtitleCommands
  void CreateSubtitleWindow() override;
  BOOL AskSubtitle(std::string& text) override;
  void DestroySubtitleWindow() override;

 private:
  void Add(std::string line) { calls.push_back(std::move(line)); }
  void DestroyPlaceholders();
  CMainFrame& m_frame;
  CStatic m_left;
  CStatic m_wall;
};

// The pane factory the frame's tests pass: the frame makes its CFramePaneStubs, and `*made` points
// at them from then on (while the frame lives).
FramePaneFactory FramePaneStubs(CFramePaneStubs** made);
