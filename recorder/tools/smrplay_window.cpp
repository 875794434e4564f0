// The window mode of smrplay. At speed 1 a host window plays the file through libtapedeck.so's
// MTP_ exports (space pauses and resumes, Left/Right seek 10 s back or on); at speed max the engine
// plays on a virtual clock into the same player windows. A screenshot at MS is taken once every
// record up to MS is applied (at speed 1: once the clock passed MS and play paused) and the windows
// and renderers have come to rest.
#include "smrplay_window.h"

#include "player_win.h"

#include <QApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "log_writer.h"
#include "meeting_player.h"
#include "mtp_api.h"
#include "rec_file_parser.h"
#include "replay_files.h"
#include "ui.h"
#include "wb_paint.h"

namespace {

class CHostWnd : public CWnd {
 public:
  std::atomic<unsigned> endMessage{0};
  bool closed = false;
  bool keys = false;  // speed 1: the keys drive the library's player

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kMsgPlayFinished || message == kMsgPlayFailed) {
      endMessage = message;
      return 0;
    }
    if (message == WM_CLOSE) {
      closed = true;
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  void OnKeyDown(UINT key, UINT repeat, UINT flags) override {
    if (!keys) return CWnd::OnKeyDown(key, repeat, flags);
    static bool paused = false;
    const long now = static_cast<long>(MTP_GetCurTime()), total = static_cast<long>(MTP_GetTotalTime());
    if (key == VK_SPACE) {
      paused = !paused;
      if (paused) MTP_Pause();
      else MTP_Resume();
    } else if (key == VK_LEFT) {
      MTP_SetCurTime(static_cast<unsigned long>(std::max(0L, now - 10000)));
    } else if (key == VK_RIGHT) {
      MTP_SetCurTime(static_cast<unsigned long>(std::min(total, now + 10000)));
    }
  }
};

// Lets the windows and the renderers catch up: posted messages, paints, decoded pictures.
void Settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    UiPump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// How long a screenshot may wait for the picture to come to rest, the gap between two renderings
// and how many gaps in a row must show no change. The renderers drain what they were handed before
// the pause at their own pace, which on a loaded machine takes far longer than the usual few hundred
// milliseconds, and a starved renderer can miss one gap.
constexpr int kSettleLimitMs = 10000;
constexpr int kStableGapMs = 150;
constexpr int kStableGaps = 4;

// The host's picture once the windows and the renderers have caught up: after at least minMs, the
// first rendering that equals the ones kStableGaps gaps before it; past the limit, the picture as
// it stands.
QImage SettledPicture(CWnd& host, int minMs) {
  Settle(minMs);
  QImage last = RenderToImage(&host);
  int unchanged = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleLimitMs);
  while (std::chrono::steady_clock::now() < end) {
    Settle(kStableGapMs);
    QImage next = RenderToImage(&host);
    unchanged = next == last ? unchanged + 1 : 0;
    if (unchanged >= kStableGaps) return next;
    last = std::move(next);
  }
  fprintf(stderr, "smrplay: the picture still changes after %d ms; taken as it stands\n", kSettleLimitMs);
  return last;
}

// `pausedAtMs` (when not negative) is the playing time the picture was held at; it is printed with
// the file, since on a busy machine the player may pass a screenshot's time by more than a frame
// before it is paused.
bool Grab(CWnd& host, const std::string& path, int minSettleMs, long pausedAtMs = -1) {
  std::error_code ec;
  const std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  const QImage img = SettledPicture(host, minSettleMs);
  if (!img.save(QString::fromStdString(path), "PNG")) {
    fprintf(stderr, "smrplay: cannot write %s\n", path.c_str());
    return false;
  }
  if (pausedAtMs >= 0) printf("screenshot %s at %ld ms\n", path.c_str(), pausedAtMs);
  else printf("screenshot %s\n", path.c_str());
  return true;
}

struct CParserFiles : IReplayFiles {
  CRecFileParser* parser = nullptr;
  std::optional<uint32_t> EmbeddedLength(uint32_t a, uint32_t b) override {
    auto e = parser ? parser->FindEmbeddedFile(a, b) : std::nullopt;
    return e ? std::optional<uint32_t>(e->length) : std::nullopt;
  }
  bool ReadEmbedded(uint32_t a, uint32_t b, uint8_t* buf, uint32_t n) override {
    return parser && parser->ReadEmbeddedFile(a, b, buf, n) == 1;
  }
};

// The engine itself on a virtual clock: records go out as fast as the windows take them (video
// frames as fast as the renderers decode them), and the parser pauses before the first record
// after each screenshot time.
int RunVirtual(CHostWnd& host, const SmrplayWindowOptions& o) {
  CLogWriter log(LOG_TO_DEBUGGER, 1, nullptr, false);
  CParserFiles files;
  CPlayerWindowSink sink(RealPlayerMedia(), &files, &log, PlayerWindowsVariant{});
  // Faster than real time the renderers would drop frames and stand still until a key frame: every
  // frame waits for room, so each picture shown is the one of the clock's time.
  sink.Player()->SetPaceRenderers(true);
  CManualClock clock;
  CRecFileParser* parser = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<bool> pausedForShot{false};
  CRecFileParser::Options options;
  options.log = &log;
  options.clock = &clock;
  options.virtualClock = &clock;
  options.poster = [](HWND w, unsigned m) { return PostMessage(w, m) != FALSE; };
  options.beforeRecord = [&](uint32_t due) {
    const size_t i = next.load();
    if (!parser || i >= o.screenshots.size() || static_cast<long>(due) <= o.screenshots[i].first) return;
    parser->PausePlay();
    pausedForShot = true;
  };
  CRecFileParser p(sink, options);
  parser = &p;
  files.parser = &p;
  if (!p.StartPlay(host.m_hWnd, o.path)) {
    fprintf(stderr, "smrplay: %s cannot be played\n", o.path.c_str());
    return 1;
  }
  CRect client;
  host.GetClientRect(&client);
  p.SetWindowRect(client);
  int failures = 0;
  while (!host.closed && host.endMessage == 0) {
    UiPump();
    if (pausedForShot) {
      failures += !Grab(host, o.screenshots[next].second, 400);
      ++next;
      pausedForShot = false;
      p.ResumePlay();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (; next < o.screenshots.size(); ++next) failures += !Grab(host, o.screenshots[next].second, 200);
  p.StopPlay();
  sink.Destroy();
  printf("end: 0x%x\n", host.endMessage.load());
  if (host.endMessage != kMsgPlayFinished) fprintf(stderr, "smrplay: %s: playing failed (see the log above)\n", o.path.c_str());
  return host.endMessage == kMsgPlayFinished && failures == 0 ? 0 : 1;
}

int RunRealTime(CHostWnd& host, const SmrplayWindowOptions& o) {
  host.keys = true;
  if (!MTP_StartPlay(host.m_hWnd, o.path.c_str())) {
    fprintf(stderr, "smrplay: %s cannot be played (see tapedeck.log)\n", o.path.c_str());
    return 1;
  }
  CRect client;
  host.GetClientRect(&client);
  MTP_SetWindowRect(client);
  printf("meeting \"%s\", %lu ms\n", MTP_GetMeetingName().c_str(), MTP_GetTotalTime());
  size_t next = 0;
  int failures = 0;
  while (!host.closed && host.endMessage == 0) {
    UiPump();
    if (next < o.screenshots.size() && static_cast<long>(MTP_GetCurTime()) >= o.screenshots[next].first) {
      MTP_Pause();
      failures += !Grab(host, o.screenshots[next].second, 400, static_cast<long>(MTP_GetCurTime()));
      ++next;
      MTP_Resume();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (; next < o.screenshots.size(); ++next) failures += !Grab(host, o.screenshots[next].second, 100);
  MTP_StopPlay();
  UiPump();
  printf("end: 0x%x\n", host.endMessage.load());
  if (host.endMessage == kMsgPlayFailed)
    fprintf(stderr, "smrplay: %s: playing failed (see tapedeck.log)\n", o.path.c_str());
  return (host.endMessage == kMsgPlayFinished || host.closed) && failures == 0 ? 0 : 1;
}

}  // namespace

int RunSmrplayWindow(int argc, char** argv, const SmrplayWindowOptions& o) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  UiInitialize();
  RegisterWhiteboardIcons();
  CHostWnd host;
  if (!host.CreateEx(0, nullptr, "smrplay", WS_POPUP | WS_VISIBLE, CRect(40, 40, 40 + o.width, 40 + o.height), nullptr,
                     0)) {
    fprintf(stderr, "smrplay: cannot make the host window\n");
    return 1;
  }
  const int rc = o.realTime ? RunRealTime(host, o) : RunVirtual(host, o);
  host.DestroyWindow();
  UiPump();
  return rc;
}
