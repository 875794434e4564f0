// recording_demo [--room NAME] [--minutes N] [--file-len M] OUT_DIR: records a short synthetic
// meeting through the recording duty and the real recorder library into OUT_DIR/<room>/, on a
// clock of its own: a member holding the floor speaks and sends video, the layout and a
// whiteboard page are mirrored in, and timer 8000 looks every minute, splitting the recording every
// M minutes ("MeetRecFileLen"; 0 keeps one file). Then it lists every record file with the
// records of each stream (read back with CSmrReader); smrdump shows more of one file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "login_info.h"
#include "meeting_recording.h"
#include "meeting_state.h"
#include "member_table.h"
#include "mtr_api.h"
#include "program_usage.h"
#include "smr_reader.h"
#include "terminal_config.h"

namespace {

constexpr DWORD kOwn = 1;
constexpr DWORD kMember = 7;
// Audio payloads and video frames per simulated minute: the default three minutes offer 75 of
// each.
constexpr int kFramesPerMinute = 25;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: recording_demo [--room NAME] [--minutes N] [--file-len M] OUT_DIR\n"
               "Records a synthetic meeting of N minutes (default 3) into OUT_DIR/<room>/, split every M\n"
               "minutes (default 1; 0 keeps one file), and lists the record files it wrote.\n");
}

// The main window as the recording sees it, writing what the real panes write into the recorder.
class CDemoPanes : public IRecordingHost, public IAudioRecordSwitch {
 public:
  // Null while the record switch is off. main calls through it where the audio manager would, so
  // the payloads come on main's own thread.
  AudioRecordFn callback = nullptr;
  void* user = nullptr;

  // Only prints: no timer runs behind it, and main calls OnTimer itself.
  void SetTimer(UINT id, UINT periodMs) override { std::printf("  timer %u every %u ms\n", id, periodMs); }
  void KillTimer(UINT id) override { std::printf("  timer %u off\n", id); }
  // Only the on state needs work here: main tests g_bRecording before each video frame, so there
  // is no tap to switch off.
  void SyncRecording() override {
    if (g_bRecording.load()) MTR_AddVideo(static_cast<int>(kMember));
  }
  void MirrorLayoutToRecorder(BOOL) override {
    MTR_SplitVideoWnd(4);
    MTR_ShowVideoWnd(1);
    MTR_ShowBoardWnd(1);
  }
  void ReplayBoardHistory() override {
    unsigned char page[] = {2, 0x01, 0x00, 0x00, 0x10, 0, 0, 0, 0};
    MTR_WriteBoardData(page, sizeof page);
  }
  void SetRecordButtons(BOOL) override {}
  void SetStatusRecording(BOOL recording, const std::string& failure) override {
    std::printf("  status: %s\n", recording ? "正在录制" : failure.empty() ? "-" : failure.c_str());
  }
  void ShowNotice(const std::string& text, int seconds) override {
    std::printf("  notice for %d s: %s\n", seconds, text.c_str());
  }
  // Off clears both pointers, so nothing can call into the recording afterwards. No callback can
  // be in progress at that moment, as main makes the calls on the same thread.
  void SetRecord(int on, AudioRecordFn cb, void* u) override {
    callback = on ? cb : nullptr;
    user = on ? u : nullptr;
  }
};

void ListFile(const std::string& path) {
  CSmrReader reader;
  if (!reader.Open(path)) {
    std::printf("%s: %s\n", path.c_str(), reader.Error().c_str());
    return;
  }
  // The order must follow the stream kinds from kAudio to kChat, since kind - 1 picks the name; a
  // kind added in between needs its name here.
  static const char* const kNames[] = {"audio", "video", "whiteboard", "commands", "chat"};
  std::printf("%s (%s)", std::filesystem::path(path).filename().c_str(), reader.MeetingName().c_str());
  for (uint32_t kind = smr::kAudio; kind <= smr::kChat; ++kind) {
    size_t records = 0;
    for (const smr::IndexEntry& chunk : reader.StreamChunks(kind)) {
      // Both vectors are new for each chunk, so one that cannot be loaded adds 0 to the count
      // instead of repeating the records before it.
      std::vector<uint8_t> data;
      std::vector<SmrRecord> parsed;
      if (reader.LoadChunk(chunk, data)) CSmrReader::ParseRecords(data.data(), data.size(), parsed);
      records += parsed.size();
    }
    std::printf(" %s %zu", kNames[kind - 1], records);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string room = "演示会议室", out;
  int minutes = 3, fileLen = 1;
  for (int i = 1; i < argc; ++i) {
    // An option that needs a value but comes last matches no branch above the error one, so a
    // trailing "--room" ends with exit code 2.
    const bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--room") == 0 && more) {
      room = argv[++i];
    } else if (std::strcmp(argv[i], "--minutes") == 0 && more) {
      minutes = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--file-len") == 0 && more) {
      fileLen = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    } else if (argv[i][0] != '-' && out.empty()) {
      // Only the first plain argument is the directory; a second one is reported as wrong.
      out = argv[i];
    } else {
      ReportWrongArgument(argv[0], argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  // atoi gives 0 for text that is no number, which the lower bound of minutes refuses. The file
  // length ends at 65535 because it is narrowed to a WORD below.
  if (out.empty() || minutes < 1 || minutes > 600 || fileLen < 0 || fileLen > 65535) {
    Usage(stderr);
    return 2;
  }
  std::error_code ec;
  // A directory that already exists is no error here.
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "recording_demo: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }

  LoginInfo login;
  login.ownUserId = kOwn;
  login.roomName = room;
  login.conferenceId = 1;
  CMemberTable members(login);
  members.AddMember(kOwn, "主持人", 1);
  members.AddMember(kMember, "成员", 2);
  // The member must hold the floor before the start, because a new file begins with the floor
  // holders' audio.
  members.SetFloorState(kMember, 2);
  TerminalSettings settings;
  settings.MeetRecordPath = out;
  settings.MeetRecFileLen = static_cast<WORD>(fileLen);
  // Time moves only through Advance below, so a long meeting is recorded without waiting for it.
  CManualClock clock(0);
  CTapedeckRecorder recorder;
  CDemoPanes panes;
  std::string folder;
  {
    // The recording keeps references to the objects declared above, so they must outlive it. The
    // inner scope ends it before the files are read back.
    CMeetingRecording recording({login, members, settings, clock, nullptr}, recorder, panes, panes);
    std::printf("start\n");
    recording.StartRecord(TRUE);
    if (!recording.IsRecording()) return 1;
    // Copied now because the listing runs after the recording is gone. Splits stay in this folder,
    // so one path is enough.
    folder = recording.RecordFolder();
    const unsigned char audio[40] = {0x5A};
    const unsigned char frame[600] = {0, 0, 1, 0xB6};
    uint32_t sequence = 0;
    for (int minute = 1; minute <= minutes; ++minute) {
      for (int i = 0; i < kFramesPerMinute; ++i) {
        // The callback and the flag are tested for every payload: when OnTimer ends a failed
        // recording, the remaining minutes send nothing. The sequence starts at 1 and runs on
        // across splits.
        if (panes.callback) panes.callback(panes.user, kMember, ++sequence, audio, sizeof audio);
        if (g_bRecording.load())
          MTR_WriteVideoData(const_cast<unsigned char*>(frame), sizeof frame, static_cast<int>(kMember));
      }
      // The clock moves before the timer call, so the recording sees the whole minute: ticks
      // 60000, 120000 and 180000 for three minutes.
      clock.Advance(kRecordSplitPeriodMs);
      std::printf("minute %d\n", minute);
      recording.OnTimer(kRecordSplitTimer);
    }
    std::printf("stop\n");
    recording.StopRecord();
  }
  std::vector<std::string> files;
  // With ec given, a folder that cannot be opened yields no entries instead of throwing, and the
  // demo ends with 1. Record files already in the folder are listed too.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".smr") files.push_back(e.path());
  // Directory order is unspecified; sorting by path makes the listing repeatable.
  std::sort(files.begin(), files.end());
  std::printf("%zu record file(s) in %s\n", files.size(), folder.c_str());
  for (const std::string& f : files) ListFile(f);
  return files.empty() ? 1 : 0;
}
