// smrrec --dir D --seconds S [--audio N] [--video N] [--board recs.bin] [--wbf doc.wbf] [--chat]
//        [--embed pic.png] [--fake-clock]
// Records synthetic streams through the MTR_ exports: 20 ms audio packets per source (Speex of a
// 1 kHz tone through sndworks' capture processer), H.264 video of vidcore's test pattern at 15
// frames/s (the pattern's number is the time in ms since the start), the whiteboard records of a
// file or of a .wbf document (its page, its objects added over the first half, a switch to a
// sub-page with a background at half time, backgrounds embedded under (page id, sub-page)), layout
// commands, a chat line a second and an embedded picture under a page id. Runs in real time;
// --fake-clock runs the same schedule without waiting through a recorder of its own whose clock
// moves 20 ms a tick, so record times and chunking are those of the schedule however long the run
// takes (its log is smrrec.log in the data folder). Prints the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_usage.h"

#include <cmath>

#include "draw_obj.h"
#include "log_writer.h"
#include "meeting_recorder.h"
#include "mtr_api.h"
#include "paths.h"
#include "sndworks.h"
#include "test_pattern.h"
#include "video_codec.h"
#include "video_frame_head.h"
#include "wb_document.h"
#include "wb_records.h"

namespace {

constexpr int kVideoWidth = 320, kVideoHeight = 240;

// H.264 of the test pattern, one picture per call, with the frame header.
class CPatternVideo {
 public:
  CPatternVideo() {
    BITMAPINFOHEADER in;
    in.biWidth = kVideoWidth;
    in.biHeight = kVideoHeight;
    in.biBitCount = 12;
    in.biCompression = FOURCC_I420;
    VIDEO_ENC_PARAM param;
    param.keyInterval = 30;
    m_encoder = CreateVideoEncoder(VIDEO_CODEC_H264, in, param);
    m_picture.resize(PictureBytes(PixelLayout::I420, kVideoWidth, kVideoHeight));
    m_coded.resize(m_picture.size() * 2 + 16);
  }
  ~CPatternVideo() { DestroyVideoEncoder(m_encoder); }
  bool Ok() const { return m_encoder != nullptr; }
  std::vector<uint8_t> Next(uint32_t number, uint32_t sequence) {
    GenerateTestPattern(number, kVideoWidth, kVideoHeight, PixelLayout::I420, false, m_picture.data(), m_picture.size());
    VIDEO_CODE_FRAME f;
    f.input = m_picture.data();
    f.inputLength = static_cast<DWORD>(m_picture.size());
    f.output = m_coded.data();
    f.outputCapacity = static_cast<DWORD>(m_coded.size());
    if (!m_encoder->Compress(f) || f.outputLength == 0) return {};
    VIDEO_FRAME_HEAD head;
    head.dwSequence = sequence;
    head.bFlip = 1;
    head.bFlags = MakeVideoFlags(f.key != 0, VIDEO_CODEC_H264, 2);
    head.wWidth = kVideoWidth;
    head.wHeight = kVideoHeight;
    uint8_t header[16];
    const size_t n = WriteVideoFrameHead(head, header, sizeof header);
    std::vector<uint8_t> frame(header, header + n);
    frame.insert(frame.end(), f.output, f.output + f.outputLength);
    return frame;
  }

 private:
  CVideoEncoder* m_encoder = nullptr;
  std::vector<uint8_t> m_picture, m_coded;
};

// Speex payloads of a 1 kHz tone, 20 ms each, through the capture processer.
class CToneAudio {
 public:
  static constexpr int kSpeexFormat = 12;
  CToneAudio() {
    tWAVEFORMATEX capture{1, 1, 16000, 32000, 2, 16, 0};
    m_processer = ZQAudio_Processer_Create(capture);
    int format = kSpeexFormat;
    if (m_processer) ZQAudio_Processer_SetParam(m_processer, 10, &format);
  }
  ~CToneAudio() {
    if (m_processer) ZQAudio_Processer_Destroy(m_processer);
  }
  std::vector<uint8_t> Next() {
    if (!m_processer) return {};
    short pcm[320];
    for (int i = 0; i < 320; ++i, ++m_sample) pcm[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 1000.0 * m_sample / 16000));
    std::vector<uint8_t> out(4096);
    AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(pcm), sizeof pcm, 0, out.data(), static_cast<uint32_t>(out.size()), 0};
    ZQAudio_Processer_Process(m_processer, h);
    out.resize(h.dwPayloadLength);
    return out;
  }

 private:
  void* m_processer = nullptr;
  long m_sample = 0;
};

// The whiteboard records of a .wbf document: its page, then each object at its time, and a switch
// to a sub-page with a background at half time.
struct BoardScript {
  std::vector<std::pair<int, std::string>> records;  // (tick, record)
  std::vector<std::pair<std::string, int>> backgrounds;  // (file, sub-page)
};

constexpr DWORD kWbfPageId = 0x5001;

bool ScriptFromWbf(const std::string& path, int ticks, BoardScript& out) {
  CWBDocument doc;
  if (!doc.Load(path.c_str())) return false;
  WBSize size;
  doc.GetPageSize(&size);
  WBNewPageInfo info;
  info.pageId = kWbfPageId;
  info.size = size;
  info.subPageCount = doc.GetSubPageCount();
  info.title = std::filesystem::path(path).stem().string();
  out.records.emplace_back(0, BuildNewPageRecord(info));
  std::vector<std::pair<int, const CDrawObj*>> objects;
  int shown = doc.GetSubPageCount() > 1 ? 1 : 0;
  for (int i = doc.GetSubPageCount() - 1; i >= 0; --i) {
    const WBSubPage* sub = doc.GetSubPage(i);
    if (!sub->picturePath.empty()) {
      out.backgrounds.emplace_back(sub->picturePath, i);
      if (i > 0) shown = i;
    }
    for (const auto& obj : sub->objects) objects.emplace_back(i, obj.get());
  }
  const int half = ticks / 2;
  for (size_t k = 0; k < objects.size(); ++k) {
    const int tick = static_cast<int>(1 + k * std::max(1, half - 1) / std::max<size_t>(1, objects.size()));
    out.records.emplace_back(tick, BuildViewOpRecord(kWbfPageId, BuildAddObjectOp(objects[k].first, *objects[k].second)));
  }
  if (shown > 0) out.records.emplace_back(half, BuildSubPageRecord(kWbfPageId, shown));
  std::stable_sort(out.records.begin(), out.records.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return true;
}

// The recorder smrrec writes to: the library's, through the MTR_ exports, or one of its own on a
// clock that smrrec moves.
class CRecorderPort {
 public:
  explicit CRecorderPort(CMeetingRecorder* own) : m_own(own) {}
  int Start(const char* name, const char* dir) { return m_own ? m_own->StartRecord(name, dir) : MTR_StartRecord(name, dir); }
  void Stop() { m_own ? m_own->StopRecord() : MTR_StopRecord(); }
  int Command(uint8_t op, int id, int flag = 0) {
    if (!m_own) return 0;
    return m_own->WriteCommand(smr::RecCommand{op, static_cast<uint32_t>(id), 0, static_cast<uint8_t>(flag & 0xFF)});
  }
  int Split(int count) { return m_own ? Command(smr::kSplitVideoWindow, 0, count) : MTR_SplitVideoWnd(count); }
  int AddVideo(int id) { return m_own ? Command(smr::kAddVideo, id) : MTR_AddVideo(id); }
  int DelVideo(int id) { return m_own ? Command(smr::kDeleteVideo, id) : MTR_DelVideo(id); }
  int MainVideo(int id) { return m_own ? Command(smr::kMainVideo, id) : MTR_MainVideo(id); }
  int AddAudio(int id) { return m_own ? Command(smr::kAddAudioSource, id) : MTR_AddAudio(id); }
  int ShowBoard(int flag) { return m_own ? Command(smr::kShowWhiteboardWindow, 0, flag) : MTR_ShowBoardWnd(flag); }
  int Board(unsigned char* data, int length) {
    return m_own ? m_own->WriteBoard(data, length) : MTR_WriteBoardData(data, length);
  }
  int File(const char* path, uint32_t key1, uint32_t key2) {
    return m_own ? m_own->WriteFile(path, key1, key2) : MTR_WriteFile(path, key1, key2);
  }
  int Audio(unsigned char* payload, int length, int source, uint32_t sequence) {
    return m_own ? m_own->WriteAudio(payload, length, source, sequence)
                 : MTR_WriteAudioData(payload, length, source, sequence);
  }
  int Video(unsigned char* frame, int length, int id) {
    return m_own ? m_own->WriteVideo(frame, length, id) : MTR_WriteVideoData(frame, length, id);
  }
  int Chat(const char* text, uint32_t colour) {
    return m_own ? m_own->WriteChat(text, colour) : MTR_WriteChatData(text, colour);
  }
  std::string ErrorText() {
    std::string text;
    if (m_own) CMeetingRecorder::ErrorText(m_own->GetErrorState(), text);
    else MTR_GetErrorMsg(text);
    return text;
  }

 private:
  CMeetingRecorder* m_own;
};

constexpr const char* kUsage =
    "usage: smrrec --dir D --seconds S [--audio N] [--video N] [--board recs.bin] [--wbf doc.wbf] [--chat]\n"
    "              [--embed pic]\n"
    "              [--fake-clock]\n";

}  // namespace

int main(int argc, char** argv) {
  std::string dir, board, embed, wbf;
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
    else if (a == "--wbf" && (v = next())) wbf = v;
    else if (a == "--help" || a == "-h") return PrintUsage(kUsage);
    else if (a == "--chat") chat = true;
    else if (a == "--fake-clock") fake = true;
    else return UsageError(argv[0], "unknown argument or missing value: " + a, kUsage);
  }
  if (dir.empty()) return UsageError(argv[0], "--dir is needed", kUsage);
  if (seconds <= 0) return UsageError(argv[0], "--seconds needs a positive number", kUsage);
  std::vector<uint8_t> boardData;
  if (!board.empty()) {
    std::ifstream in(board, std::ios::binary);
    boardData.assign(std::istreambuf_iterator<char>(in), {});
    if (boardData.empty()) {
      fprintf(stderr, "smrrec: cannot read whiteboard records from %s\n", board.c_str());
      return 2;
    }
  }
  const int ticks = seconds * 50;  // 20 ms each
  BoardScript script;
  if (!wbf.empty() && !ScriptFromWbf(wbf, ticks, script)) {
    fprintf(stderr, "smrrec: cannot read the whiteboard document %s\n", wbf.c_str());
    return 2;
  }
  CPatternVideo pattern;
  if (video > 0 && !pattern.Ok()) {
    fprintf(stderr, "smrrec: no H.264 encoder\n");
    return 1;
  }
  CToneAudio tone;
  std::error_code folderError;
  std::filesystem::create_directories(dir, folderError);
  if (folderError) {
    fprintf(stderr, "smrrec: cannot use the folder %s: %s\n", dir.c_str(), folderError.message().c_str());
    return 1;
  }
  // --fake-clock: a recorder of its own on a clock that the schedule below moves.
  CManualClock clock;
  CLogWriter log{0, 3, nullptr, false};
  std::unique_ptr<CMeetingRecorder> own;
  if (fake) {
    log.SetFileName((GetAppDataDir() + "smrrec.log").c_str(), false);
    log.SetFlags(LOG_TO_FILE);
    CMeetingRecorder::Options options;
    options.log = &log;
    options.writer.log = &log;
    options.writer.clock = &clock;
    own = std::make_unique<CMeetingRecorder>(options);
  }
  CRecorderPort recorder(own.get());
  if (!recorder.Start("smrrec", dir.c_str())) {
    const std::string text = recorder.ErrorText();
    fprintf(stderr, "smrrec: cannot start recording in %s: %s\n", dir.c_str(), text.c_str());
    return 1;
  }
  recorder.Split(video > 4 ? 9 : 4);
  for (int v = 0; v < video; ++v) recorder.AddVideo(100 + v);
  for (int s = 0; s < audio; ++s) recorder.AddAudio(1000 + s);
  if (video > 0) recorder.MainVideo(100);
  if (!boardData.empty() || !script.records.empty()) recorder.ShowBoard(1);
  if (!boardData.empty()) recorder.Board(boardData.data(), static_cast<int>(boardData.size()));
  for (const auto& [file, subPage] : script.backgrounds)
    if (!recorder.File(file.c_str(), kWbfPageId, subPage)) fprintf(stderr, "smrrec: cannot embed %s\n", file.c_str());
  size_t nextBoard = 0;
  if (!embed.empty() && !recorder.File(embed.c_str(), 0x12345678, 0)) fprintf(stderr, "smrrec: cannot embed %s\n", embed.c_str());

  std::vector<uint8_t> packet(70, 0);
  packet[0] = 0x21;  // payload head byte
  int failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < ticks; ++t) {
    if (audio > 0) {
      std::vector<uint8_t> payload = tone.Next();
      if (payload.empty()) {
        packet[1] = static_cast<uint8_t>(t);
        payload = packet;
      }
      for (int s = 0; s < audio; ++s)
        failures += !recorder.Audio(payload.data(), static_cast<int>(payload.size()), 1000 + s, static_cast<uint32_t>(t));
    }
    if (t % 3 == 0 && video > 0) {  // about 15 frames a second, the same pictures for every video
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      auto frame = pattern.Next(fake ? static_cast<uint32_t>(t * 20) : static_cast<uint32_t>(ms.count()),
                                static_cast<uint32_t>(t / 3));
      for (int v = 0; v < video && !frame.empty(); ++v)
        failures += !recorder.Video(frame.data(), static_cast<int>(frame.size()), 100 + v);
    }
    for (; nextBoard < script.records.size() && script.records[nextBoard].first <= t; ++nextBoard) {
      const std::string& r = script.records[nextBoard].second;
      failures += !recorder.Board(reinterpret_cast<unsigned char*>(const_cast<char*>(r.data())), static_cast<int>(r.size()));
    }
    if (chat && t % 50 == 0) {
      const std::string line = "第" + std::to_string(t / 50 + 1) + "秒";
      failures += !recorder.Chat(line.c_str(), 0x0000FF);
    }
    if (fake) clock.Advance(20);
    else std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (t + 1)));
  }
  for (int v = 0; v < video; ++v) recorder.DelVideo(100 + v);
  // The recorder may have stopped taking records after the last write (a full disk found by its
  // writer), or its final flush may fail: after the stop its error state says either.
  recorder.Stop();
  const std::string text = recorder.ErrorText();
  const bool recorderFailed = text != "无错误发生";
  std::string newest;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".smr" && (newest.empty() || e.path().string() > newest)) newest = e.path();
  printf("%s\n", newest.c_str());
  if (failures || recorderFailed) fprintf(stderr, "smrrec: %d writes refused (%s)\n", failures, text.c_str());
  return failures || recorderFailed ? 1 : 0;
}
