/*
 * Writes the six texts of the main window's status bar. SetMainIndicators makes the panes, loads
 * their formats and then runs the setters on the global state; later changes come through the same
 * setters. A setter fills its format and hands the result to SetPane, which finds the pane by its
 * string id.
 */
#include "main_status_bar.h"

#include <cstdio>

#include "login_info.h"
#include "main_frame_resources.h"
#include "meeting_state.h"
#include "member_table.h"

// The order is shared with m_formats: the setters take their format by a fixed index, such as 3
// for IDS_PANE_NAME, so moving an entry here means changing that index too.
const UINT CMainStatusBar::kIndicators[kPaneCount] = {IDS_PANE_ROOM, IDS_PANE_MEMBERS,   IDS_PANE_MODE,
                                                      IDS_PANE_NAME, IDS_PANE_RECORDING, IDS_PANE_LOCK};

namespace {

// The format with its one argument; a format that is not "%s" or "%d" shape is shown as it is.
std::string Format(const std::string& format, const std::string& text) {
  // The first mark is replaced and the inserted text is not searched again, so a room name that
  // itself contains "%s" appears unchanged.
  const size_t at = format.find("%s");
  if (at == std::string::npos) return format;
  return format.substr(0, at) + text + format.substr(at + 2);
}

std::string Format(const std::string& format, int value) {
  const size_t at = format.find("%d");
  if (at == std::string::npos) return format;
  return format.substr(0, at) + std::to_string(value) + format.substr(at + 2);
}

}  // namespace

BOOL CMainStatusBar::SetMainIndicators() {
  if (!SetIndicators(kIndicators, kPaneCount)) return FALSE;
  // The formats must be loaded before the setters below run: in an empty format no mark is found
  // and the pane would get no text.
  for (int i = 0; i < kPaneCount; ++i) m_formats[i] = LoadStringResource(kIndicators[i]).str();
  SetMeetingMode(g_LoginInfo.meetingMode);
  SetMemberCount(g_MemberTable.GetCount());
  SetRoomName(g_LoginInfo.roomName);
  SetParticipantName(g_LoginInfo.userName);
  SetRecording(g_bRecording.load());
  SetLocked(g_LoginInfo.roomLocked != 0);
  return TRUE;
}

void CMainStatusBar::SetPane(UINT paneId, const std::string& text, BOOL paintNow) {
  const int index = CommandToIndex(paneId);
  if (index < 0) return;
  SetPaneText(index, ("        " + text).c_str(), paintNow);
}

// Every login and logout changes the count: a run of them is painted once, with the next paint,
// not once per member.
void CMainStatusBar::SetMemberCount(int count) { SetPane(IDS_PANE_MEMBERS, Format(m_formats[1], count), FALSE); }

void CMainStatusBar::SetMeetingMode(BYTE mode) {
  // Mode 0 is discussion and 2 is chaired; another value, 1 for instance, shows the text for an
  // unknown mode.
  const UINT name = mode == 0 ? IDS_MODE_DISCUSSION : mode == 2 ? IDS_MODE_CHAIRED : IDS_MODE_UNKNOWN;
  SetPane(IDS_PANE_MODE, Format(m_formats[2], LoadStringResource(name).str()));
}

void CMainStatusBar::SetRoomName(const std::string& name) { SetPane(IDS_PANE_ROOM, Format(m_formats[0], name)); }

void CMainStatusBar::SetParticipantName(const std::string& name) {
  SetPane(IDS_PANE_NAME, Format(m_formats[3], name));
}

void CMainStatusBar::SetRecording(BOOL recording, const std::string& failure) {
  // The failure text counts only while nothing is being recorded; with `recording` set it is
  // ignored.
  const std::string state = recording ? "正在录制" : failure.empty() ? "未开始录制" : failure;
  SetPane(IDS_PANE_RECORDING, Format(m_formats[4], state));
}

void CMainStatusBar::SetLocked(BOOL locked) {
  SetPane(IDS_PANE_LOCK, Format(m_formats[5], std::string(locked ? "已锁定" : "未锁定")));
}

std::string CMainStatusBar::PaneText(UINT paneId) const {
  const int index = CommandToIndex(paneId);
  return index < 0 ? std::string() : GetPaneText(index).str();
}
