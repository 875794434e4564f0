#include "video_polling.h"

#include "log_writer.h"
#include "login_info.h"
#include "member_table.h"
#include "terminal_config.h"

namespace {
constexpr BYTE kChairman = 1;
constexpr BYTE kVideoNotShown = 0;
constexpr BYTE kVideoRequested = 1;
}  // namespace

CVideoPolling::CVideoPolling(PollingState state, IVideoWall& wall, ILeftPanel* memberList,
                             IVideoPollCommands& commands, IRecordingHost& timers)
    : m_state(state), m_wall(wall), m_memberList(memberList), m_commands(commands), m_timers(timers) {}

void CVideoPolling::TogglePolling() {
  if (m_polling)
    StopPolling();
  else
    StartPolling();
}

void CVideoPolling::StartPolling() {
  if (m_state.login.ownRole != kChairman) return;
  m_index = 0;
  m_current = 0;
  m_polling = TRUE;
  PollNextVideo();
  if (!m_polling) return;  // nobody to poll: the step stopped it
  WORD& seconds = m_state.settings.RollTime;
  // A period of 0 would be a timer without period; an hour is the longest the settings offer.
  if (seconds < 1 || seconds > kRollTimeMaxSeconds) {
    if (m_state.log) m_state.log->Log(1, "RollTime %u is out of 1..%u: %u taken\n", seconds, kRollTimeMaxSeconds,
                                      kRollTimeDefaultSeconds);
    seconds = kRollTimeDefaultSeconds;
  }
  m_timers.SetTimer(kVideoPollTimer, seconds * 1000u);
}

void CVideoPolling::StopPolling() {
  if (m_state.login.ownRole != kChairman) return;
  m_polling = FALSE;
  m_timers.KillTimer(kVideoPollTimer);
}

void CVideoPolling::OnTimer(UINT id) {
  if (id == kVideoPollTimer && m_polling) PollNextVideo();
}

bool CVideoPolling::IsCandidate(const MemberInfo& m) const {
  return m.hasVideo != 0 && m.videoBroadcast == 0 && m.videoState == kVideoNotShown &&
         m.userId != m_state.login.ownUserId;
}

void CVideoPolling::Advance(int count) {
  ++m_index;
  if (m_index >= count) m_index = 0;
}

void CVideoPolling::CloseCurrent() {
  const DWORD id = m_current;
  m_wall.RemoveVideo(id);
  m_commands.CloseVideo(id);
  m_state.members.SetVideoState(id, kVideoNotShown);
  if (m_memberList) m_memberList->RefreshMember(id);
  m_current = 0;  // closed: a failed open below must not close it again
}

void CVideoPolling::PollNextVideo() {
  const int count = m_state.members.GetCount();
  // Members left since the last step: the index starts over instead of running past the table.
  if (m_index >= count) m_index = 0;
  // Each member is looked at once at most.
  for (int looked = 0; looked < count; ++looked) {
    MemberInfo m;
    if (m_state.members.GetAt(m_index, &m) && IsCandidate(m)) {
      if (m.userId == m_current) return;  // the next tick tries again from here
      if (m_polling && m_current != 0) CloseCurrent();
      if (m_wall.AddVideo(m.name, m.userId)) {
        m_commands.OpenVideo(m.userId);
        m_state.members.SetVideoState(m.userId, kVideoRequested);
        if (m_memberList) m_memberList->RefreshMember(m.userId);
        Advance(count);
        m_current = m.userId;
        return;
      }
      if (m_state.log) m_state.log->Log(1, "polling skips %u: no video window\n", m.userId);
    }
    Advance(count);
  }
  StopPolling();
}
