/*
 * Writes latency marks as lines of text and turns such lines back into timings per frame. Mark
 * formats a line and appends it to the descriptor that TraceFile opens once and keeps for the
 * process. ReadTrace hands each line to ParseLine and keeps the ones that parse. JoinWays then
 * combines the records of three traces, and TotalUs sums up one joined frame.
 */
#include "latency_trace.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>

namespace latency_trace {
namespace {

// Indexed by Stage, so the order must follow the enum; the assertion below checks only the count.
const char* const kNames[] = {"capture", "process", "encode", "send", "server", "receive", "buffer", "mix", "play"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == size_t(Stage::Count), "a name per stage");

// The file, opened on the first mark; -1 when tracing is off or the file cannot be opened.
int TraceFile() {
  static const int fd = [] {
    const char* path = std::getenv("CONFDESK_LATENCY_TRACE");
    if (!path || !*path) return -1;
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }();
  return fd;
}

}  // namespace

const char* StageName(Stage stage) {
  return size_t(stage) < size_t(Stage::Count) ? kNames[size_t(stage)] : "?";
}

bool StageFromName(const std::string& name, Stage* stage) {
  for (size_t i = 0; i < size_t(Stage::Count); ++i) {
    if (name == kNames[i]) {
      if (stage) *stage = Stage(i);
      return true;
    }
  }
  return false;
}

int64_t NowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Fractions of a microsecond are cut off: 2 s and 5000999 ns give 2005000.
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

bool Enabled() { return TraceFile() >= 0; }

void Mark(Media media, Stage stage, uint32_t key, int64_t originUs, int64_t atUs, int64_t delayUs) {
  const int fd = TraceFile();
  if (fd < 0) return;
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%c %s %" PRIu32 " %" PRId64 " %" PRId64 " %ld %" PRId64 "\n",
                              char(media), StageName(stage), key, originUs, atUs, long(syscall(SYS_gettid)), delayUs);
  // A line that did not fit is dropped, since its cut end would lack the newline and run into the
  // next mark. A failed write is ignored, so tracing does not disturb the caller.
  if (n > 0 && size_t(n) < sizeof line) (void)!write(fd, line, size_t(n));
}

bool ParseLine(const std::string& line, Record* out) {
  char media = 0;
  char stage[16] = {};
  uint32_t key = 0;
  int64_t origin = 0, at = 0;
  long thread = 0;
  int64_t delay = 0;
  // The width 15 leaves room for the terminating zero in stage[16]. All seven fields must convert,
  // so a line cut short is refused.
  if (std::sscanf(line.c_str(), "%c %15s %" SCNu32 " %" SCNd64 " %" SCNd64 " %ld %" SCNd64, &media, stage, &key, &origin,
                  &at, &thread, &delay) != 7)
    return false;
  if (media != char(Media::Audio) && media != char(Media::Video)) return false;
  // Filled locally, so that *out is untouched when the line is refused.
  Record r;
  if (!StageFromName(stage, &r.stage)) return false;
  r.media = Media(media);
  r.key = key;
  r.originUs = origin;
  r.atUs = at;
  r.thread = thread;
  r.delayUs = delay;
  if (out) *out = r;
  return true;
}

bool ReadTrace(const std::string& path, std::vector<Record>* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  Record r;
  while (std::getline(in, line))
    if (ParseLine(line, &r)) out->push_back(r);
  return true;
}

int64_t FrameWay::TotalUs() const {
  const int64_t heard = atUs[size_t(Stage::Play)];
  if (heard == 0) return 0;
  // With origin 1000, Play 51000 and delays adding up to 5000, the total is 55000: the sound heard
  // is older than the frame carrying it.
  int64_t total = heard - originUs;
  for (int64_t d : delayUs) total += d;
  return total;
}

// The sender's pass must come first: it creates the frames and the key table through which the
// other two passes find them.
std::vector<FrameWay> JoinWays(Media media, const std::vector<Record>& sender, const std::vector<Record>& server,
                               const std::vector<Record>& receiver) {
  const auto slot = [](FrameWay& w, Stage s) -> int64_t& { return w.atUs[size_t(s)]; };
  // Sending side: a mark without an origin belongs to the frame its thread was handed last.
  std::map<int64_t, FrameWay> byOrigin;
  std::map<uint32_t, int64_t> originOfKey;
  std::map<long, int64_t> threadOrigin;
  for (const Record& r : sender) {
    if (r.media != media || r.stage > Stage::Send) continue;
    if (r.originUs != 0) threadOrigin[r.thread] = r.originUs;
    const auto t = threadOrigin.find(r.thread);
    // Marks of a thread before its first origin cannot be tied to a frame and are skipped.
    if (t == threadOrigin.end()) continue;
    FrameWay& w = byOrigin[t->second];
    w.originUs = t->second;
    slot(w, r.stage) = std::max(slot(w, r.stage), r.atUs);
    w.delayUs[size_t(r.stage)] += r.delayUs;
    if (r.stage == Stage::Send) {
      w.key = r.key;
      originOfKey[r.key] = t->second;
    }
  }
  const auto byKey = [&](uint32_t key) -> FrameWay* {
    const auto o = originOfKey.find(key);
    // Points into the map, which gains no entries after the sender's pass, so the pointers kept in
    // `mixed` stay valid.
    return o == originOfKey.end() ? nullptr : &byOrigin[o->second];
  };
  for (const Record& r : server)
    if (r.media == media && r.stage == Stage::Server)
      if (FrameWay* w = byKey(r.key); w && slot(*w, Stage::Server) == 0) slot(*w, Stage::Server) = r.atUs;
  // Receiving side: the frames mixed into a period are heard with the device's next Play mark of
  // the same thread.
  std::map<long, std::vector<FrameWay*>> mixed;
  for (const Record& r : receiver) {
    if (r.media != media) continue;
    if (r.stage == Stage::Play) {
      // Mix minus Buffer is the frame's offset within the period. With Buffer 200000, Mix 203000
      // and a Play mark at 240000, the frame is heard at 243000.
      for (FrameWay* w : mixed[r.thread])
        slot(*w, Stage::Play) = r.atUs + (slot(*w, Stage::Mix) - slot(*w, Stage::Buffer));
      // Emptied so that the next Play mark does not move these frames to a later period.
      mixed[r.thread].clear();
      continue;
    }
    if (r.stage < Stage::Receive) continue;
    FrameWay* w = byKey(r.key);
    // The first mark of a stage counts, which also keeps a frame from entering `mixed` twice.
    if (!w || slot(*w, r.stage) != 0) continue;
    slot(*w, r.stage) = r.atUs;
    if (r.stage == Stage::Mix) mixed[r.thread].push_back(w);
  }
  std::vector<FrameWay> ways;
  // Frames come out in order of capture time; those never sent are left out.
  for (auto& [origin, w] : byOrigin)
    if (slot(w, Stage::Send) != 0) ways.push_back(w);
  return ways;
}

}  // namespace latency_trace
