// CRoomLayout: the main window's room layout (owned by CMainFrame). It keeps the current and the
// saved LayoutRecord and the layout-master flag, places the left panel and the video wall, runs
// the single-video full screen and the full-screen mode, handles the layout commands and the data
// pane's "全屏" (101) and "恢复" (102), sends the layout while it is layout master, applies the
// layout the master sends, and mirrors the layout into a running recording. UI thread only.
#pragma once
#include <span>

#include "command_requests.h"
#include "data_tab_ctrl.h"  // ILayoutBroadcaster
#include "layout_chooser_target.h"
#include "layout_control_sink.h"
#include "layout_frame.h"
#include "layout_wall.h"
#include "recorder_calls.h"

class CLogWriter;

// Commands of the main window's menu, the wall's context menu and the chooser.
enum RoomLayoutCommand : UINT {
  ID_LAYOUT_SPLIT1 = 33043,  // "单屏显示"
  ID_LAYOUT_SPLIT4 = 32723,
  ID_LAYOUT_SPLIT6 = 32726,
  ID_LAYOUT_SPLIT8 = 33032,
  ID_LAYOUT_SPLIT9 = 32728,
  ID_LAYOUT_SPLIT12 = 32730,
  ID_LAYOUT_SPLIT16 = 32732,
  ID_LAYOUT_FULL_SCREEN_MODE = 32753,  // "全屏模式"
  ID_LAYOUT_DATA_PANE = 33042,         // "数据窗口"
  ID_LAYOUT_CHAIRED_MODE = 32742,
  ID_LAYOUT_DISCUSSION_MODE = 32746,
  ID_DATA_PANE_FULL_SCREEN = 101,      // the data pane's "全屏"
  ID_DATA_PANE_RESTORE = 102,          // the data pane's "恢复"
};

inline constexpr DWORD kNoUser = 0xFFFFFFFF;

// The split a layout command selects; 0 for other commands.
int SplitOfCommand(UINT id);
// The layout codes the wall knows: 1, 4, 6, 8, 9, 10, 12, 16.
bool IsWallSplit(int split);

class CRoomLayout : public ILayoutControl, public ILayoutBroadcaster, public ILayoutChooserTarget {
 public:
  CRoomLayout(IRoomLayoutFrame& frame, IRoomLayoutWall& wall, IRecorderCalls& recorder);

  // ILayoutControl (the server event dispatcher).
  void EnableLayoutMaster() override;
  void DisableLayoutMaster() override;
  void ApplyLayout(std::span<const BYTE> record) override;
  // ILayoutBroadcaster (the data tab strip, the document tree, the screen broadcast).
  int BroadcastLayout() override;

  void RecalcPaneLayout(BOOL noResend);
  void SetSplit(int split);
  void SetMainVideo(DWORD userId);
  void SetVideoFullScreen(DWORD userId, BOOL on);
  void EnterFullScreen();
  void LeaveFullScreen();
  void MirrorLayoutToRecorder(BOOL force);

  // The layout commands (each does nothing unless CanOperate). TRUE when id is one of them.
  BOOL OnCommand(UINT id);
  void OnSplit1();
  void OnSplit(int split) override;  // 1 is OnSplit1
  void OnFullScreenMode() override;
  void OnDataPaneFullScreen();
  void OnDataPaneRestore();
  void OnToggleDataPane();
  // Ctrl+4: shows the data pane (and takes the layout over when it holds data control).
  void OnShowDataPaneKey();
  // The chairman chose chaired (32742) or discussion mode (32746); the frame changes the mode.
  void OnChairChoseChaired();
  void OnChairChoseDiscussion();
  // The own user gave data control back (the left panel).
  void OnDataControlReturned() { DisableLayoutMaster(); }

  BOOL IsLayoutMaster() const { return m_bMaster; }
  BOOL IsFullScreenMode() const { return m_current.fullScreen != 0; }
  BOOL IsVideoFullScreen() const { return m_current.singleVideo != 0; }
  const LayoutRecord& Current() const { return m_current; }
  const LayoutRecord& Saved() const { return m_saved; }
  void SetLog(CLogWriter* log) { m_log = log; }
  // Frame resizes: places the panes without sending.
  void OnFrameSize() { RecalcPaneLayout(TRUE); }

 private:
  void SaveForRestore();
  // Keeps the frame's place, size and maximised state before it first covers the screen.
  void KeepFramePlace();
  void MoveClientOver(const CRect& screenRect);
  void RestoreFrameRect();
  static bool OwnUserHoldsDataControl();
  static bool Chaired();

  IRoomLayoutFrame& m_frame;
  IRoomLayoutWall& m_wall;
  IRecorderCalls& m_recorder;
  LayoutRecord m_current;
  LayoutRecord m_saved;
  BOOL m_bMaster = FALSE;
  CLogWriter* m_log = nullptr;
  // The frame's place before the screen was covered (single video or full-screen mode).
  struct FramePlace {
    BOOL kept = FALSE;
    BOOL maximised = FALSE;
    CRect rect;
  } m_framePlace;
  // What the recorder was told last (only changes are written).
  struct Mirror {
    int split = 0;
    int videoWnd = 0;
    int boardWnd = 0;
    int chatWnd = 0;
  } m_mirror;
};
