// Recording stand-ins for everything meeting recording and video polling reach: the recorder, the
// audio manager's record switch, the main window, the video wall, the member list and the video
// commands, writing one line per call into one ordered list. Lines of calls whose moment matters
// carry the recording flag as it was then ("flag=1").
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "meeting_recording.h"
#include "meeting_state.h"
#include "video_polling.h"

class CRecordingTrace : public IRecorderLibrary,
                        public IAudioRecordSwitch,
                        public IRecordingHost,
                        public IVideoPollCommands,
                        public IVideoWall,
                        public ILeftPanel {
 public:
  // The calls so far (a copy: the audio thread may add to them).
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> l(m_callsLock);
    return m_calls;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(m_callsLock);
    m_calls.clear();
  }

  // Answers and observations.
  int startResult = 1;
  std::string errorText = "磁盘已满";
  bool failed = false;                  // the recorder's error state is set (after a start)
  bool failsAtStart = false;            // a refused start sets the error state (a kept file error)
  bool failsAtStop = false;             // the stop leaves the error state set (the final flush failed)
  std::string recordFile = "/rec/room 1/2024-01-01-10-00-00.smr";
  BOOL addVideoResult = TRUE;
  std::vector<DWORD> refuseVideoOf;     // AddVideo fails for these members
  std::string folderAtStart;            // the folder MTR_StartRecord was given
  bool folderExistedAtStart = false;
  std::atomic<int> audioWrites{0};
  std::atomic<int> writesWhileStopped{0};  // audio writes that reached a recorder not recording

  // Delivers one payload as the audio manager would: under its record lock, when switched on.
  void DeliverAudio(uint32_t senderId, uint32_t sequence) {
    std::lock_guard<std::mutex> l(m_audioLock);
    if (m_audioOn && m_callback) {
      static const unsigned char payload[4] = {1, 2, 3, 4};
      m_callback(m_user, senderId, sequence, payload, sizeof payload);
    }
  }

  // IRecorderLibrary
  int StartRecord(const std::string& meetingName, const std::string& folder) override;
  void StopRecord() override;
  int WriteAudioData(const unsigned char* payload, int length, int sourceId, uint32_t sequence) override;
  int AddAudio(int sourceId) override;
  std::string GetErrorMessage() override;
  bool HasFailed() override { return failed; }
  void ResetError() override;
  std::string GetRecordFile() override { return recordFile; }
  // IAudioRecordSwitch
  void SetRecord(int on, AudioRecordFn callback, void* user) override;
  // IRecordingHost
  void SetTimer(UINT id, UINT periodMs) override;
  void KillTimer(UINT id) override;
  void SyncRecording() override;
  void MirrorLayoutToRecorder(BOOL force) override;
  void ReplayBoardHistory() override;
  void SetRecordButtons(BOOL recording) override;
  void SetStatusRecording(BOOL recording, const std::string& failure) override;
  void ShowNotice(const std::string& text, int seconds) override;
  // IVideoPollCommands
  BOOL OpenVideo(DWORD userId) override;
  BOOL CloseVideo(DWORD userId) override;
  // IVideoWall
  BOOL AddVideo(const std::string& name, DWORD userId) override;
  void RemoveVideo(DWORD userId) override;
  void SetVideoPort(DWORD, WORD) override {}
  void CloseNonBroadcastVideos() override {}
  void OnRemoteCameraControl(std::span<const BYTE>) override {}
  // ILeftPanel
  void AddMember(DWORD) override {}
  void RemoveMember(DWORD) override {}
  void RefreshMember(DWORD userId) override;
  void SetFloorButtons(BYTE) override {}
  void SetDataControlButtons(BYTE) override {}
  void SetLockButtons(BOOL) override {}

 private:
  void Add(std::string line, bool withFlag = false);

  std::mutex m_callsLock;  // m_calls
  std::vector<std::string> m_calls;
  std::mutex m_audioLock;  // the switch's state, held during a delivery as sndlink holds it
  bool m_audioOn = false;
  AudioRecordFn m_callback = nullptr;
  void* m_user = nullptr;
  std::atomic<bool> m_recorderRunning{false};
};
