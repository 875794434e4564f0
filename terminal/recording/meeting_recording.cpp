#include "meeting_recording.h"

#include "log_writer.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "paths.h"
#include "terminal_config.h"

namespace {
constexpr BYTE kFloorGranted = 2;
}  // namespace

CMeetingRecording::CMeetingRecording(RecordingState state, IRecorderLibrary& recorder, IAudioRecordSwitch& audio,
                                     IRecordingHost& host)
    : m_state(state), m_recorder(recorder), m_audio(audio), m_host(host) {}

CMeetingRecording::~CMeetingRecording() {
  if (IsRecording()) StopRecord();
}

BOOL CMeetingRecording::IsRecording() const { return g_bRecording.load(); }

std::string CMeetingRecording::RecordFolderFor(const std::string& base, const std::string& roomName,
                                               DWORD conferenceId) {
  std::string name = SafeFileName(roomName);
  // A name of nothing but replaced characters says nothing about the room: the id does.
  if (name.find_first_not_of('_') == std::string::npos) name = std::to_string(conferenceId);
  std::string folder = base;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

void CMeetingRecording::StartRecord(BOOL newFolder) {
  if (IsRecording()) {
    if (m_state.log) m_state.log->Log(1, "start record ignored: a recording runs in %s\n", m_folder.c_str());
    return;
  }
  if (newFolder || m_folder.empty()) {
    m_folder = RecordFolderFor(m_state.settings.MeetRecordPath, m_state.login.roomName, m_state.login.conferenceId);
    // A folder that cannot be made makes the recorder fail to open its file, which is reported.
    if (!CreateFolderTree(m_folder.c_str()) && m_state.log)
      m_state.log->Log(1, "cannot create the record folder %s\n", m_folder.c_str());
  }
  m_host.SetTimer(kRecordSplitTimer, kRecordSplitPeriodMs);
  m_startTick = m_state.clock.NowMs();
  m_replayHistory = true;

  if (!m_recorder.StartRecord(m_state.login.roomName, m_folder)) {
    const std::string error = m_recorder.GetErrorMessage();
    m_recorder.StopRecord();  // releases what the start built
    m_host.KillTimer(kRecordSplitTimer);
    if (m_state.log) m_state.log->Log(1, "start record failed in %s: %s\n", m_folder.c_str(), error.c_str());
    m_host.ShowNotice(error.empty() ? "录制失败" : error, kRecordFailureNoticeSeconds);
    ShowState();
    return;
  }

  g_bRecording.store(TRUE);
  m_audio.SetRecord(1, &CMeetingRecording::OnAudioRecord, this);
  FillNewFile();
  ShowState();
}

void CMeetingRecording::FillNewFile() {
  m_host.SyncRecording();
  m_host.MirrorLayoutToRecorder(TRUE);
  const int count = m_state.members.GetCount();
  for (int i = 0; i < count; ++i) {
    MemberInfo m;
    if (m_state.members.GetAt(i, &m) && m.floorState == kFloorGranted)
      m_recorder.AddAudio(static_cast<int>(m.userId));
  }
  if (m_replayHistory && IsRecording()) {
    m_host.ReplayBoardHistory();
    m_replayHistory = false;
  }
}

void CMeetingRecording::StopRecord() {
  if (IsRecording()) {
    m_host.KillTimer(kRecordSplitTimer);
    if (m_state.log) m_state.log->Log(3, "stop record");
    // Nothing may write into the recorder while it closes its file: the flag goes first, then the
    // audio callback and the video taps are switched off (each waits for a call in progress).
    g_bRecording.store(FALSE);
    m_audio.SetRecord(0, nullptr, nullptr);
    m_host.SyncRecording();
    m_recorder.StopRecord();
  }
  ShowState();
}

void CMeetingRecording::OnTimer(UINT id) {
  if (id != kRecordSplitTimer || !IsRecording()) return;
  // A recorder that stopped taking records (a full disk) is reported and the recording ends.
  if (m_recorder.HasFailed()) {
    const std::string error = m_recorder.GetErrorMessage();
    if (m_state.log) m_state.log->Log(1, "the recorder failed in %s: %s\n", m_folder.c_str(), error.c_str());
    StopRecord();
    m_host.ShowNotice(error, kRecordFailureNoticeSeconds);
    return;
  }
  const DWORD minutes = m_state.settings.MeetRecFileLen;
  if (minutes == 0) return;
  const DWORD elapsed = m_state.clock.NowMs() - m_startTick;  // unsigned: right across the wrap
  if (elapsed < minutes * 60000u) return;
  SplitRecordFile();
}

void CMeetingRecording::SplitRecordFile() {
  // The recording goes on into the next file of the same folder: the flag, the audio callback and
  // the video taps stay on, and the recorder closes one file and opens the next under its own lock,
  // so that audio and video of the moment land in one of the two files.
  m_host.KillTimer(kRecordSplitTimer);
  m_host.SetTimer(kRecordSplitTimer, kRecordSplitPeriodMs);
  m_startTick = m_state.clock.NowMs();
  m_replayHistory = true;
  if (!m_recorder.StartRecord(m_state.login.roomName, m_folder)) {
    const std::string error = m_recorder.GetErrorMessage();
    if (m_state.log) m_state.log->Log(1, "the next record file failed in %s: %s\n", m_folder.c_str(), error.c_str());
    StopRecord();
    m_host.ShowNotice(error.empty() ? "录制失败" : error, kRecordFailureNoticeSeconds);
    return;
  }
  FillNewFile();
  ShowState();
}

void CMeetingRecording::OnAudioRecord(void* user, uint32_t senderId, uint32_t sequence, const unsigned char* payload,
                                      int length) {
  auto* self = static_cast<CMeetingRecording*>(user);
  if (!self || !g_bRecording.load()) return;
  self->m_recorder.WriteAudioData(payload, length, static_cast<int>(senderId), sequence);
}

void CMeetingRecording::ShowState() {
  const BOOL recording = IsRecording();
  m_host.SetRecordButtons(recording);
  m_host.SetStatusRecording(recording);
}
