// The recording half of the recorder library: stamps every media unit and event with the
// milliseconds since the recording started, gathers them per stream into chunk buffers and hands
// full chunks to the record file writer. One lock serialises every call; a stream writer's own lock
// guards its buffer.
#pragma once
#include <functional>
#include <memory>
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

  struct Options {
    CRecFileWriter::Options writer;  // files, clock, wall clock and log for every recording's writer
    CLogWriter* log = nullptr;
  };

  CMeetingRecorder() : CMeetingRecorder(Options{}) {}
  explicit CMeetingRecorder(Options options);
  ~CMeetingRecorder();

  // The size notice for the next recording: called with the command id when its file nears 2 GiB.
  int SetNotify(std::function<bool(int)> notify, int commandId, bool hasWindow);
  int StartRecord(const char* meetingName, const char* directory);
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

 private:
  CRecStreamWriter* Stream(uint32_t kind);
  int Append(uint32_t kind, const uint8_t* payload, uint32_t length, const uint8_t* extra, uint32_t extraLength);
  void SetErrorFromWriter();
  void StopLocked();
  void ReleaseWriters();

  Options m_opt;
  mutable CRITICAL_SECTION m_lock;
  std::vector<std::pair<uint32_t, uint32_t>> m_embedded;
  int m_error = kNoError;
  std::unique_ptr<CRecFileWriter> m_writer;
  std::unique_ptr<CRecStreamWriter> m_audio, m_video, m_chat, m_board, m_command;
  std::function<bool(int)> m_notify;
  int m_notifyCommand = 0;
  DWORD m_startTime = 0;
};
