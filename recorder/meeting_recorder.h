// The recording half of the recorder library: stamps every media unit and event with the
// milliseconds since the recording started, gathers them per stream into chunk buffers and hands
// full chunks to the record file writer. One lock serialises every call; a stream writer's own lock
// guards its buffer.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "critical_section.h"
#include "rec_file_writer.h"
#include "smr_format.h"

class CLogWriter;

// One chunk buffer of one stream.
class CRecStreamWriter {
 public:
  // Largest record written as a chunk of its own when it does not fit the stream's buffer.
  static constexpr uint32_t kMaxOwnChunk = 4u << 20;

  CRecStreamWriter(uint32_t kind, uint32_t capacity);
  // Appends one record {time, n} + extra + payload at recordTime. 1 when appended; 0 when the file
  // writer refused a chunk (its kept error tells why) or the record is too large even on its own.
  int AppendRecord(const uint8_t* payload, uint32_t length, CRecFileWriter& writer, uint32_t recordTime,
                   const uint8_t* extra = nullptr, uint32_t extraLength = 0);
  // Hands the buffer to the file writer as one chunk; 1 when the buffer is empty afterwards.
  int Flush(CRecFileWriter& writer);
  // Flush, when the buffer's first record is at least maxAgeMs older than `now`.
  int FlushIfOlder(CRecFileWriter& writer, uint32_t now, uint32_t maxAgeMs);

  uint32_t Kind() const { return m_kind; }
  uint32_t Used() const { return m_used; }

 private:
  const uint32_t m_kind;
  const uint32_t m_capacity;
  uint32_t m_firstTime = 0;
  uint32_t m_used = 0;
  std::vector<uint8_t> m_buffer;
  CRITICAL_SECTION m_lock;
};

class CMeetingRecorder {
 public:
  enum ErrorState { kNoError = 0, kDiskFull = 1, kOtherError = 2 };
  // A stream's buffer goes to the file writer once its first record is this old, so that a
  // recorder killed at any moment loses at most the last two seconds.
  static constexpr uint32_t kMaxBufferedMs = 1000;
  // How often the recording's flusher looks at buffers that no new record flushes.
  static constexpr int kFlusherTickMs = 250;

  struct Options {
    CRecFileWriter::Options writer;  // files, clock, wall clock and log for every recording's writer
    CLogWriter* log = nullptr;
  };

  CMeetingRecorder() : CMeetingRecorder(Options{}) {}
  explicit CMeetingRecorder(Options options);
  ~CMeetingRecorder();

  // The size notice for the next recording: called with the command id when its file nears 2 GiB.
  int SetNotify(std::function<bool(int)> notify, int commandId, bool hasWindow);
  // Starts a recording (stopping a running one first). 0 when the file cannot be made, and also
  // when the recording it stopped ended with a file error: that error is then the error state.
  // A recording that starts clears the error state.
  int StartRecord(const char* meetingName, const char* directory);
  // Flushes and closes the recording. Afterwards the error state tells how its last writes went:
  // 0, or the state of a file error that the final flush or the writing before it met (kept until
  // the next start or ResetError, so the caller learns that the file lacks its end).
  void StopRecord();

  int WriteAudio(const uint8_t* payload, int length, int sourceId, uint32_t sequence);
  int WriteVideo(const uint8_t* frame, int length, int videoId);
  int WriteBoard(const uint8_t* data, int length);
  int WriteCommand(const uint8_t* data, int length);
  int WriteCommand(const smr::RecCommand& command);
  int WriteChat(const char* textUtf8, uint32_t colour);
  int WriteFile(const char* path, uint32_t key1, uint32_t key2);

  int GetErrorState() const;
  void ResetError();
  // The text of the error state (UTF-8); false for a state outside 0..2.
  static bool ErrorText(int state, std::string& text);
  bool IsRecording() const;
  std::string CurrentFile() const;
  // The file of the running recording, else of the last one; empty before any.
  std::string LastFile() const;

 private:
  CRecStreamWriter* Stream(uint32_t kind);
  int Append(uint32_t kind, const uint8_t* payload, uint32_t length, const uint8_t* extra, uint32_t extraLength);
  // With the recorder lock held: when the file writer has kept an error, what the stream buffers
  // hold goes to it as far as it takes it, the error state is set and true is returned.
  bool WriterFailed();
  // With the recorder lock held: flushes every stream buffer older than kMaxBufferedMs; false
  // when the file writer refused one (the error state is then set).
  bool FlushAged(uint32_t now);
  void SetErrorFromWriter();
  // Stops a running recording; the error state its writer ended with (kNoError when none ran).
  int StopLocked();
  void ReleaseWriters();
  void StartFlusher();
  void StopFlusher();
  void FlusherLoop();

  Options m_opt;
  mutable CRITICAL_SECTION m_lock;
  std::vector<std::pair<uint32_t, uint32_t>> m_embedded;
  std::atomic<int> m_error{kNoError};  // read without the lock: callers look at it often
  std::string m_lastFile;
  std::unique_ptr<CRecFileWriter> m_writer;
  std::unique_ptr<CRecStreamWriter> m_audio, m_video, m_chat, m_board, m_command;
  std::function<bool(int)> m_notify;
  int m_notifyCommand = 0;
  DWORD m_startTime = 0;
  // The recording's flusher thread: flushes aged buffers while no record comes.
  std::thread m_flusher;
  std::mutex m_flusherLock;  // guards m_flusherStop
  std::condition_variable m_flusherWake;
  bool m_flusherStop = false;
};
