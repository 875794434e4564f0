// CMainStatusBar: the main window's skinned status bar with six panes (room name, member count,
// meeting mode, participant name, recording, lock), each a format from the string table filled
// by its setter and shown after eight blanks. It is the dispatcher's status bar (IStatusBar).
#pragma once
#include <string>

#include "skin_bars.h"
#include "status_bar_sink.h"

class CMainStatusBar : public CDBStatusBar, public IStatusBar {
 public:
  static constexpr int kPaneCount = 6;
  // The panes' string ids, in order.
  static const UINT kIndicators[kPaneCount];

  // Sets the six indicators, loads their formats and fills every pane from g_LoginInfo,
  // g_MemberTable and g_bRecording.
  BOOL SetMainIndicators();

  void SetMemberCount(int count) override;
  void SetMeetingMode(BYTE mode) override;
  void SetRoomLocked(BOOL locked) override { SetLocked(locked); }
  void SetRoomName(const std::string& name);
  void SetParticipantName(const std::string& name);
  // "正在录制" or "未开始录制"; `failure` (when not recording) in place of the latter: why the
  // last recording stopped or did not start.
  void SetRecording(BOOL recording, const std::string& failure = std::string());
  void SetLocked(BOOL locked);

  // The text of the pane with this string id (tests).
  std::string PaneText(UINT paneId) const;

 private:
  // paintNow: the bar is painted before the call returns; otherwise with the next paint.
  void SetPane(UINT paneId, const std::string& text, BOOL paintNow = TRUE);
  std::string m_formats[kPaneCount];
};
