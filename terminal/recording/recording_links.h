// What meeting recording and video polling reach outside themselves, as small interfaces: the
// recorder library, the audio manager's record switch, the main window and its panes, and the two
// video commands. The terminal passes the real ones (the tapedeck and sndlink adapters below, the
// main frame as the host); tests and tools pass recording stand-ins.
#pragma once
#include <cstdint>
#include <string>

#include "win32_types.h"

class CCommandManager;

// The audio manager's record callback (AudioRecordCallback of sndlink): user, sender id, sequence,
// payload, length.
using AudioRecordFn = void (*)(void* user, uint32_t senderId, uint32_t sequence, const unsigned char* payload,
                               int length);

// The recorder's exports the recording duty calls (MTR_ of tapedeck).
class IRecorderLibrary {
 public:
  virtual ~IRecorderLibrary() = default;
  virtual int StartRecord(const std::string& meetingName, const std::string& folder) = 0;  // MTR_StartRecord
  virtual void StopRecord() = 0;                                                           // MTR_StopRecord
  virtual int WriteAudioData(const unsigned char* payload, int length, int sourceId, uint32_t sequence) = 0;
  virtual int AddAudio(int sourceId) = 0;          // MTR_AddAudio
  virtual std::string GetErrorMessage() = 0;       // MTR_GetErrorMsg
  // The recorder's error state is set: it takes no more records, or (after a stop) its file lacks
  // the end of the recording (MTR_GetErrorMsg, not "无错误发生").
  virtual bool HasFailed() = 0;
  virtual void ResetError() = 0;                   // MTR_ResetError
  // The running recording's file, else the last one's; empty before any (MTR_GetRecordFile).
  virtual std::string GetRecordFile() = 0;
};

// The audio manager's record callback switch (AUDIO_MGR_SetRecord). Switching off returns only
// after a callback in progress has returned.
class IAudioRecordSwitch {
 public:
  virtual ~IAudioRecordSwitch() = default;
  virtual void SetRecord(int on, AudioRecordFn callback, void* user) = 0;
};

// What recording and polling need of the main window and its panes. The main frame implements it
// by forwarding each member to the pane named beside it.
class IRecordingHost {
 public:
  virtual ~IRecordingHost() = default;
  // The main window's timers (8000 the split, 8002 the recorder's watch, 8001 polling); their
  // WM_TIMER comes back through CMeetingRecording::OnTimer and CVideoPolling::OnTimer.
  virtual void SetTimer(UINT id, UINT periodMs) = 0;
  virtual void KillTimer(UINT id) = 0;
  // The video wall: announces its videos to the recorder and switches its items' record taps on or
  // off by g_bRecording; off returns after a tap call in progress (CDlgRight::SyncRecording).
  virtual void SyncRecording() = 0;
  // The room layout: the current layout into the recorder (CMainFrame::MirrorLayoutToRecorder).
  virtual void MirrorLayoutToRecorder(BOOL force) = 0;
  // The whiteboard's data history into the running recording (WBHistoryReplayToRecorder with the
  // whiteboard frame).
  virtual void ReplayBoardHistory() = 0;
  // The left panel's record and stop buttons (CDlgLeft) and the status bar's recording pane
  // (CMainStatusBar::SetRecording); `failure` (when not recording) says why the last recording
  // stopped or did not start, in place of "未开始录制".
  virtual void SetRecordButtons(BOOL recording) = 0;
  virtual void SetStatusRecording(BOOL recording, const std::string& failure) = 0;
  // A notice that closes itself after `seconds`; 0: it stays until the user closes it.
  virtual void ShowNotice(const std::string& text, int seconds) = 0;
};

// The two commands polling sends (CMD_OPEN_VIDEO, CMD_CLOSE_VIDEO).
class IVideoPollCommands {
 public:
  virtual ~IVideoPollCommands() = default;
  virtual BOOL OpenVideo(DWORD userId) = 0;
  virtual BOOL CloseVideo(DWORD userId) = 0;
};

// The recorder library's exports.
class CTapedeckRecorder final : public IRecorderLibrary {
 public:
  int StartRecord(const std::string& meetingName, const std::string& folder) override;
  void StopRecord() override;
  int WriteAudioData(const unsigned char* payload, int length, int sourceId, uint32_t sequence) override;
  int AddAudio(int sourceId) override;
  std::string GetErrorMessage() override;
  bool HasFailed() override;
  void ResetError() override;
  std::string GetRecordFile() override;
};

// The audio manager's export.
class CSndlinkRecordSwitch final : public IAudioRecordSwitch {
 public:
  void SetRecord(int on, AudioRecordFn callback, void* user) override;
};

// The commands over the terminal's command channel.
class CChannelPollCommands final : public IVideoPollCommands {
 public:
  explicit CChannelPollCommands(CCommandManager& channel) : m_channel(channel) {}
  BOOL OpenVideo(DWORD userId) override;
  BOOL CloseVideo(DWORD userId) override;

 private:
  CCommandManager& m_channel;
};
