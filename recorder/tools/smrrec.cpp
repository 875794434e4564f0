// smrrec --dir D --seconds S [--audio N] [--video N] [--board recs.bin] [--chat] [--embed pic.png]
//        [--fake-clock]
// Records synthetic streams through the MTR_ exports: 20 ms audio packets per source, video frames
// with a valid frame header at 15 frames/s, the whiteboard records of a file, layout commands, a chat
// line a second and an embedded picture under a page id. Runs in real time; --fake-clock runs the
// same schedule without waiting (record times then follow the real, shorter run). Prints the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mtr_api.h"
#include "video_frame_head.h"

namespace {

// A frame: the engine's header (source id 0, the sequence, valid, key every 30 frames, H.264, size
// code 2 for 320 x 240) and a picture of filler bytes.
std::vector<uint8_t> VideoFrame(uint32_t sequence, bool key) {
  std::vector<uint8_t> frame(kVideoFrameHeadBytes + (key ? 4000 : 1200), 0x5A);
  VIDEO_FRAME_HEAD head;
  head.dwSequence = sequence;
  head.bFlags = MakeVideoFlags(key, 0, 2);
  WriteVideoFrameHead(head, frame.data(), frame.size());
  return frame;
}

int Usage() {
  fprintf(stderr,
          "usage: smrrec --dir D --seconds S [--audio N] [--video N] [--board recs.bin] [--chat] [--embed pic]\n"
          "              [--fake-clock]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, board, embed;
  int seconds = 0, audio = 0, video = 0;
  bool chat = false, fake = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--dir" && (v = next())) dir = v;
    else if (a == "--seconds" && (v = next())) seconds = atoi(v);
    else if (a == "--audio" && (v = next())) audio = atoi(v);
    else if (a == "--video" && (v = next())) video = atoi(v);
    else if (a == "--board" && (v = next())) board = v;
    else if (a == "--embed" && (v = next())) embed = v;
    else if (a == "--chat") chat = true;
    else if (a == "--fake-clock") fake = true;
    else return Usage();
  }
  if (dir.empty() || seconds <= 0) return Usage();
  std::vector<uint8_t> boardData;
  if (!board.empty()) {
    std::ifstream in(board, std::ios::binary);
    boardData.assign(std::istreambuf_iterator<char>(in), {});
    if (boardData.empty()) {
      fprintf(stderr, "smrrec: cannot read whiteboard records from %s\n", board.c_str());
      return 2;
    }
  }
  std::filesystem::create_directories(dir);
  if (!MTR_StartRecord("smrrec", dir.c_str())) {
    std::string text;
    MTR_GetErrorMsg(text);
    fprintf(stderr, "smrrec: cannot start recording in %s: %s\n", dir.c_str(), text.c_str());
    return 1;
  }
  MTR_SplitVideoWnd(video > 4 ? 9 : 4);
  for (int v = 0; v < video; ++v) MTR_AddVideo(100 + v);
  for (int s = 0; s < audio; ++s) MTR_AddAudio(1000 + s);
  if (video > 0) MTR_MainVideo(100);
  if (!boardData.empty()) {
    MTR_ShowBoardWnd(1);
    MTR_WriteBoardData(boardData.data(), static_cast<int>(boardData.size()));
  }
  if (!embed.empty() && !MTR_WriteFile(embed.c_str(), 0x12345678, 0)) fprintf(stderr, "smrrec: cannot embed %s\n", embed.c_str());

  std::vector<uint8_t> packet(70, 0);
  packet[0] = 0x21;  // payload head byte
  int failures = 0;
  const int ticks = seconds * 50;  // 20 ms each
  for (int t = 0; t < ticks; ++t) {
    for (int s = 0; s < audio; ++s) {
      packet[1] = static_cast<uint8_t>(t);
      failures += !MTR_WriteAudioData(packet.data(), static_cast<int>(packet.size()), 1000 + s, static_cast<uint32_t>(t));
    }
    if (t % 3 == 0)  // about 15 frames a second
      for (int v = 0; v < video; ++v) {
        auto frame = VideoFrame(static_cast<uint32_t>(t / 3), (t / 3) % 30 == 0);
        failures += !MTR_WriteVideoData(frame.data(), static_cast<int>(frame.size()), 100 + v);
      }
    if (chat && t % 50 == 0) {
      const std::string line = "第" + std::to_string(t / 50 + 1) + "秒";
      failures += !MTR_WriteChatData(line.c_str(), 0x0000FF);
    }
    if (!fake) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int v = 0; v < video; ++v) MTR_DelVideo(100 + v);
  std::string text;
  MTR_GetErrorMsg(text);
  MTR_StopRecord();
  std::string newest;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".smr" && (newest.empty() || e.path().string() > newest)) newest = e.path();
  printf("%s\n", newest.c_str());
  if (failures) fprintf(stderr, "smrrec: %d writes refused (%s)\n", failures, text.c_str());
  return failures ? 1 : 0;
}
