// The chairman's video polling: opens the members' videos one after the other, one every
// "RollTime" seconds on timer 8001, closing the one it opened before. UI thread only.
#pragma once
#include "left_panel_sink.h"
#include "recording_links.h"
#include "video_wall_sink.h"

class CLogWriter;
class CMemberTable;
struct LoginInfo;
struct TerminalSettings;

inline constexpr UINT kVideoPollTimer = 8001;
inline constexpr WORD kRollTimeDefaultSeconds = 10;
inline constexpr WORD kRollTimeMaxSeconds = 3600;

struct PollingState {
  LoginInfo& login;            // own id and role
  CMemberTable& members;       // candidates and their video states
  TerminalSettings& settings;  // "RollTime"
  CLogWriter* log = nullptr;   // may be null
};

class CVideoPolling {
 public:
  // memberList: repaints a member's row (the left panel's member list); may be null.
  CVideoPolling(PollingState state, IVideoWall& wall, ILeftPanel* memberList, IVideoPollCommands& commands,
                IRecordingHost& timers);
  CVideoPolling(const CVideoPolling&) = delete;
  CVideoPolling& operator=(const CVideoPolling&) = delete;

  // Commands 33047 and 33046: start when off, stop when on (chairman only).
  void TogglePolling();
  // Chairman only: from the first member, one step at once, then one every "RollTime" seconds.
  void StartPolling();
  // Chairman only: no more steps; the video opened last stays open.
  void StopPolling();
  // One step: closes the video polling opened last and opens the next member's that is not shown.
  // After as many looks as there are members without one to open, polling stops.
  void PollNextVideo();
  // WM_TIMER of the main window; takes kVideoPollTimer.
  void OnTimer(UINT id);

  BOOL IsPolling() const { return m_polling; }
  DWORD CurrentMember() const { return m_current; }
  WORD PollIndex() const { return m_index; }

 private:
  bool IsCandidate(const struct MemberInfo& m) const;
  void Advance(int count);
  void CloseCurrent();

  PollingState m_state;
  IVideoWall& m_wall;
  ILeftPanel* m_memberList;
  IVideoPollCommands& m_commands;
  IRecordingHost& m_timers;
  BOOL m_polling = FALSE;
  WORD m_index = 0;     // where the next search starts
  DWORD m_current = 0;  // the member whose video polling opened last
};
