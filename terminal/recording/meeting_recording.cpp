#include "meeting_recording.h"

#include "log_writer.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "paths.h"
#include "terminal_config.h"

namespace {
constexpr BYTE kFloorGranted = 2;
// The reason when the recorder could not make its file and kept no error (the folder cannot be
// made or written).
constexpr const char* kCannotCreateFile = "无法在该文件夹中创建录制文件";
}  // namespace

std::string CMeetingRecording::StoppedNotice(const std::string& reason, const std::string& file) {
  return "录制已停止：" + reason + "\n文件：" + file;
}

std::string CMeetingRecording::NotStartedNotice(const std::string& reason, const std::string& folder) {
  return "录制没有开始：" + reason + "\n文件夹：" + folder;
}

std::string CMeetingRecording::StoppedStatus(const std::string& reason) { return "已停止（" + reason + "）"; }

std::string CMeetingRecording::NotStartedStatus(const std::string& reason) { return "没有开始（" + reason + "）"; }

std::string CMeetingRecording::TakeRecorderError() {
  if (!m_recorder.HasFailed()) return std::string();
  std::string reason = m_recorder.GetErrorMessage();
  m_recorder.ResetError();
  return reason;
}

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
    std::string reason = TakeRecorderError();
    if (reason.empty()) reason = kCannotCreateFile;
    m_recorder.StopRecord();  // releases what the start built
    m_host.KillTimer(kRecordSplitTimer);
    if (m_state.log) m_state.log->Log(1, "start record failed in %s: %s\n", m_folder.c_str(), reason.c_str());
    m_failureStatus = NotStartedStatus(reason);
    ShowState();
    m_host.ShowNotice(NotStartedNotice(reason, m_folder), kRecordFailureNoticeSeconds);
    return;
  }

  g_bRecording.store(TRUE);
  m_failureStatus.clear();
  m_host.SetTimer(kRecordWatchTimer, kRecordWatchPeriodMs);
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
  std::string failure;
  if (IsRecording()) {
    m_host.KillTimer(kRecordSplitTimer);
    m_host.KillTimer(kRecordWatchTimer);
    if (m_state.log) m_state.log->Log(3, "stop record");
    // Nothing may write into the recorder while it closes its file: the flag goes first, then the
    // audio callback and the video taps are switched off (each waits for a call in progress).
    g_bRecording.store(FALSE);
    m_audio.SetRecord(0, nullptr, nullptr);
    m_host.SyncRecording();
    m_recorder.StopRecord();
    // After the stop the recorder's state says whether the file got the whole recording.
    const std::string file = m_recorder.GetRecordFile();
    if (const std::string reason = TakeRecorderError(); !reason.empty()) {
      if (m_state.log) m_state.log->Log(1, "the recording in %s ended with an error: %s\n", file.c_str(), reason.c_str());
      failure = StoppedNotice(reason, file);
      m_failureStatus = StoppedStatus(reason);
    }
  }
  ShowState();
  if (!failure.empty()) m_host.ShowNotice(failure, kRecordStoppedNoticeSeconds);
}

void CMeetingRecording::EndFailedRecording() {
  if (m_state.log) m_state.log->Log(1, "the recorder failed in %s\n", m_folder.c_str());
  // The recorder's error state stays set through its stop, which names it in the notice.
  StopRecord();
}

void CMeetingRecording::OnTimer(UINT id) {
  if ((id != kRecordSplitTimer && id != kRecordWatchTimer) || !IsRecording()) return;
  // A recorder that stopped taking records (a full disk) is reported and the recording ends.
  if (m_recorder.HasFailed()) {
    EndFailedRecording();
    return;
  }
  if (id != kRecordSplitTimer) return;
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
    // Either the file before did not get its end (the recorder names it) or the next one cannot be
    // made: the reason is taken before the recording's own stop, which then has nothing to say.
    const std::string file = m_recorder.GetRecordFile();
    std::string reason = TakeRecorderError();
    if (reason.empty()) reason = kCannotCreateFile;
    if (m_state.log) m_state.log->Log(1, "the next record file failed in %s: %s\n", m_folder.c_str(), reason.c_str());
    m_failureStatus = StoppedStatus(reason);  // the stop shows it
    StopRecord();
    m_host.ShowNotice(StoppedNotice(reason, file.empty() ? m_folder : file), kRecordStoppedNoticeSeconds);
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
  m_host.SetStatusRecording(recording, recording ? std::string() : m_failureStatus);
}
