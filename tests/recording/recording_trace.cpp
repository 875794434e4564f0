/*
 * Formats calls from recording and polling as text lines, and answers them from public fields that
 * a test sets beforehand. Nearly every method ends in Add, which appends under m_callsLock; audio
 * payloads only raise counters. m_recorderRunning links the recorder methods: StartRecord sets it
 * from startResult, StopRecord uses it to choose what happens to the error state, and
 * WriteAudioData counts writes that arrive while it is false. The audio switch has a lock of its
 * own, separate from the one for the list.
 */
#include "recording_trace.h"

#include <sys/stat.h>

void CRecordingTrace::Add(std::string line, bool withFlag) {
  // The flag is sampled before the lock is taken, so waiting for another thread's line does not
  // delay the reading.
  if (withFlag) line += g_bRecording.load() ? " flag=1" : " flag=0";
  std::lock_guard<std::mutex> l(m_callsLock);
  m_calls.push_back(std::move(line));
}

int CRecordingTrace::StartRecord(const std::string& meetingName, const std::string& folder) {
  struct stat st {};
  folderAtStart = folder;
  // Checked at the moment of the call, so a test can tell whether the caller created the folder
  // first. A plain file of that name counts as no folder.
  folderExistedAtStart = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  Add("MTR_StartRecord(" + meetingName + ")", true);
  m_recorderRunning = startResult != 0;
  // Only a refused start can set the error here; a successful one leaves an earlier failure in
  // place.
  if (!startResult && failsAtStart) failed = true;
  return startResult;
}

void CRecordingTrace::StopRecord() {
  Add("MTR_StopRecord", true);
  // As the recorder: a stop that flushed a recording leaves the state of its file error; a stop
  // with nothing running clears the state.
  if (m_recorderRunning) failed = failed || failsAtStop;
  else failed = false;
  // Cleared last because the branch above needs the old value. A second stop in a row therefore
  // finds nothing running and clears the error.
  m_recorderRunning = false;
}

void CRecordingTrace::ResetError() {
  Add("MTR_ResetError");
  failed = false;
}

int CRecordingTrace::WriteAudioData(const unsigned char*, int, int, uint32_t) {
  // No line is added, so packets from an audio thread cannot land between the calls a test
  // compares.
  if (!m_recorderRunning) ++writesWhileStopped;
  ++audioWrites;
  return 1;
}

int CRecordingTrace::AddAudio(int sourceId) {
  Add("MTR_AddAudio(" + std::to_string(sourceId) + ")");
  return 1;
}

std::string CRecordingTrace::GetErrorMessage() {
  Add("MTR_GetErrorMsg");
  return errorText;
}

void CRecordingTrace::SetRecord(int on, AudioRecordFn callback, void* user) {
  {
    // DeliverAudio holds this lock throughout the callback, so switching off waits for a delivery
    // in progress. A callback must not call SetRecord, since the mutex is not recursive.
    std::lock_guard<std::mutex> l(m_audioLock);
    m_audioOn = on != 0;
    m_callback = callback;
    m_user = user;
  }
  Add("AUDIO_MGR_SetRecord(" + std::to_string(on) + ")", true);
}

void CRecordingTrace::SetTimer(UINT id, UINT periodMs) {
  Add("SetTimer(" + std::to_string(id) + "," + std::to_string(periodMs) + ")");
}
void CRecordingTrace::KillTimer(UINT id) { Add("KillTimer(" + std::to_string(id) + ")"); }
void CRecordingTrace::SyncRecording() { Add("wall.SyncRecording", true); }
void CRecordingTrace::MirrorLayoutToRecorder(BOOL force) {
  Add("MirrorLayoutToRecorder(" + std::to_string(force) + ")");
}
void CRecordingTrace::ReplayBoardHistory() { Add("WBHistoryReplayToRecorder", true); }
void CRecordingTrace::SetRecordButtons(BOOL recording) {
  Add("left.SetRecordButtons(" + std::to_string(recording) + ")");
}
void CRecordingTrace::SetStatusRecording(BOOL recording, const std::string& failure) {
  Add("status.SetRecording(" + std::to_string(recording) + (failure.empty() ? "" : "," + failure) + ")");
}
void CRecordingTrace::ShowNotice(const std::string& text, int seconds) {
  Add("notice(" + text + "," + std::to_string(seconds) + ")");
}
BOOL CRecordingTrace::OpenVideo(DWORD userId) {
  Add("OpenVideo(" + std::to_string(userId) + ")");
  return TRUE;
}
BOOL CRecordingTrace::CloseVideo(DWORD userId) {
  Add("CloseVideo(" + std::to_string(userId) + ")");
  return TRUE;
}
BOOL CRecordingTrace::AddVideo(const std::string& name, DWORD userId) {
  Add("wall.AddVideo(" + name + "," + std::to_string(userId) + ")");
  // The line is already added, so a refused attempt still shows in the trace.
  for (DWORD refused : refuseVideoOf)
    if (refused == userId) return FALSE;
  return addVideoResult;
}
void CRecordingTrace::RemoveVideo(DWORD userId) { Add("wall.RemoveVideo(" + std::to_string(userId) + ")"); }
void CRecordingTrace::RefreshMember(DWORD userId) { Add("list.RefreshMember(" + std::to_string(userId) + ")"); }
