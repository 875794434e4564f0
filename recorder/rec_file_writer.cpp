#include "rec_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "byte_order.h"
#include "log_writer.h"
#include "text_cp936.h"

namespace {

constexpr size_t kJobHeader = 24;  // type, then the 20-byte index entry
constexpr uint32_t kJobChunk = 0;
constexpr uint32_t kJobFile = 1;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFull;

int CauseOf(int err) {
  switch (err) {
    case ENOSPC: case EDQUOT: return kCauseDiskFull;
    case EACCES: case EPERM: case EROFS: return kCauseAccessDenied;
    default: return kCauseHardIo;
  }
}

}  // namespace

int CIndexWriter::NewBlock(IRecFile& file) {
  const uint64_t offset = file.Size();
  if (offset + smr::kIndexBlockSize > kMaxOffset) return EFBIG;
  uint8_t header[smr::kBlockHeaderSize];
  smr::PutBlockHeader(header, smr::BlockHeader{});
  // The block is in the file, at its full size and on disk, before anything links to it: a failure
  // on the way leaves the old chain as it was.
  int err = file.Append(header, sizeof header);
  if (!err) err = file.Truncate(offset + smr::kIndexBlockSize);
  if (!err) err = file.Sync();
  if (!err) {
    uint8_t link[4];
    PutI32(link, static_cast<int32_t>(offset));
    const uint64_t at = m_blockOffset == smr::kNoBlock ? m_headOffset : static_cast<uint64_t>(m_blockOffset);
    err = file.WriteAt(at, link, sizeof link);
  }
  if (err) {
    file.Truncate(offset);
    return err;
  }
  if (m_blockOffset != smr::kNoBlock) m_header.next = static_cast<int32_t>(offset);
  m_blockOffset = static_cast<int32_t>(offset);
  m_header = smr::BlockHeader{};
  return 0;
}

int CIndexWriter::StageEntry(IRecFile& file, const smr::IndexEntry& entry) {
  if (m_blockOffset == smr::kNoBlock || m_header.count >= smr::kEntriesPerBlock) {
    if (int err = NewBlock(file)) return err;
  }
  const uint64_t block = static_cast<uint64_t>(m_blockOffset);
  uint8_t bytes[smr::kEntrySize];
  smr::PutEntry(bytes, entry);
  // Beyond the count, a reader ignores the slot until PublishEntry counts it.
  return file.WriteAt(block + smr::kBlockHeaderSize + smr::kEntrySize * m_header.count, bytes, sizeof bytes);
}

int CIndexWriter::PublishEntry(IRecFile& file) {
  smr::BlockHeader updated = m_header;
  ++updated.count;
  uint8_t header[smr::kBlockHeaderSize];
  smr::PutBlockHeader(header, updated);
  if (int err = file.WriteAt(static_cast<uint64_t>(m_blockOffset), header, sizeof header)) return err;
  m_header = updated;
  return 0;
}

CRecFileWriter::CRecFileWriter() : CRecFileWriter(Options{}) {}

CRecFileWriter::CRecFileWriter(Options options) : CWorkerThread(nullptr, 0), m_opt(std::move(options)) {
  if (!m_opt.files) m_opt.files = &CPosixRecFileFactory::Instance();
  if (!m_opt.clock) m_opt.clock = &CSystemClock::Instance();
  if (!m_opt.wallClock) m_opt.wallClock = [] { return time(nullptr); };
  if (m_opt.jobCount == 0) m_opt.jobCount = 1;
}

CRecFileWriter::~CRecFileWriter() { Stop(); }

int CRecFileWriter::SetNotifyCallback(std::function<bool(int)> notify, int commandId) {
  m_notify = std::move(notify);
  m_notifyCommand = commandId;
  return m_notify ? 1 : 0;
}

std::optional<RecFileError> CRecFileWriter::GetFileError() const {
  std::lock_guard<std::mutex> guard(m_errorLock);
  return m_error;
}

void CRecFileWriter::KeepError(int cause, long osError) {
  std::lock_guard<std::mutex> guard(m_errorLock);
  if (!m_error) m_error.emplace();
  m_error->cause = cause;
  m_error->osError = osError;
  m_error->fileName = m_path;
}

void CRecFileWriter::KeepErrno(int err) { KeepError(CauseOf(err), err); }

void CRecFileWriter::Release() {
  m_file.reset();
  m_chunkIndex.reset();
  m_fileIndex.reset();
}

int CRecFileWriter::Open(const std::string& meetingName, const std::string& directory) {
  if (IsRunning()) return 0;
  if (IsStarted()) Join();  // a thread that ended after a failure is released before a new file
  Release();
  {
    std::lock_guard<std::mutex> guard(m_errorLock);
    m_error.reset();
  }
  m_noticeSent = false;
  m_chunkIndex = std::make_unique<CChunkIndexWriter>();
  m_fileIndex = std::make_unique<CFileIndexWriter>();
  m_openTick = m_opt.clock->NowMs();

  const time_t now = m_opt.wallClock();
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
  if (m_opt.log) m_opt.log->Log(1, "保存文件路径：%s", directory.c_str());

  // A recording started in the same second as an earlier one gets "-1", "-2", ... instead of
  // replacing it.
  int err = 0;
  for (int n = 0; n < 1000 && !m_file; ++n) {
    m_path = directory + "/" + stamp + (n ? "-" + std::to_string(n) : std::string()) + ".smr";
    m_file = m_opt.files->CreateNew(m_path, err);
    if (!m_file && err != EEXIST) break;
  }
  if (!m_file) {
    // An open that merely fails keeps no file error: the recorder's error state stays as it is.
    if (m_opt.log) m_opt.log->Log(1, "打开%s文件失败", directory.c_str());
    Release();
    return 0;
  }

  smr::FileHeader header;
  header.name = smr::CutMeetingName(ToCp936Lossy(meetingName));
  header.creationTime = static_cast<int32_t>(now);
  const std::vector<uint8_t> head = smr::BuildHeaderAndStreamTable(header);
  if (int werr = m_file->Append(head.data(), head.size())) {
    KeepErrno(werr);
    Release();
    return 0;
  }
  m_jobs = std::make_unique<CBufferQueue>(m_opt.jobCount, m_opt.jobSize);
  if (!m_jobs->IsValid() || !Start()) {
    KeepError(kCauseGeneric, -1);
    Release();
    return 0;
  }
  return 1;
}

int CRecFileWriter::QueueChunk(const void* bytes, uint32_t length, uint32_t streamKind, uint32_t firstTime) {
  if (!bytes || !IsRunning() || !m_file) return 0;
  CDataBuffer* job = m_jobs->GetFree(INFINITE);
  if (!job) return 0;  // the writer has stopped meanwhile
  const uint64_t need = kJobHeader + static_cast<uint64_t>(length);
  if (job->GetCapacity() < need && (need > 0xFFFFFFFFull || !job->Resize(static_cast<DWORD>(need)))) {
    m_jobs->PutFree(job);
    return 0;
  }
  uint8_t* p = job->GetData();
  PutU32(p, kJobChunk);
  smr::PutEntry(p + 4, smr::IndexEntry{streamKind, firstTime, 0xFFFFFFFFu, length, 0});
  memcpy(p + kJobHeader, bytes, length);
  job->SetLength(static_cast<DWORD>(need));
  m_jobs->PutFull(job);
  return 1;
}

int CRecFileWriter::QueueFile(const std::string& path, uint32_t key1, uint32_t key2) {
  if (path.empty() || !IsRunning() || !m_file) return 0;
  CDataBuffer* job = m_jobs->GetFree(INFINITE);
  if (!job) return 0;
  const size_t need = kJobHeader + path.size() + 1;
  if (job->GetCapacity() < need && !job->Resize(static_cast<DWORD>(need))) {
    m_jobs->PutFree(job);
    return 0;
  }
  uint8_t* p = job->GetData();
  PutU32(p, kJobFile);
  smr::PutEntry(p + 4, smr::IndexEntry{key1, key2, 0xFFFFFFFFu, 0, 0});
  memcpy(p + kJobHeader, path.c_str(), path.size() + 1);
  job->SetLength(static_cast<DWORD>(need));
  m_jobs->PutFull(job);
  return 1;
}

void CRecFileWriter::Stop() {
  if (!IsStarted() || !m_jobs) {
    Release();
    return;
  }
  m_jobs->SetQuit(true);
  Join();
  Release();
}

DWORD CRecFileWriter::Run() {
  for (;;) {
    CDataBuffer* job = m_jobs->GetFull(INFINITE);
    if (!job) {
      UpdateDuration(true);
      break;
    }
    JobResult result = JobResult::Done;
    const uint8_t* p = job->GetData();
    if (job->GetLength() >= kJobHeader) {
      const smr::IndexEntry entry = smr::GetEntry(p + 4);
      const size_t payload = job->GetLength() - kJobHeader;
      if (GetU32(p) == kJobChunk) {
        result = WriteChunk(entry, p + kJobHeader, std::min<size_t>(payload, entry.length));
      } else if (GetU32(p) == kJobFile) {
        result = WriteEmbeddedFile(entry, std::string(reinterpret_cast<const char*>(p + kJobHeader)));
      }
    }
    m_jobs->PutFree(job);
    // The duration reaches the disk with the next chunk's flush (or the last one below).
    if (!UpdateDuration(false)) result = JobResult::Failed;
    CheckSizeNotice();
    if (result == JobResult::Failed) break;
  }
  // Nothing is written any more: wake callers waiting for a job buffer, so that they are refused
  // instead of waiting for ever.
  m_jobs->SetQuit(false);
  return 0;
}

bool CRecFileWriter::HasDiskSpace() {
  const std::optional<uint64_t> free = m_file->FreeSpace();
  if (!free || *free > kMinFreeSpace) return true;
  KeepError(kCauseDiskFull, -1);
  return false;
}

bool CRecFileWriter::FitsOffsets(uint64_t length) {
  // Offsets in the file are 32 bits: keep room for one more index block after the append.
  if (m_file->Size() + length + smr::kIndexBlockSize <= kMaxOffset) return true;
  if (m_opt.log) m_opt.log->Log(0, "record file size limit reached: %s\n", m_path.c_str());
  KeepError(kCauseGeneric, -1);
  return false;
}

void CRecFileWriter::Rollback(uint64_t length) { m_file->Truncate(length); }

CRecFileWriter::JobResult CRecFileWriter::WriteChunk(const smr::IndexEntry& entry, const uint8_t* bytes,
                                                     size_t length) {
  if (!m_file) return JobResult::Failed;
  if (!HasDiskSpace() || !FitsOffsets(length)) return JobResult::Failed;
  const uint64_t start = m_file->Size();
  if (int err = m_file->Append(bytes, length)) {
    KeepErrno(err);
    Rollback(start);
    return JobResult::Failed;
  }
  smr::IndexEntry e = entry;
  e.offset = static_cast<uint32_t>(start);
  e.length = static_cast<uint32_t>(length);
  return AddEntryDurably(*m_chunkIndex, e) ? JobResult::Done : JobResult::Failed;
}

// One flush per entry (and one more when the entry opens an index block): the chunk's bytes and
// its staged entry are written, the flush puts them on disk together with the previous entry's
// count and the duration, and only then is the new entry counted. A file cut by a crash at any
// point therefore lists only complete chunks, and lists every chunk whose count was flushed.
bool CRecFileWriter::AddEntryDurably(CIndexWriter& index, const smr::IndexEntry& entry) {
  int err = index.StageEntry(*m_file, entry);
  if (!err) err = m_file->Sync();
  if (!err) err = index.PublishEntry(*m_file);
  if (err) KeepErrno(err);
  return err == 0;
}

CRecFileWriter::JobResult CRecFileWriter::WriteEmbeddedFile(smr::IndexEntry entry, const std::string& path) {
  if (!m_file) return JobResult::Failed;
  if (!HasDiskSpace()) return JobResult::Failed;
  const int src = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) {
    if (m_opt.log) m_opt.log->Log(1, "Cannot open the file to embed %s: %s\n", path.c_str(), strerror(errno));
    return JobResult::Skipped;
  }
  const uint64_t start = m_file->Size();
  std::vector<uint8_t> piece(kCopyPiece);
  uint64_t copied = 0;
  JobResult result = JobResult::Done;
  for (;;) {
    size_t got = 0;
    bool readFailed = false;
    while (got < kCopyPiece) {
      const ssize_t n = ::read(src, piece.data() + got, kCopyPiece - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readFailed = true;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (readFailed) {
      if (m_opt.log) m_opt.log->Log(1, "Cannot read the file to embed %s: %s\n", path.c_str(), strerror(errno));
      result = JobResult::Skipped;
      break;
    }
    if (got > 0) {
      if (!FitsOffsets(got)) {
        result = JobResult::Failed;
        break;
      }
      if (int err = m_file->Append(piece.data(), got)) {
        KeepErrno(err);
        result = JobResult::Failed;
        break;
      }
      copied += got;
      if (!UpdateDuration(false)) {
        result = JobResult::Failed;
        break;
      }
    }
    if (got < kCopyPiece) break;
  }
  ::close(src);
  if (result != JobResult::Done) {
    Rollback(start);
    return result;
  }
  entry.offset = static_cast<uint32_t>(start);
  entry.length = static_cast<uint32_t>(copied);
  return AddEntryDurably(*m_fileIndex, entry) ? JobResult::Done : JobResult::Failed;
}

bool CRecFileWriter::UpdateDuration(bool sync) {
  if (!m_file) return true;
  uint8_t bytes[4];
  PutU32(bytes, m_opt.clock->NowMs() - m_openTick);
  int err = m_file->WriteAt(smr::kDurationOffset, bytes, sizeof bytes);
  if (!err && sync) err = m_file->Sync();
  if (err) {
    KeepErrno(err);
    return false;
  }
  return true;
}

void CRecFileWriter::CheckSizeNotice() {
  if (m_noticeSent || !m_notify || !m_file) return;
  const uint64_t size = m_file->Size();
  if (size >= kNoticeLow && size < kNoticeHigh) m_noticeSent = m_notify(m_notifyCommand);
}
