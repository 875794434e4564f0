/*
 * Stands in for the main frame's panes with one object that fills nearly every entry of the pane
 * table. A call made through the table lands here and passes Add a text of its name and arguments;
 * some calls also change a plain field such as split or dataPane. Only two real child windows
 * exist, made by Make, and RecalcPaneLayout moves them once both are there. The prefix in each
 * text ("left.", "layout.") tells which role was called, since the object behind them is the same.
 */
#include "pane_stubs.h"

#include <algorithm>
#include <string>

namespace {

// The long long parameter takes int, BOOL, UINT and plain enum values without loss, so a large
// UINT is not printed as a negative number.
std::string N(long long v) { return std::to_string(v); }

}  // namespace

// *made is written when the returned factory runs, not here, so the pointer it refers to must
// still exist then. The caller gets a non-owning pointer, valid as long as the returned pane set
// lives.
FramePaneFactory FramePaneStubs(CFramePaneStubs** made) {
  return [made](CMainFrame& frame) -> std::unique_ptr<IFramePaneSet> {
    auto stubs = std::make_unique<CFramePaneStubs>(frame);
    *made = stubs.get();
    return stubs;
  };
}

CFramePaneStubs::CFramePaneStubs(CMainFrame& frame) : m_frame(frame) {}

CFramePaneStubs::~CFramePaneStubs() { DestroyPlaceholders(); }

// If either window cannot be created, it returns FALSE with the table untouched; a left window
// already made stays until DestroyPlaceholders.
BOOL CFramePaneStubs::Make(FramePaneTable& panes) {
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN | SS_CENTER;
  if (!m_left.Create("左侧面板", style, CRect(0, 0, 10, 10), &m_frame, 142)) return FALSE;
  if (!m_wall.Create("视频墙", style, CRect(0, 0, 10, 10), &m_frame, 151)) return FALSE;
  panes.leftPanel = this;
  panes.leftControls = this;
  panes.videoWall = this;
  panes.wallControls = this;
  panes.layoutControl = this;
  panes.layout = this;
  panes.board = this;
  // Taken from Panes(), as this object does not play the document frame.
  panes.documentFrame = Panes().documentFrame;
  panes.shareTree = this;
  panes.shareManager = this;
  panes.subtitle = this;
  panes.subtitleCommands = this;
  panes.remoteSettings = this;
  panes.devices = this;
  panes.settings = this;
  panes.recording = this;
  return TRUE;
}

// The handle checks let this run after a failed Make, or a second time from the destructor.
void CFramePaneStubs::DestroyPlaceholders() {
  if (m_left.m_hWnd) m_left.DestroyWindow();
  if (m_wall.m_hWnd) m_wall.DestroyWindow();
}

BOOL CFramePaneStubs::SelectTab(int tab) {
  Add("left.SelectTab(" + N(tab) + ")");
  return TRUE;
}
void CFramePaneStubs::OnFloorButton() { Add("left.OnFloorButton()"); }
void CFramePaneStubs::OnDataControlButton() { Add("left.OnDataControlButton()"); }
void CFramePaneStubs::FlipChatVisible() {
  chatVisible = !chatVisible;
  Add("left.FlipChatVisible()");
}
void CFramePaneStubs::FlipLocalVideoVisible() {
  localVideo = !localVideo;
  Add("left.FlipLocalVideoVisible()");
}
void CFramePaneStubs::StepVolume(int slider, int delta) {
  // Slider 0 uses the first volume and any other number the second. The stored value stays within
  // 0 to 100, while the text keeps the raw arguments: 95 stepped by 10 stores 100 but reports 10.
  int& v = volume[slider != 0 ? 1 : 0];
  v = std::clamp(v + delta, 0, 100);
  Add("left.StepVolume(" + N(slider) + "," + N(delta) + ")");
}
void CFramePaneStubs::ToggleLayoutChooser() { Add("left.ToggleLayoutChooser()"); }

void CFramePaneStubs::SetSplitCount(int count) {
  split = count;
  Add("wall.SetSplitCount(" + N(count) + ")");
}
void CFramePaneStubs::CloseAll() { Add("wall.CloseAll()"); }

void CFramePaneStubs::RecalcPaneLayout(BOOL send) {
  Add("layout.RecalcPaneLayout(" + N(send) + ")");
  // The call is already reported by now, so it counts even without windows to move.
  if (!m_left.m_hWnd || !m_wall.m_hWnd) return;
  const CRect area = m_frame.PaneArea();
  // A third of the area, at most 240: a width of 600 gives 200, 900 gives 240. The wall starts
  // where the left pane ends.
  const int leftWidth = std::min(240, area.Width() / 3);
  m_left.MoveWindow(CRect(area.left, area.top, area.left + leftWidth, area.bottom));
  m_wall.MoveWindow(CRect(area.left + leftWidth, area.top, area.right, area.bottom));
}
void CFramePaneStubs::SetSplit(int count) {
  split = count;
  Add("layout.SetSplit(" + N(count) + ")");
}
void CFramePaneStubs::EnterFullScreen() {
  fullScreen = TRUE;
  Add("layout.EnterFullScreen()");
}
void CFramePaneStubs::LeaveFullScreen() {
  fullScreen = FALSE;
  Add("layout.LeaveFullScreen()");
}
void CFramePaneStubs::ToggleDataPane() {
  dataPane = !dataPane;
  Add("layout.ToggleDataPane()");
}
void CFramePaneStubs::ShowOrStepDataPane() {
  // Sets the flag where ToggleDataPane flips it, so repeated calls leave the pane shown.
  dataPane = TRUE;
  Add("layout.ShowOrStepDataPane()");
}
void CFramePaneStubs::ShowDataPane() {
  dataPane = TRUE;
  Add("layout.ShowDataPane()");
}
void CFramePaneStubs::SelectDataTab(int tab) { Add("layout.SelectDataTab(" + N(tab) + ")"); }
void CFramePaneStubs::OnPaneButton(UINT id) { Add("layout.OnPaneButton(" + N(id) + ")"); }
void CFramePaneStubs::PreviousSubPage() { Add("board.PreviousSubPage()"); }
void CFramePaneStubs::NextSubPage() { Add("board.NextSubPage()"); }
void CFramePaneStubs::EnableLayoutMaster() { Add("layout.EnableLayoutMaster()"); }
void CFramePaneStubs::DisableLayoutMaster() { Add("layout.DisableLayoutMaster()"); }
int CFramePaneStubs::BroadcastLayout() {
  Add("layout.BroadcastLayout()");
  return 0;
}
void CFramePaneStubs::OnScreenBroadcastChanged(BOOL broadcasting) {
  Add("layout.OnScreenBroadcastChanged(" + N(broadcasting) + ")");
}

void CFramePaneStubs::StopRecord() { Add("recording.StopRecord()"); }
void CFramePaneStubs::SplitRecordFile() { Add("recording.SplitRecordFile()"); }
void CFramePaneStubs::WatchRecorder() { Add("recording.WatchRecorder()"); }
void CFramePaneStubs::TogglePolling() {
  polling = !polling;
  Add("recording.TogglePolling()");
}
void CFramePaneStubs::PollNextVideo() { Add("recording.PollNextVideo()"); }

void CFramePaneStubs::CreateDialogs(CWnd*) { Add("settings.CreateDialogs()"); }
void CFramePaneStubs::Toggle(Which which) {
  visible[which] = !visible[which];
  Add("settings.Toggle(" + N(which) + ")");
}
void CFramePaneStubs::ApplyAll() { Add("settings.ApplyAll()"); }
void CFramePaneStubs::StartAndReport() { Add("settings.StartAndReport()"); }
void CFramePaneStubs::DestroyDialogs() { Add("settings.DestroyDialogs()"); }

void CFramePaneStubs::CreateSubtitleWindow() { Add("subtitle.CreateSubtitleWindow()"); }
BOOL CFramePaneStubs::AskSubtitle(std::string& text) {
  Add("subtitle.AskSubtitle()");
  // On a refusal the caller's text stays as it was.
  if (subtitleAnswer) text = subtitleText;
  return subtitleAnswer;
}
void CFramePaneStubs::DestroySubtitleWindow() { Add("subtitle.DestroySubtitleWindow()"); }
