// smrplay FILE --dump [--speed max|1] [--seek MS] [--pause-at MS]
// smrplay FILE --window [--speed 1|max] [--size WxH] [--screenshot MS:PNG]...
// Plays a record file through the player engine into the headless player windows and prints every
// record as it is dispatched (time, kind, id, length, the first bytes), then the whiteboard pages,
// the layout and the message that ended play. --speed max (the default) runs on a virtual clock
// without waiting; --speed 1 plays in real time. --seek starts at MS; --pause-at pauses when the
// clock reaches MS, prints the state there and plays on.
// --window plays in a host window (smrplay_window.cpp): offscreen or under xvfb-run.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "program_usage.h"
#include "byte_order.h"
#include "headless_player_sink.h"
#include "log_writer.h"
#include "rec_file_parser.h"
#include "smr_format.h"
#include "smrplay_window.h"

namespace {

// Guards g_message and g_pausedAt, through which the player's callbacks wake main. Both are set
// under the lock before the notify, so a waiting main cannot miss a change.
std::mutex g_lock;
std::condition_variable g_cv;
// Zero means that no end message has come yet; the waits in main rest on that.
unsigned int g_message = 0;
bool g_pausedAt = false;

// Takes the place of posting to a window: the handle is ignored and the message is kept for main.
// A later message overwrites an earlier one.
bool Post(HWND, unsigned int message) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_message = message;
  g_cv.notify_all();
  return true;
}

const char* KindName(uint32_t kind) {
  static const char* const names[] = {"?", "audio", "video", "board", "command", "chat"};
  // The bound is the last named kind, so the table must keep one entry for each value from 0 to
  // smr::kChat.
  return kind <= smr::kChat ? names[kind] : "?";
}

constexpr const char* kUsage =
    "usage: smrplay FILE --dump [--speed max|1] [--seek MS] [--pause-at MS]\n"
    "       smrplay FILE --window [--speed 1|max] [--size WxH] [--screenshot MS:PNG]...\n"
    "Plays a meeting record file through the player engine.\n"
    "  --dump             into headless player windows, printing every record as it goes out, then\n"
    "                     the whiteboard pages, the layout and the message that ended play\n"
    "  --window           in a host window (offscreen or under xvfb-run); at speed 1 space pauses\n"
    "                     and Left/Right seek 10 s\n"
    "  --speed max|1      max: on a virtual clock, without waiting (the default of --dump);\n"
    "                     1: in real time (the default of --window)\n"
    "  --seek MS          (--dump) start at MS\n"
    "  --pause-at MS      (--dump) pause when the clock reaches MS, print the state there, play on\n"
    "  --size WxH         (--window) the host window's size, 64 to 8192 each (default 960x540)\n"
    "  --screenshot MS:PNG  (--window) the window at MS as a PNG; may be given more than once\n"
    "  --help, -h         this text\n"
    "Errors and the player's log go to standard error; exit 1 when the file did not play to its end.\n";

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  bool dump = false, realTime = false, window = false, speedGiven = false;
  long seek = -1, pauseAt = -1;
  SmrplayWindowOptions windowOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on only when a value follows. Otherwise the null result makes the && fail, and the
    // option falls through the chain to the last else: a trailing --seek is reported as a missing
    // value.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") return PrintUsage(kUsage);
    auto wrong = [&](const std::string& what) { return UsageError(argv[0], what, kUsage); };
    if (a == "--dump") dump = true;
    else if (a == "--window") window = true;
    else if (a == "--size" && (v = next())) {
      if (sscanf(v, "%dx%d", &windowOptions.width, &windowOptions.height) != 2 || windowOptions.width < 64 ||
          windowOptions.height < 64 || windowOptions.width > 8192 || windowOptions.height > 8192)
        return wrong("--size needs WxH between 64 and 8192");
    } else if (a == "--screenshot" && (v = next())) {
      const std::string s = v;
      // Splits at the first colon, so the path may hold more of them: 1500:out/a.png becomes 1500
      // and out/a.png. An empty time or path is refused.
      const size_t colon = s.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return wrong("--screenshot needs MS:PNG");
      windowOptions.screenshots.emplace_back(atol(s.substr(0, colon).c_str()), s.substr(colon + 1));
    } else if (a == "--speed" && (v = next())) {
      speedGiven = true;
      if (std::string(v) == "1") realTime = true;
      else if (std::string(v) != "max") return wrong("--speed is 1 or max");
    } else if (a == "--seek" && (v = next())) seek = atol(v);
    else if (a == "--pause-at" && (v = next())) pauseAt = atol(v);
    else if (a[0] != '-' && path.empty()) path = a;
    else return wrong("unknown argument or missing value: " + a);
  }
  if (path.empty()) return UsageError(argv[0], "no record file given", kUsage);
  // Equal flags mean that both modes were given or neither was.
  if (dump == window) return UsageError(argv[0], "give either --dump or --window", kUsage);
  if (window) {
    windowOptions.path = path;
    windowOptions.realTime = realTime || !speedGiven;
    // The window mode walks the list once with a single index, so the times must ascend whatever
    // order the command line had.
    std::sort(windowOptions.screenshots.begin(), windowOptions.screenshots.end());
    return RunSmrplayWindow(argc, argv, windowOptions);
  }

  // The sink and the parser keep using the log, so it is declared before them and destroyed after
  // them.
  CLogWriter log(LOG_TO_DEBUGGER, 1, nullptr, false);
  CHeadlessPlayerSink sink(&log);
  sink.SetObserver([](uint32_t kind, uint32_t time, const uint8_t* body, uint32_t length) {
    // Eight bytes at three characters each and one terminator make 25. Each snprintf writes two
    // digits, a space and a terminator that the next one overwrites; an empty body leaves the
    // empty string.
    char hex[3 * 8 + 1] = "";
    for (uint32_t i = 0; i < length && i < 8; ++i) snprintf(hex + 3 * i, 4, "%02x ", body[i]);
    // The id is read from the first four bytes of the body, so a shorter audio or video body
    // prints a dash instead of reading past its end.
    const bool hasId = kind == smr::kAudio || kind == smr::kVideo;
    printf("%8u %-7s id %-10s len %6u  %s\n", time, KindName(kind),
           hasId && length >= 4 ? std::to_string(GetU32(body)).c_str() : "-", length, hex);
  });
  CManualClock virtualClock;
  // The hook needs the parser, but the options have to be complete before the parser is
  // constructed. Until the pointer is set below, the hook does nothing.
  CRecFileParser* parserPtr = nullptr;
  CRecFileParser::Options options;
  options.log = &log;
  options.poster = &Post;
  if (!realTime) {
    options.clock = &virtualClock;
    options.virtualClock = &virtualClock;
  }
  bool seekDone = seek < 0;
  options.beforeRecord = [&](uint32_t next) {
    if (!parserPtr) return;
    if (!seekDone) {
      // The first turn of the parser: the seek is taken before any record goes out.
      seekDone = true;
      if (!parserPtr->SetCurTime(static_cast<uint32_t>(seek))) fprintf(stderr, "smrplay: seek to %ld refused\n", seek);
      // Ends this turn, so that a record time from before the seek is not tested against
      // --pause-at.
      return;
    }
    // Strictly greater, so records at MS itself still go out: with --pause-at 1000 and records at
    // 980, 1000 and 1020, the pause comes before 1020. g_pausedAt keeps it from happening again
    // after the resume.
    if (pauseAt >= 0 && static_cast<long>(next) > pauseAt && !g_pausedAt) {
      // Pausing comes before the flag is set; otherwise main could wake and resume before the
      // pause had been asked for.
      parserPtr->PausePlay();
      std::lock_guard<std::mutex> lock(g_lock);
      g_pausedAt = true;
      g_cv.notify_all();
    }
  };
  CRecFileParser parser(sink, options);
  parserPtr = &parser;
  // There is no window in this mode. The handle is a made-up value that Post ignores.
  if (!parser.StartPlay(reinterpret_cast<HWND>(1), path)) {
    fprintf(stderr, "smrplay: %s cannot be played (see the log above)\n", path.c_str());
    return 1;
  }
  printf("meeting \"%s\", created %s, %u ms\n", parser.MeetingName().c_str(), parser.MeetingDate().c_str(),
         parser.TotalTime());
  std::unique_lock<std::mutex> lock(g_lock);
  if (pauseAt >= 0) {
    // Also wakes on the end message, since play can end or fail before the clock reaches MS; the
    // paused state is then not printed.
    g_cv.wait(lock, [] { return g_pausedAt || g_message != 0; });
    if (g_pausedAt && g_message == 0) {
      // Post and the hook take g_lock, so it is not held while printing and resuming.
      lock.unlock();
      printf("-- paused at %u ms\n%s%s", parser.CurTime(), sink.DescribeBoard().c_str(), sink.DescribeLayout().c_str());
      parser.ResumePlay();
      lock.lock();
    }
  }
  // Returns at once if the message has already arrived, because the condition is tested before
  // sleeping.
  g_cv.wait(lock, [] { return g_message != 0; });
  const unsigned int message = g_message;
  // Released before StopPlay, so that a callback still running can take the lock and finish.
  lock.unlock();
  parser.StopPlay();
  printf("%s%s", sink.DescribeBoard().c_str(), sink.DescribeLayout().c_str());
  printf("end: 0x%x (%s)\n", message, message == kMsgPlayFinished ? "played to the end" : "playing failed");
  if (message != kMsgPlayFinished) fprintf(stderr, "smrplay: %s: playing failed (see the log above)\n", path.c_str());
  return message == kMsgPlayFinished ? 0 : 1;
}
