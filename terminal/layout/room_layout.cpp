/*
 * Keeps the room's layout in one record, m_current, and brings the window frame, the video wall,
 * the recorder and the other terminals in line with it. Changes come from the user's commands,
 * which ask CanOperate first, or from another terminal's record through ApplyLayout. Most end in
 * RecalcPaneLayout, which mirrors the layout to the recorder, sends it while this terminal is
 * layout master, and then places the left panel and the wall. The wall has to be changed before
 * that call, because the record sent reads its tab and main user back from the wall. m_saved keeps
 * the layout for the data pane's restore, and m_framePlace the window's place before it covered
 * the screen.
 */
#include "room_layout.h"

#include "log_writer.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "operate_rules.h"
#include "ui.h"

namespace {

constexpr int kLeftPanelWidth = 202;

class CNoRecorderCalls final : public IRecorderCalls {
 public:
  void AddVideo(DWORD) override {}
  void DelVideo(DWORD) override {}
  void MainVideo(DWORD) override {}
  void FullVideo(DWORD, int) override {}
  void WriteVideoData(const BYTE*, DWORD, DWORD) override {}
  void SplitVideoWnd(int) override {}
  void ShowVideoWnd(int) override {}
  void ShowBoardWnd(int) override {}
  void ShowChatWnd(int) override {}
};

}  // namespace

IRecorderCalls& NoRecorderCalls() {
  static CNoRecorderCalls none;
  return none;
}

int SplitOfCommand(UINT id) {
  switch (id) {
    case ID_LAYOUT_SPLIT1: return 1;
    case ID_LAYOUT_SPLIT4: return 4;
    case ID_LAYOUT_SPLIT6: return 6;
    case ID_LAYOUT_SPLIT8: return 8;
    case ID_LAYOUT_SPLIT9: return 9;
    case ID_LAYOUT_SPLIT12: return 12;
    case ID_LAYOUT_SPLIT16: return 16;
    default: return 0;
  }
}

// The splits a received record may carry. 10 is among them although SplitOfCommand has no command
// for it.
bool IsWallSplit(int split) {
  switch (split) {
    case 1: case 4: case 6: case 8: case 9: case 10: case 12: case 16: return true;
    default: return false;
  }
}

CRoomLayout::CRoomLayout(IRoomLayoutFrame& frame, IRoomLayoutWall& wall, IRecorderCalls& recorder)
    : m_frame(frame), m_wall(wall), m_recorder(recorder) {
  m_current.splitCount = 6;
  m_current.mainVideoUserId = kNoUser;
  // A restore before anything was saved thus finds split 6.
  m_saved = m_current;
}

bool CRoomLayout::Chaired() { return g_LoginInfo.meetingMode == 2; }

bool CRoomLayout::OwnUserHoldsDataControl() {
  DWORD holder = 0;
  return g_MemberTable.FindDataControlHolder(&holder) && holder == g_LoginInfo.ownUserId;
}

// Sends at once, so the others get this terminal's layout without waiting for its next change.
void CRoomLayout::EnableLayoutMaster() {
  m_bMaster = TRUE;
  BroadcastLayout();
}

void CRoomLayout::DisableLayoutMaster() { m_bMaster = FALSE; }

// Refreshes the tab and main user in m_current from the wall, then sends the record. Returns 0
// when this terminal is not master and 1 otherwise, whatever SendLayout answered.
int CRoomLayout::BroadcastLayout() {
  if (!m_bMaster) return 0;
  m_current.dataTabIndex = static_cast<BYTE>(m_wall.GetDataTab());
  m_current.mainVideoUserId = m_current.singleVideo ? m_wall.GetMaximisedUserId() : m_wall.GetFirstUserId();
  m_frame.SendLayout(m_current);
  return 1;
}

// noResend holds back only the broadcast; the recorder and the panes are still updated.
void CRoomLayout::RecalcPaneLayout(BOOL noResend) {
  const CRect r = m_frame.GetLeftOverRect();
  if (g_bRecording) MirrorLayoutToRecorder(FALSE);
  if (m_bMaster && !noResend) BroadcastLayout();
  // SetVideoFullScreen has already hidden the left panel, so the wall takes the whole rectangle.
  if (m_current.singleVideo) {
    m_frame.PlaceWall(r);
    return;
  }
  const BOOL leftVisible = m_current.wideWall == 0 && m_current.fullScreen == 0;
  m_frame.PlaceLeftPanel(leftVisible, CRect(0, r.top, kLeftPanelWidth, r.bottom));
  // With a rectangle from 0 to 1024 the panel takes 0 to 202 and the wall 202 to 1024; with the
  // panel hidden the wall starts at 0.
  m_frame.PlaceWall(CRect(r.left + (leftVisible ? kLeftPanelWidth : 0), r.top, r.right, r.bottom));
}

// Ignored unless the meeting is chaired and the size is exact. The record is first cleaned field
// by field, then compared with m_current to find the steps needed, and only then stored.
void CRoomLayout::ApplyLayout(std::span<const BYTE> record) {
  if (record.size() != LayoutRecord::kSize || !Chaired()) return;
  LayoutRecord in = LayoutRecord::Read(record.data());
  // The record comes from another terminal: fields the wall cannot show are left as they are.
  in.dataPaneShown = in.dataPaneShown ? 1 : 0;
  // m_current holds 0 or 1 here, so a raw 5 would look like a change from 1 in the comparisons
  // below.
  in.singleVideo = in.singleVideo ? 1 : 0;
  in.fullScreen = in.fullScreen ? 1 : 0;
  m_wall.ShowDataPane(in.dataPaneShown ? SW_SHOW : SW_HIDE);
  const int tab = m_wall.GetDataTab();
  if (in.dataTabIndex > 3) {
    if (m_log) m_log->Log(1, "layout: data tab %u ignored\n", in.dataTabIndex);
    in.dataTabIndex = static_cast<BYTE>(tab);
  } else if (in.dataTabIndex != tab) {
    m_wall.SelectDataTab(in.dataTabIndex);
  }
  if (!IsWallSplit(in.splitCount)) {
    if (m_log) m_log->Log(1, "layout: split %u ignored\n", in.splitCount);
    in.splitCount = m_current.splitCount;
  }
  if (in.singleVideo && !m_wall.HasVideo(in.mainVideoUserId)) {
    if (m_log) m_log->Log(1, "layout: full-screen user %u is not on the wall\n", in.mainVideoUserId);
    in.singleVideo = m_current.singleVideo;
    if (in.singleVideo) in.mainVideoUserId = m_current.mainVideoUserId;
  }
  // Full screen is left before a single video starts. Otherwise a record with singleVideo 1 and
  // fullScreen 0 would maximise the video and then, at the fullScreen comparison, call
  // LeaveFullScreen, which ends the single video again.
  if (m_current.fullScreen && (in.fullScreen || in.singleVideo)) LeaveFullScreen();
  if (in.singleVideo != m_current.singleVideo) SetVideoFullScreen(in.mainVideoUserId, in.singleVideo);
  if (in.fullScreen != m_current.fullScreen) {
    if (in.fullScreen) EnterFullScreen();
    else LeaveFullScreen();
  }
  if (in.splitCount != m_current.splitCount || in.dataPaneShown != m_current.dataPaneShown)
    m_wall.SetSplit(in.splitCount);
  m_wall.SetMainVideo(in.mainVideoUserId);
  // Stored last, since the comparisons above need the old values and the steps themselves write to
  // m_current.
  m_current = in;
  m_saved = in;
  RecalcPaneLayout(FALSE);
}

// Ends a single video and clears wideWall, so the left panel returns unless full screen is on. The
// wall is told only of a different count, but the panes are always recalculated.
void CRoomLayout::SetSplit(int split) {
  if (m_current.singleVideo) SetVideoFullScreen(m_wall.GetMaximisedUserId(), FALSE);
  m_current.wideWall = 0;
  if (split != m_current.splitCount) {
    m_current.splitCount = static_cast<BYTE>(split);
    m_wall.SetSplit(split);
  }
  RecalcPaneLayout(FALSE);
}

void CRoomLayout::SetMainVideo(DWORD userId) {
  if (m_current.singleVideo) SetVideoFullScreen(m_wall.GetMaximisedUserId(), FALSE);
  m_current.mainVideoUserId = userId;
  m_wall.SetMainVideo(userId);
  RecalcPaneLayout(FALSE);
}

// Moves the frame so that its left-over client area, not its border, covers the target. With a
// window at 100,100 to 900,700, a client area at 108,150 to 892,680 and a target of 0,0 to
// 1920,1080, the frame goes to -8,-50 to 1928,1100.
void CRoomLayout::MoveClientOver(const CRect& target) {
  const CRect window = m_frame.GetFrameWindowRect();
  const CRect client = m_frame.GetLeftOverScreenRect();
  m_frame.MoveFrame(CRect(target.left + (window.left - client.left), target.top + (window.top - client.top),
                          target.right + (window.right - client.right),
                          target.bottom + (window.bottom - client.bottom)));
}

// Must run before singleVideo or fullScreen is set and before the frame moves; once the screen is
// covered, the earlier place is kept.
void CRoomLayout::KeepFramePlace() {
  if (m_current.singleVideo || m_current.fullScreen) return;  // the screen is covered already
  m_framePlace.kept = TRUE;
  m_framePlace.maximised = m_frame.IsFrameMaximised();
  m_framePlace.rect = m_frame.GetFrameWindowRect();
}

// The frame goes back where it was before it covered the screen: a maximised frame to its
// maximised rectangle (of the work area as it is now), any other to its earlier place and size.
// Without a kept place, the maximised rectangle, else the whole screen.
void CRoomLayout::RestoreFrameRect() {
  const FramePlace place = m_framePlace;
  // A kept place serves one restore; the next covering of the screen records its own.
  m_framePlace = FramePlace{};
  CRect r;
  if (place.kept && !place.maximised) {
    r = place.rect;
  } else if (!m_frame.GetMaximisedRect(&r)) {
    // Reached with a kept place only if the frame was maximised and gives no maximised rectangle.
    if (place.kept) {
      r = place.rect;
    } else {
      const ScreenGeometry s = m_frame.GetScreens();
      r = CRect(0, 0, s.primaryWidth, s.primaryHeight);
    }
  }
  m_frame.MoveFrame(r);
}

void CRoomLayout::SetVideoFullScreen(DWORD userId, BOOL on) {
  if (on) {
    KeepFramePlace();
    m_current.singleVideo = 1;
    m_current.mainVideoUserId = userId;
    if (m_wall.IsDataPaneVisible()) {
      // Stays 1 while the pane is hidden, so that leaving the single video shows the pane again.
      m_current.dataPaneShown = 1;
      m_wall.ShowDataPane(SW_HIDE);
    }
    const CRect r = m_frame.GetLeftOverRect();
    m_frame.PlaceLeftPanel(FALSE, CRect(0, r.top, kLeftPanelWidth, r.bottom));
    const ScreenGeometry s = m_frame.GetScreens();
    MoveClientOver(CRect(0, 0, s.primaryWidth, s.primaryHeight));
  } else {
    // With full-screen mode still on, the frame stays over the screen and LeaveFullScreen restores
    // it later.
    if (!m_current.fullScreen) RestoreFrameRect();
    if (m_current.dataPaneShown) m_wall.ShowDataPane(SW_SHOW);
    m_current.singleVideo = 0;
  }
  // Comes before the recalculation, because a master's broadcast asks the wall for the maximised
  // user.
  m_wall.MaximiseVideo(userId, on);
  RecalcPaneLayout(FALSE);
}

void CRoomLayout::EnterFullScreen() {
  if (m_current.singleVideo) return;
  KeepFramePlace();
  m_current.fullScreen = 1;
  const ScreenGeometry s = m_frame.GetScreens();
  // Spans all monitors at the primary one's height: two of 1920 by 1080 give 3840 by 1080. A
  // single video covers the primary screen only.
  MoveClientOver(CRect(0, 0, s.virtualWidth, s.primaryHeight));
  RecalcPaneLayout(FALSE);
}

void CRoomLayout::LeaveFullScreen() {
  // Ended while fullScreen is still 1, so the frame is moved back once, by the block below.
  if (m_current.singleVideo) SetVideoFullScreen(m_wall.GetMaximisedUserId(), FALSE);
  if (m_current.fullScreen) {
    m_current.fullScreen = 0;
    RestoreFrameRect();
    m_wall.SetSplit(m_current.splitCount);
    m_wall.Relayout();
  }
  RecalcPaneLayout(FALSE);
}

// Writes only what differs from m_mirror, the values last written, unless force is set. The chat
// window is shown except during a single video.
void CRoomLayout::MirrorLayoutToRecorder(BOOL force) {
  if (!g_bRecording) return;
  if (m_current.splitCount != m_mirror.split || force) {
    m_recorder.SplitVideoWnd(m_current.splitCount);
    m_mirror.split = m_current.splitCount;
  }
  if (m_mirror.videoWnd != 1 || force) {
    m_mirror.videoWnd = 1;
    m_recorder.ShowVideoWnd(1);
  }
  const int board = m_current.dataPaneShown ? 1 : 0;
  if (board != m_mirror.boardWnd || force) {
    m_mirror.boardWnd = board;
    m_recorder.ShowBoardWnd(board);
  }
  const int chat = m_current.singleVideo ? 0 : 1;
  if (chat != m_mirror.chatWnd || force) {
    m_mirror.chatWnd = chat;
    m_recorder.ShowChatWnd(chat);
  }
}

void CRoomLayout::SaveForRestore() { m_saved = m_current; }

// TRUE means the id belongs to the layout, even if CanOperate then refused the command.
BOOL CRoomLayout::OnCommand(UINT id) {
  switch (id) {
    case ID_LAYOUT_SPLIT1: OnSplit1(); return TRUE;
    case ID_LAYOUT_SPLIT4: case ID_LAYOUT_SPLIT6: case ID_LAYOUT_SPLIT8: case ID_LAYOUT_SPLIT9:
    case ID_LAYOUT_SPLIT12: case ID_LAYOUT_SPLIT16: OnSplit(SplitOfCommand(id)); return TRUE;
    case ID_LAYOUT_FULL_SCREEN_MODE: OnFullScreenMode(); return TRUE;
    case ID_DATA_PANE_FULL_SCREEN: OnDataPaneFullScreen(); return TRUE;
    case ID_DATA_PANE_RESTORE: OnDataPaneRestore(); return TRUE;
    case ID_LAYOUT_DATA_PANE: OnToggleDataPane(); return TRUE;
    default: return FALSE;
  }
}

void CRoomLayout::OnSplit1() {
  if (!CanOperate()) return;
  DWORD userId = 0;
  // The user for split 1 is chosen before the wall changes its split; on an empty wall the split
  // is still set.
  if (m_wall.GetFocusedOrFirstUserId(&userId)) m_wall.SetSingleUser(userId);
  SetSplit(1);
}

void CRoomLayout::OnSplit(int split) {
  if (split == 1) {
    OnSplit1();
    return;
  }
  if (!CanOperate()) return;
  SetSplit(split);
}

void CRoomLayout::OnFullScreenMode() {
  if (!CanOperate()) return;
  SaveForRestore();
  EnterFullScreen();
}

void CRoomLayout::OnDataPaneFullScreen() {
  if (!CanOperate()) return;
  // Saved before SetSplit(1) overwrites the count: from split 6, m_saved keeps 6 while m_current
  // goes to 1.
  SaveForRestore();
  SetSplit(1);
  EnterFullScreen();
}

void CRoomLayout::OnDataPaneRestore() {
  if (!CanOperate()) return;
  m_current.wideWall = m_saved.wideWall;
  // Put back before LeaveFullScreen, which hands this count to the wall.
  m_current.splitCount = m_saved.splitCount;
  if (m_current.fullScreen) LeaveFullScreen();
  else RecalcPaneLayout(FALSE);
}

void CRoomLayout::OnToggleDataPane() {
  if (!CanOperate()) return;
  // Goes by the window itself, as dataPaneShown can be 1 while a single video hides the pane.
  const BOOL visible = m_wall.IsDataPaneVisible();
  m_wall.ShowDataPane(visible ? SW_HIDE : SW_SHOW);
  m_current.dataPaneShown = visible ? 0 : 1;
  m_wall.RepaintAndRelayout();
  if (Chaired() && OwnUserHoldsDataControl()) EnableLayoutMaster();
}

// Shows the pane but never hides it. If it is already visible nothing is repainted, yet the holder
// of data control in a chaired meeting still sends the layout.
void CRoomLayout::OnShowDataPaneKey() {
  if (!m_wall.IsDataPaneVisible()) {
    m_wall.ShowDataPane(SW_SHOW);
    m_current.dataPaneShown = 1;
    m_wall.RepaintAndRelayout();
  }
  if (Chaired() && OwnUserHoldsDataControl()) EnableLayoutMaster();
}

// Takes the master role when nobody holds data control or the own user does; with another holder,
// nothing changes here.
void CRoomLayout::OnChairChoseChaired() {
  DWORD holder = 0;
  if (!g_MemberTable.FindDataControlHolder(&holder) || holder == g_LoginInfo.ownUserId) EnableLayoutMaster();
}

void CRoomLayout::OnChairChoseDiscussion() { DisableLayoutMaster(); }
