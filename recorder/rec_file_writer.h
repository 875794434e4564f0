// Owns one meeting record file while it is recorded: creates it, writes the header, and appends
// chunks and embedded files from a job queue on a thread of its own, keeping both index chains, the
// duration field and the size notice up to date. Callers only copy a chunk into a job buffer.
#pragma once
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "buffer_queue.h"
#include "rec_file.h"
#include "smr_format.h"
#include "win32_time.h"
#include "worker_thread.h"

class CLogWriter;

// Causes of a kept file error, as the framework's file exception numbers them.
enum RecFileCause : int { kCauseNone = 0, kCauseGeneric = 1, kCauseAccessDenied = 5, kCauseHardIo = 10,
                          kCauseDiskFull = 13 };

struct RecFileError {
  int cause = kCauseNone;
  long osError = 0;
  std::string fileName;
};

// One chain of index blocks, linked from the header field at headOffset (80 chunks, 84 files).
class CIndexWriter {
 public:
  explicit CIndexWriter(uint32_t headOffset) : m_headOffset(headOffset) {}
  virtual ~CIndexWriter() = default;
  // Writes one entry into the slot after the counted and staged ones, opening a new block when
  // there is none or the current one is full; the entry is not counted yet. Needs RoomToStage().
  // Returns 0 or an errno value; on failure the chain on disk and in memory is as it was.
  int StageEntry(IRecFile& file, const smr::IndexEntry& entry);
  // Whether StageEntry has a slot: the staged entries of a full block are published first.
  bool RoomToStage() const { return m_staged == 0 || m_header.count + m_staged < smr::kEntriesPerBlock; }
  // Writes the last staged entry again (its slot's page is in the file, so this takes no space).
  int RestageLast(IRecFile& file, const smr::IndexEntry& entry);
  // Forgets the last staged entry: its slot lies beyond the count and no reader looks at it.
  void UnstageLast() { if (m_staged > 0) --m_staged; }
  // Counts the staged entries (rewrites the block header). The caller makes them and what they
  // point at durable first, so a count on disk never covers an entry or data that is not.
  int PublishEntries(IRecFile& file);
  int32_t BlockOffset() const { return m_blockOffset; }
  uint32_t Count() const { return m_header.count; }
  uint32_t Staged() const { return m_staged; }

 private:
  int NewBlock(IRecFile& file);

  const uint32_t m_headOffset;
  int32_t m_blockOffset = smr::kNoBlock;
  smr::BlockHeader m_header;
  uint32_t m_staged = 0;  // entries written after the counted ones
};

class CChunkIndexWriter final : public CIndexWriter {
 public:
  CChunkIndexWriter() : CIndexWriter(smr::kChunkIndexHeadOffset) {}
};

class CFileIndexWriter final : public CIndexWriter {
 public:
  CFileIndexWriter() : CIndexWriter(smr::kFileIndexHeadOffset) {}
};

class CRecFileWriter final : public CWorkerThread {
 public:
  struct Options {
    IRecFileFactory* files = nullptr;      // the real file system when null
    IClock* clock = nullptr;               // duration clock; timeGetTime when null
    std::function<time_t()> wallClock;     // creation time and file name; time() when empty
    CLogWriter* log = nullptr;
    DWORD jobCount = 3;
    DWORD jobSize = 262144;
  };
  static constexpr uint64_t kNoticeLow = 0x7FF80000;
  static constexpr uint64_t kNoticeHigh = 0x7FF80000ull + 0x80400;
  static constexpr size_t kCopyPiece = 131072;
  static constexpr uint64_t kMinFreeSpace = 0x500000;
  static constexpr uint32_t kDurationLeadMs = 5000;

  CRecFileWriter();
  explicit CRecFileWriter(Options options);
  ~CRecFileWriter() override;

  // The size notice: called once per file, on the writer's thread, with the command id, when the
  // file grows into the window just below 2 GiB. Returns whether the notice was delivered.
  int SetNotifyCallback(std::function<bool(int commandId)> notify, int commandId);

  // Creates "<directory>/<local time %Y-%m-%d-%H-%M-%S>.smr" (with "-1", "-2", ... when a recording
  // of the same second exists), writes the header with the meeting name (UTF-8; stored as CP936
  // cut to 63 bytes) and starts the thread. 1 on success. A directory whose disk has 5 MiB or less
  // free is refused with the disk-full error kept (its file name is the directory).
  int Open(const std::string& meetingName, const std::string& directory);
  int QueueChunk(const void* bytes, uint32_t length, uint32_t streamKind, uint32_t firstTime);
  int QueueFile(const std::string& path, uint32_t key1, uint32_t key2);
  // Writes every queued job, ends the thread and closes the file.
  void Stop();

  std::optional<RecFileError> GetFileError() const;
  std::string GetFilePath() const { return m_path; }
  bool IsOpen() const { return m_file != nullptr; }

 protected:
  DWORD Run() override;

 private:
  enum class JobResult { Done, Failed, Skipped };
  JobResult WriteChunk(const smr::IndexEntry& entry, const uint8_t* bytes, size_t length);
  // Appends the chunk with its duration and entry; 0 or an errno value. On failure the file is cut
  // back as far as its index chain allows.
  int AppendChunk(const smr::IndexEntry& entry, const uint8_t* bytes, size_t length);
  // On a full disk: the entry's slot first, then as many whole records of the chunk as still fit.
  void AppendWholeRecordsThatFit(const smr::IndexEntry& entry, const uint8_t* bytes, size_t length);
  JobResult WriteEmbeddedFile(smr::IndexEntry entry, const std::string& path);
  // 5 MiB or less free for this user (false when the free space cannot be asked).
  bool SpaceLow() const;
  void KeepDiskFull();
  bool RoomForOffsets(uint64_t length) const;
  bool FitsOffsets(uint64_t length);
  // Writes the elapsed time into the header; with sync also flushes the file.
  bool UpdateDuration(bool sync);
  // Before a chunk's flush: makes sure the header's duration is at least the elapsed time, so that
  // the flush leaves no record beyond it. It is written kDurationLeadMs ahead, so that only one
  // flush in that time has the header's page to write besides the chunk and its index entry; the
  // last update, when the writer stops, is exact.
  bool CoverDuration();
  // Stages the entry, flushes the file and counts the entry; 0 or an errno value (not kept).
  int AddEntryDurably(CIndexWriter& index, const smr::IndexEntry& entry);
  // Flushes the file and counts the chunk entries staged since the last flush; 0 or an errno
  // value (not kept).
  int CommitChunks();
  void KeepError(int cause, long osError);
  void KeepErrno(int err);
  // Cuts the file back to `length`, but never below the end of an index block that is linked.
  void Rollback(uint64_t length);
  void CheckSizeNotice();
  void Release();

  Options m_opt;
  std::unique_ptr<IRecFile> m_file;
  std::unique_ptr<CChunkIndexWriter> m_chunkIndex;
  std::unique_ptr<CFileIndexWriter> m_fileIndex;
  std::unique_ptr<CBufferQueue> m_jobs;
  mutable std::mutex m_errorLock;
  std::optional<RecFileError> m_error;
  std::function<bool(int)> m_notify;
  int m_notifyCommand = 0;
  bool m_noticeSent = false;
  bool m_diskFull = false;  // the disk-full error was kept (logged once)
  DWORD m_openTick = 0;
  uint32_t m_durationWritten = 0;  // the duration the header holds
  std::string m_path;
};
