// Meeting recording against recording stand-ins: the order of a start, the failure, the split on
// an injected clock, the stop order and audio delivered while and after stopping.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "login_info.h"
#include "member_table.h"
#include "recording_trace.h"
#include "scratch_folder.h"
#include "terminal_config.h"

namespace {

using Calls = std::vector<std::string>;

class RecordingTest : public ::testing::Test {
 protected:
  RecordingTest() : members(login) {
    std::string error;
    EXPECT_TRUE(scratch.Create("", "recording", &error)) << error;
    settings.MeetRecordPath = scratch.Path("Record");
    settings.MeetRecFileLen = 5;
    login.ownUserId = 1;
    login.roomName = "room 1";
    login.conferenceId = 42;
    members.AddMember(1, "me", 1);
    members.AddMember(7, "li", 2);
    members.AddMember(9, "wu", 2);
    members.SetFloorState(1, 2);
    members.SetFloorState(7, 1);  // asking: not recorded
    members.SetFloorState(9, 2);
    g_bRecording.store(FALSE);
  }
  ~RecordingTest() override {
    recording.reset();
    g_bRecording.store(FALSE);
  }

  CMeetingRecording& Recording() {
    if (!recording)
      recording = std::make_unique<CMeetingRecording>(RecordingState{login, members, settings, clock, nullptr}, trace,
                                                      trace, trace);
    return *recording;
  }

  Calls Take() {
    Calls c = trace.Calls();
    trace.Clear();
    return c;
  }

  // The calls of a start that succeeds, after the folder is made.
  static Calls StartCalls(const std::string& room) {
    return {"SetTimer(8000,60000)",
            "MTR_StartRecord(" + room + ") flag=0",
            "SetTimer(8002,500)",
            "AUDIO_MGR_SetRecord(1) flag=1",
            "wall.SyncRecording flag=1",
            "MirrorLayoutToRecorder(1)",
            "MTR_AddAudio(1)",
            "MTR_AddAudio(9)",
            "WBHistoryReplayToRecorder flag=1",
            "left.SetRecordButtons(1)",
            "status.SetRecording(1)"};
  }
  // The stop; `failure` is the reason the status bar keeps (none for a plain stop).
  static Calls StopCalls(const std::string& failure = "") {
    return {"KillTimer(8000)",           "KillTimer(8002)",        "AUDIO_MGR_SetRecord(0) flag=0",
            "wall.SyncRecording flag=0", "MTR_StopRecord flag=0", "left.SetRecordButtons(0)",
            failure.empty() ? "status.SetRecording(0)" : "status.SetRecording(0,已停止（" + failure + "）)"};
  }
  // The stop of a recording whose recorder reports an error: the reason is read and cleared after
  // the recorder's stop, the status bar keeps it, and the notice, which stays until the user closes
  // it, comes after the state is shown.
  static Calls FailedStopCalls(const std::string& reason, const std::string& file) {
    Calls calls;
    for (const std::string& s : StopCalls(reason)) {
      calls.push_back(s);
      if (s == "MTR_StopRecord flag=0") {
        calls.push_back("MTR_GetErrorMsg");
        calls.push_back("MTR_ResetError");
      }
    }
    calls.push_back("notice(录制已停止：" + reason + "\n文件：" + file + ",0)");
    return calls;
  }

  CScratchFolder scratch;
  LoginInfo login;
  CMemberTable members;
  TerminalSettings settings;
  CManualClock clock{1000};
  CRecordingTrace trace;
  std::unique_ptr<CMeetingRecording> recording;
};

TEST_F(RecordingTest, StartMakesTheFolderThenStartsTheRecorderThenEveryPane) {
  Recording().StartRecord(TRUE);
  EXPECT_EQ(Take(), StartCalls("room 1"));
  EXPECT_TRUE(g_bRecording.load());
  EXPECT_EQ(trace.folderAtStart, scratch.Path("Record") + "/room 1");
  EXPECT_TRUE(trace.folderExistedAtStart);

  // The record button again while recording starts nothing.
  Recording().StartRecord(TRUE);
  EXPECT_EQ(Take(), Calls{});
}

// A start the recorder refuses: the notice names its reason (or that no file could be made) and
// the folder, after the buttons and the status bar show that nothing is recorded.
TEST_F(RecordingTest, AFailedStartStopsTheTimerAndShowsTheRecorderError) {
  struct Case {
    bool recorderError;
    Calls reading;
    std::string reason;
  } cases[] = {
      {true, {"MTR_GetErrorMsg", "MTR_ResetError"}, "磁盘已满"},
      {false, {}, "无法在该文件夹中创建录制文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    trace.startResult = 0;
    trace.failsAtStart = c.recorderError;
    Recording().StartRecord(TRUE);
    Calls expected = {"SetTimer(8000,60000)", "MTR_StartRecord(room 1) flag=0"};
    expected.insert(expected.end(), c.reading.begin(), c.reading.end());
    for (const char* s : {"MTR_StopRecord flag=0", "KillTimer(8000)", "left.SetRecordButtons(0)"}) expected.push_back(s);
    expected.push_back("status.SetRecording(0,没有开始（" + c.reason + "）)");
    expected.push_back("notice(录制没有开始：" + c.reason + "\n文件夹：" + scratch.Path("Record") + "/room 1,5)");
    EXPECT_EQ(Take(), expected);
    EXPECT_FALSE(g_bRecording.load());
    // Nothing left to do at the timers.
    clock.Advance(60 * 60000);
    Recording().OnTimer(kRecordSplitTimer);
    Recording().OnTimer(kRecordWatchTimer);
    EXPECT_EQ(Take(), Calls{});
  }
}

TEST_F(RecordingTest, RecordFolderStaysOneComponentInsideTheBase) {
  struct Case {
    const char* room;
    const char* folder;
  };
  const Case cases[] = {
      {"../a", "/base/_a"}, {"a/b", "/base/a_b"}, {"", "/base/42"},     {"..", "/base/42"},
      {"/", "/base/42"},    {"会议室", "/base/会议室"}, {"-x", "/base/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    EXPECT_EQ(CMeetingRecording::RecordFolderFor("/base", c.room, 42), c.folder);
  }
  EXPECT_EQ(CMeetingRecording::RecordFolderFor("/base/", "a", 42), "/base/a");

  login.roomName = "../../escape";
  Recording().StartRecord(TRUE);
  EXPECT_EQ(trace.folderAtStart, scratch.Path("Record") + "/_.._escape");
  struct stat st {};
  EXPECT_NE(::stat(scratch.Path("escape").c_str(), &st), 0);
}

TEST_F(RecordingTest, StopSwitchesEveryWriterOffBeforeTheRecorderCloses) {
  Recording().StartRecord(TRUE);
  Take();
  Recording().StopRecord();
  EXPECT_EQ(Take(), StopCalls());
  // Not recording: only the buttons and the status bar.
  Recording().StopRecord();
  EXPECT_EQ(Take(), (Calls{"left.SetRecordButtons(0)", "status.SetRecording(0)"}));
}

TEST_F(RecordingTest, SplitOpensTheNextFileInTheSameFolderOnTime) {
  struct Case {
    const char* name;
    DWORD startTick;
    WORD minutes;
    DWORD splitsAfterMs;  // 0: never
  };
  const Case cases[] = {
      {"five minutes", 1000, 5, 5 * 60000},
      {"start near the wrap", 0xFFFFFFFFu - 90000, 5, 5 * 60000},
      {"one minute", 77, 1, 60000},
      {"one file", 1000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.MeetRecFileLen = c.minutes;
    clock.Set(c.startTick);
    Recording().StartRecord(TRUE);
    const std::string folder = trace.folderAtStart;
    Take();
    // The timer looks every 60 s; the file is split at the first look at or past its length.
    DWORD split = 0;
    for (DWORD t = 60000; t <= 10 * 60000 && split == 0; t += 60000) {
      clock.Set(c.startTick + t);
      Recording().OnTimer(kRecordSplitTimer);
      if (!trace.Calls().empty()) split = t;
    }
    EXPECT_EQ(split, c.splitsAfterMs);
    if (split != 0) {
      // The recording goes on into the next file: flag, audio callback and video taps stay on.
      Calls expected = {"KillTimer(8000)"};
      for (const std::string& s : StartCalls("room 1"))
        if (s.rfind("AUDIO_MGR_SetRecord", 0) != 0 && s != "SetTimer(8002,500)")
          expected.push_back(s == "MTR_StartRecord(room 1) flag=0" ? "MTR_StartRecord(room 1) flag=1" : s);
      EXPECT_EQ(Take(), expected);
      EXPECT_EQ(trace.folderAtStart, folder) << "same folder";
      // The next file is timed from its own start.
      clock.Advance(c.minutes * 60000 - 1);
      Recording().OnTimer(kRecordSplitTimer);
      EXPECT_EQ(Take(), Calls{});
    }
    Recording().StopRecord();
    Take();
  }
  // Other timers are not the split's.
  settings.MeetRecFileLen = 1;
  clock.Set(0);
  Recording().StartRecord(TRUE);
  Take();
  clock.Advance(120000);
  Recording().OnTimer(kRecordSplitTimer + 1);
  EXPECT_EQ(Take(), Calls{});
}

// A recorder that fails while recording (a full disk) ends the recording at the next look of the
// watch timer, twice a second, or of the split timer: the state shows it stopped and a notice
// names the recorder's reason and the file.
TEST_F(RecordingTest, ARecorderThatFailedEndsTheRecordingWithItsErrorAsANotice) {
  for (UINT timer : {kRecordWatchTimer, kRecordSplitTimer}) {
    SCOPED_TRACE(timer);
    settings.MeetRecFileLen = 0;
    Recording().StartRecord(TRUE);
    Take();
    clock.Advance(60000);
    Recording().OnTimer(timer);
    EXPECT_EQ(Take(), Calls{}) << "nothing while the recorder takes records";
    trace.failed = true;
    trace.errorText = "磁盘空间不够,请检查磁盘剩余空间";
    clock.Advance(500);
    Recording().OnTimer(timer);
    EXPECT_EQ(Take(), FailedStopCalls("磁盘空间不够,请检查磁盘剩余空间", trace.recordFile));
    EXPECT_FALSE(g_bRecording.load());
    // Until the next recording starts, the buttons and the status bar keep saying why.
    Recording().StopRecord();
    EXPECT_EQ(Take(), (Calls{"left.SetRecordButtons(0)", "status.SetRecording(0,已停止（磁盘空间不够,请检查磁盘剩余空间）)"}));
  }
  // A recording that starts again clears the reason; its plain stop has none.
  Recording().StartRecord(TRUE);
  EXPECT_EQ(Take(), StartCalls("room 1"));
  Recording().StopRecord();
  EXPECT_EQ(Take(), StopCalls());
}

// The recorder's final flush fails when the record button stops the recording: the file lacks its
// end, and the notice says so.
TEST_F(RecordingTest, AnErrorInTheFinalFlushIsShownAfterTheStop) {
  Recording().StartRecord(TRUE);
  Take();
  trace.failsAtStop = true;
  trace.errorText = "未知错误";
  Recording().StopRecord();
  EXPECT_EQ(Take(), FailedStopCalls("未知错误", trace.recordFile));
}

// A split whose next file cannot be opened, or whose file before did not get its end, stops the
// recording and names the reason and the file.
TEST_F(RecordingTest, ASplitWhoseNextFileFailsStopsAndShowsTheError) {
  struct Case {
    bool recorderError;
    Calls reading;
    std::string reason;
  } cases[] = {
      {true, {"MTR_GetErrorMsg", "MTR_ResetError"}, "磁盘已满"},
      {false, {}, "无法在该文件夹中创建录制文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    settings.MeetRecFileLen = 1;
    trace.startResult = 1;
    Recording().StartRecord(TRUE);
    Take();
    trace.startResult = 0;
    trace.failsAtStart = c.recorderError;
    clock.Advance(60000);
    Recording().OnTimer(kRecordSplitTimer);
    Calls expected = {"KillTimer(8000)", "SetTimer(8000,60000)", "MTR_StartRecord(room 1) flag=1"};
    expected.insert(expected.end(), c.reading.begin(), c.reading.end());
    for (const std::string& s : StopCalls(c.reason)) expected.push_back(s);
    expected.push_back("notice(录制已停止：" + c.reason + "\n文件：" + trace.recordFile + ",0)");
    EXPECT_EQ(Take(), expected);
    EXPECT_FALSE(g_bRecording.load());
  }
}

// Run under ThreadSanitizer: audio arrives on its own thread while the UI thread stops.
TEST_F(RecordingTest, AudioAfterTheStopWritesNothing) {
  Recording().StartRecord(TRUE);
  trace.DeliverAudio(7, 1);
  EXPECT_EQ(trace.audioWrites.load(), 1);

  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};
  std::thread audio([&] {
    uint32_t sequence = 2;
    // Keep delivering until a few deliveries happened after the stop had returned.
    while (afterStop.load() < 50) {
      const bool wasStopped = stopped.load();
      trace.DeliverAudio(7, sequence++);
      if (wasStopped) ++afterStop;
    }
  });
  while (trace.audioWrites.load() < 20) std::this_thread::yield();
  Recording().StopRecord();
  const int writesAtStop = trace.audioWrites.load();
  stopped = true;
  audio.join();
  EXPECT_EQ(trace.audioWrites.load(), writesAtStop) << "a write after the stop returned";
  EXPECT_EQ(trace.writesWhileStopped.load(), 0) << "a write reached a closed recorder";

  // Straight into the callback, as a delivery racing the switch would: the flag stops it.
  CMeetingRecording::OnAudioRecord(recording.get(), 7, 99, reinterpret_cast<const unsigned char*>("ab"), 2);
  EXPECT_EQ(trace.audioWrites.load(), writesAtStop);
}

}  // namespace
