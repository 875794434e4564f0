// The MTR_ exports over the module-wide recorder.
#include "mtr_api.h"
#include "recorder_library.h"

// Like the other data exports here, this only forwards to the one recorder behind TheRecorder();
// the recorder's result goes back to the caller unchanged.
int MTR_StartRecord(const char* meetingName, const char* recordDirectory) {
  return TheRecorder().StartRecord(meetingName, recordDirectory);
}
int MTR_WriteAudioData(unsigned char* payload, int length, int sourceId, uint32_t sequence) {
  return TheRecorder().WriteAudio(payload, length, sourceId, sequence);
}
int MTR_WriteVideoData(unsigned char* frame, int length, int videoId) {
  return TheRecorder().WriteVideo(frame, length, videoId);
}
int MTR_WriteBoardData(unsigned char* data, int length) { return TheRecorder().WriteBoard(data, length); }
int MTR_WriteFile(const char* path, uint32_t key1, uint32_t key2) { return TheRecorder().WriteFile(path, key1, key2); }
// Takes a command already laid out as bytes; the layout and audio exports below use the overload
// that takes a RecCommand instead.
int MTR_WriteCommadnData(unsigned char* data, int length) { return TheRecorder().WriteCommand(data, length); }
int MTR_WriteChatData(const char* text, uint32_t colour) { return TheRecorder().WriteChat(text, colour); }
void MTR_StopRecord() { TheRecorder().StopRecord(); }

namespace {
// Builds one command record; a second id or flag the caller leaves out is recorded as 0. Only the
// low byte of the flag is kept, so 1 stays 1 but 256 becomes 0.
int Command(uint8_t op, uint32_t id, uint32_t second = 0, int flag = 0) {
  return TheRecorder().WriteCommand(smr::RecCommand{op, id, second, static_cast<uint8_t>(flag & 0xFF)});
}
// Window commands concern no single video, so both ids are 0 and the value travels in the flag
// byte.
int FlagCommand(uint8_t op, int flag) { return Command(op, 0, 0, flag); }
// The bit pattern is kept: an id of -1 is recorded as 0xFFFFFFFF.
uint32_t Id(int id) { return static_cast<uint32_t>(id); }
}  // namespace

int MTR_AddVideo(int videoId) { return Command(smr::kAddVideo, Id(videoId)); }
int MTR_DelVideo(int videoId) { return Command(smr::kDeleteVideo, Id(videoId)); }
int MTR_FloatVideo(int videoId) { return Command(smr::kFloatVideo, Id(videoId)); }
int MTR_MainVideo(int videoId) { return Command(smr::kMainVideo, Id(videoId)); }
int MTR_FullVideo(int videoId, int flag) { return Command(smr::kFullVideo, Id(videoId), 0, flag); }
int MTR_SwapVideo(int firstId, int secondId) { return Command(smr::kSwapVideos, Id(firstId), Id(secondId)); }
int MTR_LastVideo(int videoId) { return Command(smr::kLastVideo, Id(videoId)); }
// The count shares the flag byte, so it holds 0 to 255; 260 would be recorded as 4.
int MTR_SplitVideoWnd(int splitCount) { return FlagCommand(smr::kSplitVideoWindow, splitCount); }
int MTR_ShowVideoWnd(int flag) { return FlagCommand(smr::kShowVideoWindow, flag); }
int MTR_ShowBoardWnd(int flag) { return FlagCommand(smr::kShowWhiteboardWindow, flag); }
int MTR_ShowChatWnd(int flag) { return FlagCommand(smr::kShowChatWindow, flag); }
int MTR_AddAudio(int sourceId) { return Command(smr::kAddAudioSource, Id(sourceId)); }
int MTR_DelAudio(int sourceId) { return Command(smr::kDeleteAudioSource, Id(sourceId)); }

int MTR_GetErrorMsg(std::string& text) {
  return CMeetingRecorder::ErrorText(TheRecorder().GetErrorState(), text) ? 1 : 0;
}
void MTR_ResetError() { TheRecorder().ResetError(); }
// The caller's text is overwritten even when the result is 0.
int MTR_GetRecordFile(std::string& path) {
  path = TheRecorder().LastFile();
  return path.empty() ? 0 : 1;
}
