// A meeting with a test member recorded through the real recorder library (tapedeck): the
// recording duty starts and splits files, the stand-in panes write what the video wall, the
// layout and the whiteboard history write in the terminal, and the test member's audio comes in
// through the record callback the duty registered. The files are read back with CSmrReader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "byte_order.h"
#include "login_info.h"
#include "meeting_recording.h"
#include "meeting_state.h"
#include "member_table.h"
#include "mtr_api.h"
#include "scratch_folder.h"
#include "smr_reader.h"
#include "terminal_config.h"

namespace {

constexpr DWORD kOwn = 1;
constexpr DWORD kMember = 7;

// The main window's panes as far as recording sees them, writing into the real recorder what the
// real panes write there.
class CRecordingPanes : public IRecordingHost, public IAudioRecordSwitch {
 public:
  std::vector<std::string> shown;  // the buttons and the status bar
  AudioRecordFn callback = nullptr;
  void* user = nullptr;

  void SetTimer(UINT, UINT) override {}
  void KillTimer(UINT) override {}
  // The wall announces the member's video; its item's tap writes frames while recording.
  void SyncRecording() override {
    if (g_bRecording.load()) MTR_AddVideo(static_cast<int>(kMember));
  }
  void MirrorLayoutToRecorder(BOOL) override {
    MTR_SplitVideoWnd(4);
    MTR_ShowVideoWnd(1);
    MTR_ShowBoardWnd(1);
  }
  // One page record of the history: a new page.
  void ReplayBoardHistory() override {
    unsigned char record[] = {2, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
    MTR_WriteBoardData(record, sizeof record);
  }
  void SetRecordButtons(BOOL recording) override { shown.push_back(recording ? "buttons:stop" : "buttons:record"); }
  void SetStatusRecording(BOOL recording, const std::string& failure) override {
    shown.push_back(recording ? "status:正在录制" : "status:" + failure);
  }
  void ShowNotice(const std::string& text, int) override { shown.push_back("notice:" + text); }
  void SetRecord(int on, AudioRecordFn cb, void* u) override {
    callback = on ? cb : nullptr;
    user = on ? u : nullptr;
  }
};

std::vector<std::string> SmrFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".smr") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Records per stream kind.
std::map<uint32_t, std::vector<SmrRecord>> ReadStreams(CSmrReader& reader, std::vector<std::vector<uint8_t>>& keep) {
  std::map<uint32_t, std::vector<SmrRecord>> streams;
  for (uint32_t kind = smr::kAudio; kind <= smr::kChat; ++kind)
    for (const smr::IndexEntry& chunk : reader.StreamChunks(kind)) {
      keep.emplace_back();
      EXPECT_TRUE(reader.LoadChunk(chunk, keep.back()));
      EXPECT_TRUE(CSmrReader::ParseRecords(keep.back().data(), keep.back().size(), streams[kind]));
    }
  return streams;
}

// The chairman and the test member in room "测试会议室", recorded in one-minute files.
class RealRecording : public ::testing::Test {
 protected:
  RealRecording() : members(login) {
    std::string error;
    EXPECT_TRUE(scratch.Create("", "real_recording", &error)) << error;
    login.ownUserId = kOwn;
    login.roomName = "测试会议室";
    login.conferenceId = 3;
    members.AddMember(kOwn, "主持人", 1);
    members.AddMember(kMember, "测试成员", 2);
    settings.MeetRecordPath = scratch.Path("Record");
    settings.MeetRecFileLen = 1;
    g_bRecording.store(FALSE);
  }
  CScratchFolder scratch;
  LoginInfo login;
  CMemberTable members;
  TerminalSettings settings;
  CTapedeckRecorder recorder;
  CRecordingPanes panes;
};

TEST_F(RealRecording, AMeetingWithATestMemberLandsInTheRecordFile) {
  members.SetFloorState(kMember, 2);
  CManualClock clock(0xFFFFFFFFu - 30000);  // the split is timed across the tick counter's wrap
  {
    CMeetingRecording recording({login, members, settings, clock, nullptr}, recorder, panes, panes);
    recording.StartRecord(TRUE);
    ASSERT_TRUE(recording.IsRecording()) << recorder.GetErrorMessage();
    EXPECT_EQ(panes.shown, (std::vector<std::string>{"buttons:stop", "status:正在录制"}));
    ASSERT_NE(panes.callback, nullptr);

    // The test member speaks and sends video for a while.
    const unsigned char audio[40] = {0x5A};
    const unsigned char frame[300] = {0, 0, 1, 0xB6};
    for (uint32_t seq = 1; seq <= 20; ++seq) {
      panes.callback(panes.user, kMember, seq, audio, sizeof audio);
      MTR_WriteVideoData(const_cast<unsigned char*>(frame), sizeof frame, static_cast<int>(kMember));
    }
    // One minute later the recording is split into a second file of the same folder.
    clock.Advance(60000);
    recording.OnTimer(kRecordSplitTimer);
    ASSERT_TRUE(recording.IsRecording());
    panes.callback(panes.user, kMember, 21, audio, sizeof audio);
    panes.shown.clear();
    recording.StopRecord();
    EXPECT_EQ(panes.shown, (std::vector<std::string>{"buttons:record", "status:"}));
    EXPECT_EQ(panes.callback, nullptr) << "the audio callback is off";
  }

  const std::string folder = scratch.Path("Record") + "/测试会议室";
  const std::vector<std::string> files = SmrFiles(folder);
  ASSERT_EQ(files.size(), 2u) << "two files in the room's folder";
  size_t audioRecords = 0, videoRecords = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    CSmrReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    EXPECT_EQ(reader.MeetingName(), "测试会议室");
    std::vector<std::vector<uint8_t>> chunks;
    auto streams = ReadStreams(reader, chunks);
    EXPECT_FALSE(streams[smr::kWhiteboard].empty()) << "the history replayed into each file";
    EXPECT_FALSE(streams[smr::kCommand].empty()) << "layout and audio sources";
    audioRecords += streams[smr::kAudio].size();
    videoRecords += streams[smr::kVideo].size();
  }
  EXPECT_EQ(audioRecords, 21u);
  EXPECT_EQ(videoRecords, 20u);
  EXPECT_FALSE(g_bRecording.load());
}

// Audio and video keep coming on their own thread while the recording is split: every tone packet
// and every frame number lands in exactly one of the files, with no gap.
TEST_F(RealRecording, ASplitLosesNoAudioOrVideoOfItsMoment) {
  CManualClock clock(0);
  constexpr int kSplits = 3;
  std::atomic<uint32_t> handed{0};
  {
    CMeetingRecording recording({login, members, settings, clock, nullptr}, recorder, panes, panes);
    recording.StartRecord(TRUE);
    ASSERT_TRUE(recording.IsRecording()) << recorder.GetErrorMessage();
    AudioRecordFn callback = panes.callback;
    void* user = panes.user;
    std::atomic<bool> stop{false};
    // The member's audio through the record callback and its video as the wall's tap writes it,
    // both numbered: sequence n carries the tone's packet n and the pattern's frame n.
    std::thread media([&] {
      for (uint32_t n = 1; !stop; ++n) {
        unsigned char audio[40] = {0x5A};
        unsigned char frame[64] = {0, 0, 1, 0xB6};
        std::memcpy(frame + 8, &n, sizeof n);
        callback(user, kMember, n, audio, sizeof audio);
        if (g_bRecording.load()) MTR_WriteVideoData(frame, sizeof frame, static_cast<int>(kMember));
        handed = n;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    for (int split = 1; split <= kSplits; ++split) {
      const uint32_t before = handed.load();
      while (handed.load() < before + 50) std::this_thread::yield();
      clock.Advance(60000);
      recording.OnTimer(kRecordSplitTimer);
      ASSERT_TRUE(recording.IsRecording());
    }
    const uint32_t last = handed.load();
    while (handed.load() < last + 50) std::this_thread::yield();
    stop = true;
    media.join();
    recording.StopRecord();
  }
  const std::vector<std::string> files = SmrFiles(scratch.Path("Record") + "/测试会议室");
  ASSERT_EQ(files.size(), size_t(kSplits + 1));
  std::vector<uint32_t> audio, video;
  for (const std::string& path : files) {
    CSmrReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    std::vector<std::vector<uint8_t>> chunks;
    auto streams = ReadStreams(reader, chunks);
    for (const SmrRecord& r : streams[smr::kAudio]) audio.push_back(GetU32(r.body + 4));  // source, sequence
    for (const SmrRecord& r : streams[smr::kVideo]) video.push_back(GetU32(r.body + 4 + 8));  // video id, frame
  }
  ASSERT_FALSE(audio.empty());
  // Files of one second are named "-1", "-2", ...: the numbers say the order, not the names.
  std::sort(audio.begin(), audio.end());
  std::sort(video.begin(), video.end());
  for (size_t i = 0; i < audio.size(); ++i) ASSERT_EQ(audio[i], i + 1) << "audio packet " << i + 1 << " of " << audio.size();
  for (size_t i = 0; i < video.size(); ++i) ASSERT_EQ(video[i], i + 1) << "video frame " << i + 1 << " of " << video.size();
  EXPECT_EQ(audio.size(), handed.load());
  EXPECT_EQ(video.size(), handed.load());
}

}  // namespace
