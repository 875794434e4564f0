// CRecFileParser: the player. StartPlay checks the file and starts the "File Parser Thread",
// which merges the five streams of the file by time and hands each record to the record sink when
// the play clock reaches it. The host's thread pauses, resumes and seeks; a seek rebuilds the
// whiteboard, layout and chat from the start of the file and resumes audio and video at the target.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "chunk_reader.h"
#include "player_sink.h"
#include "smr_format.h"
#include "win32_time.h"
#include "worker_thread.h"

class CLogWriter;

class CRecFileParser : public CWorkerThread {
 public:
  static constexpr uint32_t kNoSeek = 0xFFFFFFFF;
  // An audio record handed over more than a frame after its time (a parser thread that did not get
  // the CPU in time) finds the sound device has played on without it: a gap of silence, the record
  // heard after it. Such records are counted and the count logged at the end of each pass.
  static constexpr uint32_t kAudioLateMs = 20;

  struct Options {
    CLogWriter* log = nullptr;
    IClock* clock = nullptr;               // the system clock when null
    CManualClock* virtualClock = nullptr;  // when set, a wait for a record advances it instead
    IPlayerAudioDevice* audio = nullptr;
    PlayerMessagePoster poster = nullptr;
    std::function<std::unique_ptr<CChunkReader>()> makeChunkReader;  // tests inject read errors
    std::function<void(uint32_t nextTime)> beforeRecord;             // on the parser thread
    bool olderLogLines = false;
  };

  CRecFileParser(IPlayerSink& sink, Options options);
  ~CRecFileParser() override;

  // True when the parser thread started. A file that cannot be played gives false and a log line.
  bool StartPlay(HWND host, const std::string& path);
  // Stops the parser (also when paused or seeking) and the sink; returns once the thread has ended.
  void StopPlay();

  std::string MeetingName() const { return m_name; }
  std::string MeetingDate() const { return m_date; }
  uint32_t TotalTime() const { return m_duration; }
  uint32_t CurTime();
  // Seeks; false beyond the duration. After the file has played to its end (or failed), the seek
  // plays it again from the sought time: a thread is started anew and reads what it needs.
  bool SetCurTime(uint32_t ms);
  void PausePlay();
  void ResumePlay();
  bool IsPaused() const { return !m_run.load(); }
  void SetWindowRect(const RECT& rect) { m_sink.SetWindowRect(rect); }

  std::optional<smr::IndexEntry> FindEmbeddedFile(uint32_t key1, uint32_t key2) const;
  // 1 when exactly the entry's bytes were read into the buffer, else 0.
  int ReadEmbeddedFile(uint32_t key1, uint32_t key2, uint8_t* buffer, uint32_t size) const;

 protected:
  DWORD Run() override;

 private:
  enum class Turn { Go, Again, Stopped };
  void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void Post(unsigned int message);
  DWORD NowMs() const;
  uint32_t ClockNow() const;
  Turn WaitForTurn();
  Turn WaitUntilDue(uint32_t time);
  DWORD Fail();
  // One pass over the file, from the seek that is pending when it starts; the message that ended
  // it (0 when stopped).
  DWORD Play();

  IPlayerSink& m_sink;
  Options m_options;

  std::mutex m_lock;  // the player lock: run state, pending seek and the clock on a seek
  std::condition_variable m_cv;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_run{true};
  uint32_t m_pendingSeek = kNoSeek;
  uint64_t m_seekCount = 0;  // seeks asked for so far; a pass that ended without one that came is played again
  std::atomic<bool> m_alive{false};
  std::atomic<uint32_t> m_clockBase{0};
  std::atomic<uint32_t> m_startTick{0};

  std::string m_name, m_date;
  uint32_t m_duration = 0;
  HWND m_host = nullptr;
  std::string m_path;
  std::unordered_map<uint64_t, smr::IndexEntry> m_files;  // (key 1, key 2): the first such entry
};
