// The main window's recording duty: starts and stops a recording through the recorder library,
// feeds it every sent and received audio payload, and splits it into files of "MeetRecFileLen"
// minutes on timer 8000. What it needs of the main window and its panes goes through
// IRecordingHost; time comes from an injected clock (u32 millisecond ticks, compared wrap-safe).
// Everything runs on the UI thread except OnAudioRecord, which the audio manager's threads call.
#pragma once
#include <cstdint>
#include <string>

#include "recording_links.h"
#include "win32_time.h"

class CLogWriter;
class CMemberTable;
struct LoginInfo;
struct TerminalSettings;

inline constexpr UINT kRecordSplitTimer = 8000;
inline constexpr UINT kRecordSplitPeriodMs = 60000;
// While recording, the recorder's error state is looked at this often, so that a recording that
// fails (a full disk) ends with its notice within a second or two instead of at the next split.
inline constexpr UINT kRecordWatchTimer = 8002;
inline constexpr UINT kRecordWatchPeriodMs = 500;
// A refused start is told for a while (the user just clicked the button); a recording that stopped
// by itself is told until the user closes the notice (0), since it may end while the user looks
// away, and the status bar keeps its reason until the next recording starts.
inline constexpr int kRecordFailureNoticeSeconds = 5;
inline constexpr int kRecordStoppedNoticeSeconds = 0;

// What the recording reads of the terminal's state.
struct RecordingState {
  LoginInfo& login;            // the room name and conference id
  CMemberTable& members;       // who holds the floor
  TerminalSettings& settings;  // "MeetRecordPath", "MeetRecFileLen"
  IClock& clock;
  CLogWriter* log = nullptr;   // may be null
};

class CMeetingRecording {
 public:
  CMeetingRecording(RecordingState state, IRecorderLibrary& recorder, IAudioRecordSwitch& audio,
                    IRecordingHost& host);
  // Stops a running recording.
  ~CMeetingRecording();
  CMeetingRecording(const CMeetingRecording&) = delete;
  CMeetingRecording& operator=(const CMeetingRecording&) = delete;

  // Starts a record file: with newFolder in a folder named after the room under "MeetRecordPath"
  // (the record button), without it in the folder of the recording before (the split). Does
  // nothing while a recording runs.
  void StartRecord(BOOL newFolder);
  // Stops the recording: no write reaches the recorder after the flag is cleared and the audio
  // callback and the video taps are off; then the recorder closes its file. The buttons and the
  // status bar show the state in every case; when the recorder reports that the file did not get
  // everything (an error before or in its final flush), a notice names the reason and the file,
  // and the status bar keeps the reason.
  void StopRecord();
  // WM_TIMER of the main window; takes kRecordWatchTimer (a recorder that failed ends the
  // recording with its notice) and kRecordSplitTimer (the same, then the split every
  // "MeetRecFileLen" minutes).
  void OnTimer(UINT id);
  // The audio manager's record callback (user: this object): every sent and received payload goes
  // to the recorder while the recording runs.
  static void OnAudioRecord(void* user, uint32_t senderId, uint32_t sequence, const unsigned char* payload,
                            int length);

  BOOL IsRecording() const;
  const std::string& RecordFolder() const { return m_folder; }

  // The folder of a recording of `roomName`: one safe component under `base`; the conference id
  // when nothing usable is left of the name.
  static std::string RecordFolderFor(const std::string& base, const std::string& roomName, DWORD conferenceId);
  // The notices of a recording that failed: the reason (the recorder's own text) and where.
  static std::string StoppedNotice(const std::string& reason, const std::string& file);
  static std::string NotStartedNotice(const std::string& reason, const std::string& folder);
  // What the status bar's recording pane says after such a failure, until the next recording.
  static std::string StoppedStatus(const std::string& reason);
  static std::string NotStartedStatus(const std::string& reason);

 private:
  void ShowState();
  // The recorder's reason for its error state ("" when it is not set), which is then cleared.
  std::string TakeRecorderError();
  // Ends the recording after its recorder failed: stops, shows the state, then the notice.
  void EndFailedRecording();
  // What every record file starts with: the wall's videos, the layout, the floor holders' audio
  // and, once per file, the whiteboard history.
  void FillNewFile();
  void SplitRecordFile();

  RecordingState m_state;
  IRecorderLibrary& m_recorder;
  IAudioRecordSwitch& m_audio;
  IRecordingHost& m_host;
  std::string m_folder;      // the folder of the running recording
  DWORD m_startTick = 0;     // when the current record file started
  bool m_replayHistory = false;  // the whiteboard history is still to be replayed into this file
  std::string m_failureStatus;   // the status bar's note of the last failure ("" when none)
};
