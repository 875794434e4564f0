/*
 * Forwards the recording and polling interfaces to the recorder library, the audio manager and the
 * command channel. The adapters keep no recording state of their own; a failure is read from the
 * recorder's message text.
 */
#include <type_traits>

#include "command_manager.h"
#include "mtr_api.h"
#include "recording_links.h"
#include "sndlink.h"

int CTapedeckRecorder::StartRecord(const std::string& meetingName, const std::string& folder) {
  return MTR_StartRecord(meetingName.c_str(), folder.c_str());
}

void CTapedeckRecorder::StopRecord() { MTR_StopRecord(); }

int CTapedeckRecorder::WriteAudioData(const unsigned char* payload, int length, int sourceId, uint32_t sequence) {
  // The recorder copies the payload before it returns; the pointer stays the audio manager's.
  return MTR_WriteAudioData(const_cast<unsigned char*>(payload), length, sourceId, sequence);
}

int CTapedeckRecorder::AddAudio(int sourceId) { return MTR_AddAudio(sourceId); }

std::string CTapedeckRecorder::GetErrorMessage() {
  std::string text;
  MTR_GetErrorMsg(text);
  return text;
}

// The text must match the recorder's no-error message byte for byte, so both must use the same
// encoding; anything else, an empty text included, counts as a failure.
bool CTapedeckRecorder::HasFailed() { return GetErrorMessage() != "无错误发生"; }

void CTapedeckRecorder::ResetError() { MTR_ResetError(); }

std::string CTapedeckRecorder::GetRecordFile() {
  std::string path;
  MTR_GetRecordFile(path);
  return path;
}

// A change of sndlink's callback signature stops the build here.
static_assert(std::is_same_v<AudioRecordFn, AudioRecordCallback>, "the record callback is sndlink's");

void CSndlinkRecordSwitch::SetRecord(int on, AudioRecordFn callback, void* user) {
  AUDIO_MGR_SetRecord(on, callback, user);
}

BOOL CChannelPollCommands::OpenVideo(DWORD userId) { return m_channel.OpenVideo(userId); }
BOOL CChannelPollCommands::CloseVideo(DWORD userId) { return m_channel.CloseVideo(userId); }
