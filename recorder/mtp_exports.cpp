// The MTP_ exports over the module-wide player. The library keeps at most one player: made by
// MTP_StartPlay, deleted by MTP_StopPlay or the next MTP_StartPlay.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "player_win.h"

#include "log_writer.h"
#include "meeting_player.h"
#include "mtp_api.h"
#include "replay_files.h"
#include "rec_file_parser.h"
#include "recorder_library.h"
#include "smr_reader.h"
#include "sndio.h"

namespace {

std::atomic<IPlayerAudioDevice*> g_audioDevice{nullptr};
std::atomic<IPlayerMedia*> g_media{nullptr};

// The whiteboard replay reads the background pictures of the file being played.
class CParserFiles : public IReplayFiles {
 public:
  CRecFileParser* parser = nullptr;
  std::optional<uint32_t> EmbeddedLength(uint32_t key1, uint32_t key2) override {
    if (!parser) return std::nullopt;
    auto entry = parser->FindEmbeddedFile(key1, key2);
    if (!entry) return std::nullopt;
    return entry->length;
  }
  bool ReadEmbedded(uint32_t key1, uint32_t key2, uint8_t* buffer, uint32_t size) override {
    return parser && parser->ReadEmbeddedFile(key1, key2, buffer, size) == 1;
  }
};

// Playing a file resets the audio device library: release, then the waveIn/waveOut device manager
// (mode 0) at 16000 Hz. A player and the terminal's own audio do not share one process.
class CSndioAudioReset : public IPlayerAudioDevice {
 public:
  void ResetForPlayback() override {
    ZQAUDIO_Release();
    if (!ZQAUDIO_Init(0, 16000)) RecorderLog().Log(1, "the audio device library did not start: playing without sound\n");
  }
};

struct CPlayerHolder {
  std::mutex lock;  // the MTP_ calls come from the host's thread; the lock keeps stray callers safe
  CParserFiles files;
  std::unique_ptr<CRecFileParser> parser;
  std::unique_ptr<CPlayerWindowSink> sink;
  ~CPlayerHolder() { Clear(); }
  // Stops the parser (joined; the windows' Stop runs), then destroys the player windows.
  void Clear() {
    parser.reset();
    files.parser = nullptr;
    sink.reset();
  }
};

CPlayerHolder& Holder() {
  static CPlayerHolder holder;
  return holder;
}

bool PostToHost(HWND window, unsigned int message) { return PostToHostWindow(window, message, 0); }

std::atomic<unsigned int> g_videoWndWidth{120};

}  // namespace

void SetPlayerAudioDevice(IPlayerAudioDevice* device) { g_audioDevice = device; }
void SetPlayerMedia(IPlayerMedia* media) { g_media = media; }

int MTP_StartPlay(HWND hostWindow, const char* path) {
  static CSndioAudioReset sndioReset;
  CPlayerHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.lock);
  h.Clear();
  PlayerWindowsVariant variant;
  variant.boardPlacedByMessage = g_RecorderVariant.boardPlacedByMessage;
  variant.relayoutTimer100 = g_RecorderVariant.relayoutTimer100;
  variant.destroyLogLine = g_RecorderVariant.videoDestroyLogLine;
  variant.stopLogLine = !g_RecorderVariant.olderPlayerLogLines;
  IPlayerMedia* media = g_media.load();
  h.sink = std::make_unique<CPlayerWindowSink>(media ? *media : RealPlayerMedia(), &h.files, &RecorderLog(), variant);
  CRecFileParser::Options options;
  options.log = &RecorderLog();
  IPlayerAudioDevice* device = g_audioDevice.load();
  options.audio = device ? device : &sndioReset;
  options.poster = &PostToHost;
  options.olderLogLines = g_RecorderVariant.olderPlayerLogLines;
  h.parser = std::make_unique<CRecFileParser>(*h.sink, std::move(options));
  h.files.parser = h.parser.get();
  return h.parser->StartPlay(hostWindow, path ? path : "") ? 1 : 0;
}

std::string MTP_GetMeetingName() {
  CPlayerHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.lock);
  return h.parser ? h.parser->MeetingName() : std::string();
}

std::string MTP_GetMeetingDate() {
  CPlayerHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.lock);
  return h.parser ? h.parser->MeetingDate() : std::string();
}

unsigned long MTP_GetTotalTime() {
  CPlayerHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.lock);
  return h.parser ? h.parser->TotalTime() : 0;
}

unsigned long MTP_GetCurTime() {
  CPlayerHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.lock);
  return h.parser ? h.parser->CurTime() : 0;
}

int MTP_SetCurTime(unsigned long ms) {
  CPlayerHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.lock);
  if (!h.parser || ms > 0xFFFFFFFFul) return 0;
  return h.parser->SetCurTime(static_cast<uint32_t>(ms)) ? 1 : 0;
}

int MTP_Pause() {
  CPlayerHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.lock);
  if (!h.parser) return 0;
  h.parser->PausePlay();
  return 1;
}

int MTP_Resume() {
  CPlayerHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.lock);
  if (!h.parser) return 0;
  h.parser->ResumePlay();
  return 1;
}

int MTP_StopPlay() {
  CPlayerHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.lock);
  h.Clear();
  return 1;
}

int MTP_SetWindowRect(RECT rect) {
  CPlayerHolder& h = Holder();
  std::lock_guard<std::mutex> lock(h.lock);
  if (!h.parser) return 0;
  h.parser->SetWindowRect(rect);
  return 1;
}

unsigned long MTP_GetFileTotalTime(const char* path) { return path ? CSmrReader::GetTotalTime(path) : 0; }

int MTP_SetVideoWndWidth(unsigned int width) {
  if (width >= 76 && width <= 352) g_videoWndWidth = width;
  return 1;
}
