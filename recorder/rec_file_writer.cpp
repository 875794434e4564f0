#include "rec_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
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

bool IsNoSpace(int err) { return err == ENOSPC || err == EDQUOT; }

// Where each whole record of a chunk ends, in order; a record that does not fit ends the list.
std::vector<size_t> RecordEnds(const uint8_t* bytes, size_t length) {
  std::vector<size_t> ends;
  size_t at = 0;
  while (length - at >= smr::kRecordHeaderSize) {
    const uint64_t end = at + smr::kRecordHeaderSize + static_cast<uint64_t>(GetU32(bytes + at + 4));
    if (end > length) break;
    at = static_cast<size_t>(end);
    ends.push_back(at);
  }
  return ends;
}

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
  if (!RoomToStage()) return EINVAL;
  if (m_blockOffset == smr::kNoBlock || m_header.count >= smr::kEntriesPerBlock) {
    if (int err = NewBlock(file)) return err;
  }
  const uint64_t block = static_cast<uint64_t>(m_blockOffset);
  uint8_t bytes[smr::kEntrySize];
  smr::PutEntry(bytes, entry);
  // Beyond the count, a reader ignores the slot until PublishEntries counts it.
  const uint64_t slot = m_header.count + m_staged;
  if (int err = file.WriteAt(block + smr::kBlockHeaderSize + smr::kEntrySize * slot, bytes, sizeof bytes)) return err;
  ++m_staged;
  return 0;
}

int CIndexWriter::RestageLast(IRecFile& file, const smr::IndexEntry& entry) {
  if (m_staged == 0) return EINVAL;
  uint8_t bytes[smr::kEntrySize];
  smr::PutEntry(bytes, entry);
  const uint64_t slot = m_header.count + m_staged - 1;
  return file.WriteAt(static_cast<uint64_t>(m_blockOffset) + smr::kBlockHeaderSize + smr::kEntrySize * slot, bytes,
                      sizeof bytes);
}

int CIndexWriter::PublishEntries(IRecFile& file) {
  if (m_staged == 0) return 0;
  smr::BlockHeader updated = m_header;
  updated.count += m_staged;
  uint8_t header[smr::kBlockHeaderSize];
  smr::PutBlockHeader(header, updated);
  if (int err = file.WriteAt(static_cast<uint64_t>(m_blockOffset), header, sizeof header)) return err;
  m_header = updated;
  m_staged = 0;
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

  // A folder without room for a recording is refused at once, before a file is made there: the
  // first chunk would fail on the same disk a second later.
  if (const std::optional<uint64_t> free = m_opt.files->FreeSpaceAt(directory); free && *free <= kMinFreeSpace) {
    if (m_opt.log)
      m_opt.log->Log(1, "The disk of %s has %llu bytes free: the recording does not start\n", directory.c_str(),
                     static_cast<unsigned long long>(*free));
    m_path = directory;
    KeepError(kCauseDiskFull, -1);
    Release();
    return 0;
  }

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
      if (int err = CommitChunks()) KeepErrno(err);
      UpdateDuration(true);
      break;
    }
    JobResult result = JobResult::Done;
    bool chunkWritten = false;
    const uint8_t* p = job->GetData();
    if (job->GetLength() >= kJobHeader) {
      const smr::IndexEntry entry = smr::GetEntry(p + 4);
      const size_t payload = job->GetLength() - kJobHeader;
      if (GetU32(p) == kJobChunk) {
        result = WriteChunk(entry, p + kJobHeader, std::min<size_t>(payload, entry.length));
        chunkWritten = true;
      } else if (GetU32(p) == kJobFile) {
        result = WriteEmbeddedFile(entry, std::string(reinterpret_cast<const char*>(p + kJobHeader)));
      }
    }
    m_jobs->PutFree(job);
    // A disk this job (or anyone else) brought down to too little room is reported now, not at
    // the next job, which may come much later: the recorder stops taking records at once.
    if (!m_diskFull && m_file && SpaceLow()) KeepDiskFull();
    // The duration reaches the disk with the next chunk's flush (or the last one below); a chunk
    // that was written has covered it already.
    if (!(chunkWritten && result == JobResult::Done) && !UpdateDuration(false)) result = JobResult::Failed;
    // Chunks that waited together are flushed together: one flush makes them all safe and lists
    // them, where a flush each would write the index block's page once per chunk. A group holds at
    // most as many chunks as there are job buffers, so no chunk waits for its flush longer than
    // the chunks queued behind it when it was taken (a caller that keeps the queue full gets a
    // flush every that many chunks).
    if (result == JobResult::Failed || m_jobs->GetFullCount() == 0 || m_chunkIndex->Staged() >= m_opt.jobCount) {
      if (int err = CommitChunks()) {
        KeepErrno(err);
        result = JobResult::Failed;
      }
    }
    CheckSizeNotice();
    if (result == JobResult::Failed) break;
  }
  // Nothing is written any more: wake callers waiting for a job buffer, so that they are refused
  // instead of waiting for ever.
  m_jobs->SetQuit(false);
  return 0;
}

bool CRecFileWriter::SpaceLow() const {
  const std::optional<uint64_t> free = m_file->FreeSpace();
  return free && *free <= kMinFreeSpace;
}

void CRecFileWriter::KeepDiskFull() {
  if (!m_diskFull && m_opt.log)
    m_opt.log->Log(1, "The disk of %s is full: the recording takes no more records, what it holds is written\n",
                   m_path.c_str());
  m_diskFull = true;
  KeepError(kCauseDiskFull, -1);
}

bool CRecFileWriter::RoomForOffsets(uint64_t length) const {
  // Offsets in the file are 32 bits: keep room for one more index block after the append.
  return m_file->Size() + length + smr::kIndexBlockSize <= kMaxOffset;
}

bool CRecFileWriter::FitsOffsets(uint64_t length) {
  if (RoomForOffsets(length)) return true;
  if (m_opt.log) m_opt.log->Log(0, "record file size limit reached: %s\n", m_path.c_str());
  KeepError(kCauseGeneric, -1);
  return false;
}

void CRecFileWriter::Rollback(uint64_t length) {
  // A block appended after `length` is already linked from the chain: it stays, empty or not.
  for (const CIndexWriter* index : {static_cast<const CIndexWriter*>(m_chunkIndex.get()),
                                    static_cast<const CIndexWriter*>(m_fileIndex.get())}) {
    if (!index || index->BlockOffset() == smr::kNoBlock) continue;
    const uint64_t blockEnd = static_cast<uint64_t>(index->BlockOffset()) + smr::kIndexBlockSize;
    if (static_cast<uint64_t>(index->BlockOffset()) >= length) length = std::max(length, blockEnd);
  }
  m_file->Truncate(length);
}

CRecFileWriter::JobResult CRecFileWriter::WriteChunk(const smr::IndexEntry& entry, const uint8_t* bytes,
                                                     size_t length) {
  if (!m_file) return JobResult::Failed;
  // Little space left counts as a full disk (the start and every job look, see Run): the recorder
  // is told and takes no more records, and what it had gathered until then still goes into the
  // space kept for it.
  if (!FitsOffsets(length)) return JobResult::Failed;
  const int err = AppendChunk(entry, bytes, length);
  if (err == 0) return JobResult::Done;
  if (!IsNoSpace(err)) {
    KeepErrno(err);
    return JobResult::Failed;
  }
  KeepDiskFull();
  AppendWholeRecordsThatFit(entry, bytes, length);
  return JobResult::Done;
}

int CRecFileWriter::AppendChunk(const smr::IndexEntry& entry, const uint8_t* bytes, size_t length) {
  // A full index block's staged entries are counted before the next block is opened.
  if (!m_chunkIndex->RoomToStage()) {
    if (int err = CommitChunks()) return err;
  }
  const uint64_t start = m_file->Size();
  if (int err = m_file->Append(bytes, length)) {
    Rollback(start);
    return err;
  }
  // The duration covers the chunk's records before its entry counts (the entry's flush takes it).
  if (!CoverDuration()) return EIO;
  smr::IndexEntry e = entry;
  e.offset = static_cast<uint32_t>(start);
  e.length = static_cast<uint32_t>(length);
  const int err = m_chunkIndex->StageEntry(*m_file, e);
  // Without room for its entry the chunk goes again; any other failure leaves it unlisted.
  if (IsNoSpace(err)) Rollback(start);
  return err;
}

void CRecFileWriter::AppendWholeRecordsThatFit(const smr::IndexEntry& entry, const uint8_t* bytes, size_t length) {
  // The entry's slot (and a new index block when it needs one) is taken first, so that the
  // records written after it can always be listed.
  smr::IndexEntry e = entry;
  e.offset = static_cast<uint32_t>(m_file->Size());
  e.length = 0;
  if ((!m_chunkIndex->RoomToStage() && CommitChunks() != 0) || m_chunkIndex->StageEntry(*m_file, e) != 0) {
    if (m_opt.log) m_opt.log->Log(1, "The disk is full: a chunk of stream %u (%zu bytes) is not written\n", entry.a, length);
    return;
  }
  const uint64_t start = m_file->Size();
  size_t written = 0;
  for (const size_t end : RecordEnds(bytes, length)) {
    if (m_file->Append(bytes + written, end - written) != 0) break;
    written = end;
  }
  m_file->Truncate(start + written);  // a record cut by the full disk goes again
  if (m_opt.log)
    m_opt.log->Log(1, "The disk is full: %zu of %zu bytes of a chunk of stream %u written, whole records only\n",
                   written, length, entry.a);
  if (written == 0) {
    m_chunkIndex->UnstageLast();
    return;
  }
  e.offset = static_cast<uint32_t>(start);
  e.length = static_cast<uint32_t>(written);
  // The slot's page is in the file already: writing it again takes no space.
  int err = m_chunkIndex->RestageLast(*m_file, e);
  if (!err && !CoverDuration()) err = EIO;
  if (!err) err = CommitChunks();
  if (err) KeepErrno(err);
}

// One flush for the chunks written since the last one (and one more when an entry opens an index
// block): their bytes and staged entries are written, the flush puts them on disk together with
// the previous count and the duration, and only then are the new entries counted. A file cut by a
// crash at any point therefore lists only complete chunks, and lists every chunk whose count was
// flushed.
int CRecFileWriter::CommitChunks() {
  if (!m_file || m_chunkIndex->Staged() == 0) return 0;
  int err = m_file->Sync();
  if (!err) err = m_chunkIndex->PublishEntries(*m_file);
  return err;
}

int CRecFileWriter::AddEntryDurably(CIndexWriter& index, const smr::IndexEntry& entry) {
  int err = index.StageEntry(*m_file, entry);
  if (!err) err = m_file->Sync();
  if (!err) err = index.PublishEntries(*m_file);
  return err;
}

CRecFileWriter::JobResult CRecFileWriter::WriteEmbeddedFile(smr::IndexEntry entry, const std::string& path) {
  if (!m_file) return JobResult::Failed;
  // A file that cannot be embedded is left out and the recording goes on: the space kept on a
  // nearly full disk is for the records.
  auto skip = [&](const char* why) {
    if (m_opt.log) m_opt.log->Log(1, "The file %s is not embedded: %s\n", path.c_str(), why);
    return JobResult::Skipped;
  };
  if (SpaceLow()) return skip("the disk is nearly full");
  const int src = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return skip(strerror(errno));
  const uint64_t start = m_file->Size();
  std::vector<uint8_t> piece(kCopyPiece);
  uint64_t copied = 0;
  JobResult result = JobResult::Done;
  std::string why;
  for (;;) {
    size_t got = 0;
    int readErr = 0;
    while (got < kCopyPiece) {
      const ssize_t n = ::read(src, piece.data() + got, kCopyPiece - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readErr = errno;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (readErr) {
      why = std::string("cannot read it: ") + strerror(readErr);
      result = JobResult::Skipped;
      break;
    }
    if (got > 0) {
      if (!RoomForOffsets(got)) {
        why = "the record file would pass 4 GiB";
        result = JobResult::Skipped;
        break;
      }
      if (int err = m_file->Append(piece.data(), got)) {
        if (IsNoSpace(err)) {
          why = "the disk is full";
          result = JobResult::Skipped;
        } else {
          KeepErrno(err);
          result = JobResult::Failed;
        }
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
    return result == JobResult::Skipped ? skip(why.c_str()) : result;
  }
  entry.offset = static_cast<uint32_t>(start);
  entry.length = static_cast<uint32_t>(copied);
  const int err = AddEntryDurably(*m_fileIndex, entry);
  if (IsNoSpace(err)) {
    Rollback(start);
    return skip("no room for its index entry");
  }
  if (err) KeepErrno(err);
  return err ? JobResult::Failed : JobResult::Done;
}

bool CRecFileWriter::UpdateDuration(bool sync) {
  if (!m_file) return true;
  const uint32_t elapsed = m_opt.clock->NowMs() - m_openTick;
  uint8_t bytes[4];
  PutU32(bytes, elapsed);
  int err = m_file->WriteAt(smr::kDurationOffset, bytes, sizeof bytes);
  if (!err && sync) err = m_file->Sync();
  if (err) {
    KeepErrno(err);
    return false;
  }
  m_durationWritten = elapsed;
  return true;
}

bool CRecFileWriter::CoverDuration() {
  if (!m_file) return true;
  const uint32_t elapsed = m_opt.clock->NowMs() - m_openTick;
  if (m_durationWritten >= elapsed) return true;
  // A file cut short by a crash may then show up to the lead more than its last record; it plays
  // to that record and ends.
  const uint32_t ahead = elapsed > 0xFFFFFFFFu - kDurationLeadMs ? 0xFFFFFFFFu : elapsed + kDurationLeadMs;
  uint8_t bytes[4];
  PutU32(bytes, ahead);
  if (int err = m_file->WriteAt(smr::kDurationOffset, bytes, sizeof bytes)) {
    KeepErrno(err);
    return false;
  }
  m_durationWritten = ahead;
  return true;
}

void CRecFileWriter::CheckSizeNotice() {
  if (m_noticeSent || !m_notify || !m_file) return;
  const uint64_t size = m_file->Size();
  if (size >= kNoticeLow && size < kNoticeHigh) m_noticeSent = m_notify(m_notifyCommand);
}
