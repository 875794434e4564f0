/*
 * Plays one recording on a worker thread that the host steers through shared state. StartPlay
 * loads the file's details and starts the thread; Run then repeats Play, one pass over the file,
 * while new seeks keep arriving. Stop, run state and pending seek change under m_lock, and m_cv
 * wakes the thread to look at them again. The play position is not counted up anywhere: it is
 * derived from a base time and the tick at which that base was set.
 */
#include "rec_file_parser.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>

#include "log_writer.h"
#include "rec_stream_reader.h"
#include "smr_reader.h"

CRecFileParser::CRecFileParser(IPlayerSink& sink, Options options)
    : CWorkerThread("File Parser Thread"), m_sink(sink), m_options(std::move(options)) {}

CRecFileParser::~CRecFileParser() { StopPlay(); }

void CRecFileParser::Log(const char* format, ...) const {
  if (!m_options.log) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in a path or message is not taken
  // as a format again. Text beyond 1023 characters is cut.
  m_options.log->Log(1, "%s", line);
}

void CRecFileParser::Post(unsigned int message) {
  if (m_host && m_options.poster) m_options.poster(m_host, message);
}

DWORD CRecFileParser::NowMs() const {
  return m_options.clock ? m_options.clock->NowMs() : timeGetTime();
}

// With a base of 5000 and a start tick of 1000, tick 1300 reads 5300. A paused clock reads the
// bare base, and one without a live pass reads 0.
uint32_t CRecFileParser::ClockNow() const {
  if (!m_alive.load()) return 0;
  if (!m_run.load()) return m_clockBase.load();
  return m_clockBase.load() + static_cast<uint32_t>(NowMs() - m_startTick.load());
}

uint32_t CRecFileParser::CurTime() { return ClockNow(); }

bool CRecFileParser::StartPlay(HWND host, const std::string& path) {
  Log(m_options.olderLogLines ? "start play file %s\n" : "start play file %s", path.c_str());
  StopPlay();
  m_host = host;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // A pending seek to 0 sends the first pass through the seek branch of Play, which starts the
    // chunk reader and positions the streams.
    m_pendingSeek = 0;
    m_startTick = NowMs();
    m_duration = 0;
    m_clockBase = 0;
    // StopPlay above has left the stop flag set; the new thread would end at once if it stayed.
    m_stop = false;
    m_run = true;
  }
  CSmrReader file;
  if (!file.Open(path, false)) {
    Log("cannot play %s: %s\n", path.c_str(), file.Error().c_str());
    return false;
  }
  for (const auto& w : file.Warnings()) Log("%s: %s\n", path.c_str(), w.c_str());
  m_name = file.MeetingName();
  m_date = file.CreationText();
  m_duration = file.Header().duration;
  m_files.clear();
  // Both keys share one 64-bit map key: (1, 2) becomes 0x100000002. Widening comes before the
  // shift, since a 32-bit value cannot be shifted by 32. emplace keeps the earlier entry on a
  // duplicate.
  for (const auto& e : file.FileEntries()) m_files.emplace((uint64_t{e.a} << 32) | e.b, e);
  file.Close();
  if (m_options.audio) m_options.audio->ResetForPlayback();
  if (!m_sink.Create(host)) {
    Log("the player windows cannot be made\n");
    return false;
  }
  m_path = path;
  // Set before the thread exists: a pass that ends very quickly clears it in Run, and setting it
  // afterwards would overwrite that.
  m_alive = true;
  if (!Start()) {
    m_alive = false;
    return false;
  }
  return true;
}

void CRecFileParser::StopPlay() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
    m_run = true;  // a paused parser wakes
  }
  m_cv.notify_all();
  if (IsStarted()) {
    if (m_options.olderLogLines) Log("Stoping file play thread!\n");
    Join();
    // The sink stops only after the join, so no record can reach it from the parser thread
    // afterwards.
    m_sink.Stop();
  }
  // An empty path keeps a later SetCurTime from starting a thread and makes ReadEmbeddedFile
  // return 0.
  m_path.clear();
}

bool CRecFileParser::SetCurTime(uint32_t ms) {
  if (ms > m_duration) return false;
  bool ended = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pendingSeek = ms;
    m_clockBase = ms;
    m_startTick = NowMs();
    ++m_seekCount;
    // A running pass takes the seek (a pass about to end sees it and plays again); one that has
    // ended is started again below.
    ended = !m_alive.load() && !m_stop.load() && !m_path.empty() && IsStarted();
    // Claims the restart under the lock: a further seek now finds a live pass and merely leaves
    // its target.
    if (ended) m_alive = true;
  }
  m_cv.notify_all();
  if (!ended) return true;
  Join();
  if (Start()) return true;
  std::lock_guard<std::mutex> lock(m_lock);
  m_alive = false;
  m_pendingSeek = kNoSeek;
  return false;
}

void CRecFileParser::PausePlay() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_run) return;
    // Must precede clearing m_run, because a paused ClockNow returns the old base and the time
    // played since would be lost.
    m_clockBase = ClockNow();
    m_run = false;
  }
  m_cv.notify_all();
}

void CRecFileParser::ResumePlay() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_run) return;
    // Counting restarts here, so the length of the pause does not enter the play position.
    m_startTick = NowMs();
    m_run = true;
  }
  m_cv.notify_all();
}

std::optional<smr::IndexEntry> CRecFileParser::FindEmbeddedFile(uint32_t key1, uint32_t key2) const {
  const auto it = m_files.find((uint64_t{key1} << 32) | key2);
  if (it == m_files.end()) return std::nullopt;
  return it->second;
}

int CRecFileParser::ReadEmbeddedFile(uint32_t key1, uint32_t key2, uint8_t* buffer, uint32_t size) const {
  if (m_path.empty() || !buffer) return 0;
  const auto entry = FindEmbeddedFile(key1, key2);
  if (!entry || size < entry->length) return 0;
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Log("cannot open %s for the embedded file (%u, %u)\n", m_path.c_str(), key1, key2);
    return 0;
  }
  const bool read = SmrReadFully(fd, buffer, entry->length, entry->offset);
  ::close(fd);
  if (!read) {
    Log("embedded file (%u, %u): cannot read its %u bytes\n", key1, key2, entry->length);
    return 0;
  }
  return 1;
}

CRecFileParser::Turn CRecFileParser::WaitForTurn() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_cv.wait(lock, [this] { return m_stop.load() || m_run.load(); });
  return m_stop ? Turn::Stopped : Turn::Go;
}

// Again means a pause or seek intervened; the record has only been peeked at, so Play can choose
// afresh without losing it. This also holds for a record already due.
CRecFileParser::Turn CRecFileParser::WaitUntilDue(uint32_t time) {
  std::unique_lock<std::mutex> lock(m_lock);
  auto interrupted = [this] { return m_stop.load() || !m_run.load() || m_pendingSeek != kNoSeek; };
  // Signed 64-bit difference: a record already due goes at once.
  const int64_t wait = static_cast<int64_t>(time) - static_cast<int64_t>(ClockNow());
  if (wait > 0 && !interrupted()) {
    if (m_options.virtualClock)
      m_options.virtualClock->Advance(static_cast<DWORD>(wait));
    else
      m_cv.wait_for(lock, std::chrono::milliseconds(wait), interrupted);
  }
  if (m_stop) return Turn::Stopped;
  return interrupted() ? Turn::Again : Turn::Go;
}

DWORD CRecFileParser::Fail() {
  Log("Play thread throw a fatal error!\n");
  return kMsgPlayFailed;
}

DWORD CRecFileParser::Run() {
  Log("Enter Fileparser thread!\n");
  uint64_t seeksServed = 0;
  {
    // StartPlay's initial seek is not counted. If the file fails to open in Play, that seek is
    // still pending, but the unchanged count ends the loop.
    std::lock_guard<std::mutex> lock(m_lock);
    seeksServed = m_seekCount;
  }
  DWORD result = 0;
  for (;;) {
    result = Play();
    std::lock_guard<std::mutex> lock(m_lock);
    // A seek that came while the pass was ending is played, not lost; each seek starts at most one
    // more pass, so a file that fails at once cannot keep the thread going.
    if (result != 0 && !m_stop && m_pendingSeek != kNoSeek && m_seekCount != seeksServed) {
      seeksServed = m_seekCount;
      continue;
    }
    // Cleared under the same lock as the check above: a seek is either seen there or finds m_alive
    // false and restarts the thread itself.
    m_alive = false;
    break;
  }
  // The host learns of the end once the clock reads 0.
  if (result != 0) Post(result);
  return result == kMsgPlayFailed ? 1 : 0;
}

DWORD CRecFileParser::Play() {
  std::unique_ptr<CChunkReader> chunks;
  std::vector<std::unique_ptr<CRecStreamReader>> streams;
  uint32_t lateAudio = 0, latestMs = 0;
  // The lambda brings every exit of the pass to the shared cleanup and late-audio report below.
  auto result = [&]() -> DWORD {
    CSmrReader file;
    if (!file.Open(m_path, false) || !file.ReadChunkIndex()) {
      Log("%s: %s\n", m_path.c_str(), file.Error().c_str());
      return Fail();
    }
    chunks = m_options.makeChunkReader ? m_options.makeChunkReader() : std::make_unique<CChunkReader>(m_options.log);
    for (uint32_t kind = smr::kAudio; kind <= smr::kChat; ++kind)
      streams.push_back(std::make_unique<CRecStreamReader>(kind, file.StreamChunks(kind), &m_stop));
    for (const auto& w : file.Warnings()) Log("%s: %s\n", m_path.c_str(), w.c_str());
    file.Close();

    for (;;) {
      if (m_stop) {
        Log("Play thread is Stop!\n");
        return 0;
      }
      if (WaitForTurn() == Turn::Stopped) continue;
      uint32_t target = kNoSeek;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        // Takes and clears the target in one locked step, so a seek arriving later stays pending
        // for the next turn.
        std::swap(target, m_pendingSeek);
      }
      if (target != kNoSeek) {
        if (!m_options.olderLogLines) Log("初始化播放时间");
        chunks->StopReader();
        if (!chunks->StartReader(m_path)) return Fail();
        m_sink.Reset();
        // Streams other than audio and video start from 0. After a seek to 60000, a chat record at
        // 5000 is 55000 ms overdue, so it is delivered without waiting and catches up.
        for (auto& s : streams)
          s->Seek(chunks.get(), s->Kind() == smr::kAudio || s->Kind() == smr::kVideo ? target : 0);
        if (!m_options.olderLogLines) Log("初始化播放时间完成");
      }
      CRecStreamReader* winner = nullptr;
      uint32_t best = 0;
      for (auto& s : streams) {
        uint32_t t = 0;
        if (!s->PeekTime(t) || t == 0xFFFFFFFF) continue;
        // The strict comparison gives equal times to the lower stream kind, as the streams were
        // added in that order.
        if (!winner || t < best) {
          winner = s.get();
          best = t;
        }
      }
      if (m_stop) continue;  // a wait for a chunk was cut short by the stop
      if (!winner) {
        if (!m_options.olderLogLines) Log("Play thread is Finished!\n");
        chunks->StopReader();
        return kMsgPlayFinished;
      }
      if (best > m_duration) {
        Log("record at %u ms lies beyond the duration %u ms\n", best, m_duration);
        return Fail();
      }
      if (m_options.beforeRecord) m_options.beforeRecord(best);
      const Turn turn = WaitUntilDue(best);
      if (turn != Turn::Go) continue;
      const uint8_t* body = nullptr;
      uint32_t time = 0, length = 0;
      if (!winner->NextRecord(body, time, length)) return Fail();
      if (winner->Kind() == smr::kAudio) {
        // Signed, so a record handed over early gives a negative value, not a huge one. At clock
        // 1025 a record for 1000 is 25 ms late and counts; exactly 20 does not.
        const int64_t late = static_cast<int64_t>(ClockNow()) - static_cast<int64_t>(time);
        if (late > static_cast<int64_t>(kAudioLateMs)) {
          ++lateAudio;
          latestMs = std::max(latestMs, static_cast<uint32_t>(late));
        }
      }
      if (!m_sink.OnRecord(winner->Kind(), time, body, length)) {
        Log("stream %u refused the record at %u ms (%u bytes)\n", winner->Kind(), time, length);
        return Fail();
      }
    }
  }();
  // No reader exists when the file failed to open. Otherwise it stops before the streams that were
  // given it are destroyed.
  if (chunks) chunks->StopReader();
  streams.clear();
  if (lateAudio)
    Log("%u audio records came more than %u ms late (the latest by %u ms): the sound may have paused for each\n",
        lateAudio, kAudioLateMs, latestMs);
  return result;
}
