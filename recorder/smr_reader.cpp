/*
 * Opens a recording, walks its linked index blocks into flat entry lists, checks those entries,
 * and then serves chunks, records and embedded files from them. Open goes from the header to the
 * chains to the entry checks; ReadChunkIndex can add the chunk chain later. The steps share
 * m_taken, the byte ranges already claimed: index blocks enter it first and accepted chunks after
 * them, so chunks can only be checked once both chains are read. A broken header or chain ends in
 * Fail, which closes the file and clears the index, while an entry dropped by the checks is
 * reported among the warnings.
 */
#include "smr_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <iterator>

#include "byte_order.h"
#include "text_cp936.h"

namespace {
// Broken entries of one kind beyond these are counted in one line.
constexpr size_t kWarningsPerKind = 10;

std::string Hex(uint64_t v) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}
}  // namespace

CSmrReader::~CSmrReader() { Close(); }

// May be called repeatedly. The header and index stay readable afterwards, but ReadAt refuses the
// negative descriptor. Closing also gives up the shared lock.
void CSmrReader::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void CSmrReader::ClearIndex() {
  m_chunkBlocks.clear();
  m_fileBlocks.clear();
  m_chunkEntries.clear();
  m_fileEntries.clear();
  m_taken.clear();
  m_fileByKeys.clear();
}

// Returns false so that a caller can report and leave in one statement. Warnings gathered so far
// are kept.
bool CSmrReader::Fail(std::string reason) {
  m_error = std::move(reason);
  ClearIndex();
  Close();
  return false;
}

bool CSmrReader::ReadAt(uint64_t offset, void* out, size_t length) const {
  // The length is compared with what remains after offset, so no sum is formed that a huge length
  // could wrap around.
  if (m_fd < 0 || offset > m_length || length > m_length - offset) return false;
  return SmrReadFully(m_fd, out, length, offset);
}

bool SmrReadFully(int fd, void* out, size_t length, uint64_t offset) {
  auto* p = static_cast<char*>(out);
  while (length > 0) {
    const ssize_t n = ::pread(fd, p, length, static_cast<off_t>(offset));
    // A signal that arrived before any byte was read is no failure: the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended with bytes still missing. By then out may be partly filled.
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool CSmrReader::Open(const std::string& path, bool withChunkIndex) {
  Close();
  m_error.clear();
  m_warnings.clear();
  ClearIndex();
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) return Fail("cannot open " + path + ": " + strerror(errno));
  // LOCK_NB refuses at once instead of waiting for an exclusive lock to go; several readers can
  // hold the shared lock together.
  if (::flock(m_fd, LOCK_SH | LOCK_NB) != 0) return Fail("the file is being recorded");
  struct stat st{};
  if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail("not a regular file");
  // Must be set before ReadHeader, since ReadAt measures each read against it.
  m_length = static_cast<uint64_t>(st.st_size);
  if (!ReadHeader()) return false;
  if (withChunkIndex && !ReadChain(m_header.chunkIndexHead, m_chunkBlocks, m_chunkEntries, "chunk"))
    return false;
  if (!ReadChain(m_header.fileIndexHead, m_fileBlocks, m_fileEntries, "file"))
    return false;
  CheckFileEntries();
  if (withChunkIndex) CheckChunkEntries();
  return true;
}

bool CSmrReader::ReadChunkIndex() {
  if (m_fd < 0) return false;
  m_chunkBlocks.clear();
  m_chunkEntries.clear();
  // The ranges are rebuilt from the file blocks alone. Chunk blocks left from an earlier read
  // would make the same chain look like a loop.
  m_taken.clear();
  TakeBlocks(m_fileBlocks);
  if (!ReadChain(m_header.chunkIndexHead, m_chunkBlocks, m_chunkEntries, "chunk")) return false;
  CheckChunkEntries();
  return true;
}

std::optional<uint64_t> CSmrReader::Overlapping(uint64_t start, uint64_t end) const {
  if (start >= end) return std::nullopt;  // an empty range takes nothing
  // Stored ranges do not overlap, so two candidates are enough: the first range starting at or
  // after start, and the one before it. With [156, 208) taken, a query for [200, 300) finds no
  // later range, steps back to 156 and sees that its end, 208, lies beyond 200.
  auto next = m_taken.lower_bound(start);
  if (next != m_taken.end() && next->first < end) return next->first;
  if (next != m_taken.begin() && std::prev(next)->second > start) return std::prev(next)->first;
  return std::nullopt;
}

void CSmrReader::Take(uint64_t start, uint64_t end) {
  // emplace ignores a second range with the same start, so new ranges must pass Overlapping before
  // they come here.
  if (start < end) m_taken.emplace(start, end);
}

void CSmrReader::TakeBlocks(const std::vector<Block>& blocks) {
  for (const Block& b : blocks) Take(b.offset, b.offset + smr::kBlockHeaderSize + uint64_t{b.count} * smr::kEntrySize);
}

bool CSmrReader::ReadHeader() {
  uint8_t h[smr::kHeaderSize];
  if (!ReadAt(0, h, sizeof h)) return Fail("short header");
  if (memcmp(h, smr::kMagic, 4) != 0) return Fail("bad magic");
  m_header.version = GetU32(h + 4);
  // Lower version numbers are accepted and read with the same layout.
  if (m_header.version > smr::kVersion) return Fail("unsupported version " + Hex(m_header.version));
  // The search is bounded by the field, so a name filling all 64 bytes without a zero is still
  // read correctly.
  size_t n = 0;
  while (n < smr::kNameField && h[8 + n] != 0) ++n;
  m_header.name.assign(reinterpret_cast<const char*>(h + 8), n);
  m_header.creationTime = GetI32(h + 72);
  m_header.duration = GetU32(h + 76);
  m_header.chunkIndexHead = GetI32(h + 80);
  m_header.fileIndexHead = GetI32(h + 84);
  m_header.streamCount = GetU32(h + 92);
  return true;
}

bool CSmrReader::ReadChain(int32_t head, std::vector<Block>& blocks,
                           std::vector<smr::IndexEntry>& entries, const char* what) {
  const std::string chain(what);
  int32_t next = head;
  while (next != smr::kNoBlock) {
    const uint32_t offset = static_cast<uint32_t>(next);
    // The offset is signed, so a negative value other than -1 is refused, and index blocks must
    // start below 2 GiB.
    if (next < 0 || offset < smr::kBodyStart)
      return Fail(chain + " index block offset " + Hex(offset) + " lies below the body");
    uint8_t hb[smr::kBlockHeaderSize];
    if (!ReadAt(offset, hb, sizeof hb))
      return Fail(chain + " index block at " + Hex(offset) + " lies past the end of the file");
    const smr::BlockHeader bh = smr::GetBlockHeader(hb);
    // Tested before count sizes a buffer: raw holds at most 1024 * 20 = 20480 bytes.
    if (bh.count > smr::kEntriesPerBlock)
      return Fail(chain + " index block at " + Hex(offset) + " holds " + std::to_string(bh.count) + " entries");
    // The bytes of every block (its header and the entries it counts) are its own: a chain that
    // comes back to a block, or blocks laid over one another, would make the index claim more
    // entries than the file holds.
    const uint64_t end = offset + smr::kBlockHeaderSize + uint64_t{bh.count} * smr::kEntrySize;
    if (const auto other = Overlapping(offset, end)) {
      if (*other == offset) return Fail(chain + " index chain loops back to " + Hex(offset));
      return Fail(chain + " index block at " + Hex(offset) + " overlaps the index block at " + Hex(*other));
    }
    std::vector<uint8_t> raw(bh.count * smr::kEntrySize);
    if (!raw.empty() && !ReadAt(offset + smr::kBlockHeaderSize, raw.data(), raw.size()))
      return Fail(chain + " index block at " + Hex(offset) + " reaches past the end of the file");
    // Even a block without entries claims its 12 header bytes. Each turn therefore uses up new
    // bytes of the file, and the chain has to end.
    Take(offset, end);
    for (uint32_t i = 0; i < bh.count; ++i) entries.push_back(smr::GetEntry(raw.data() + i * smr::kEntrySize));
    blocks.push_back(Block{offset, bh.count});
    next = bh.next;
  }
  return true;
}

void CSmrReader::CheckFileEntries() {
  std::vector<smr::IndexEntry> kept;
  size_t dropped = 0;
  for (const auto& e : m_fileEntries) {
    // Widened to 64 bits, as the sum of two 32-bit values could wrap to a small number and pass
    // the check.
    const uint64_t end = static_cast<uint64_t>(e.offset) + e.length;
    if (e.offset < smr::kBodyStart || end > m_length || e.length > kMaxEmbeddedLength) {
      if (++dropped <= kWarningsPerKind)
        m_warnings.push_back("embedded file (" + std::to_string(e.a) + ", " + std::to_string(e.b) + ") at " +
                             Hex(e.offset) + " length " + std::to_string(e.length) + " lies outside the file: dropped");
      // A dropped entry leaves its key pair free, so a later valid entry with the same keys can be
      // found.
      continue;
    }
    // The first entry of a key pair is the one found; later ones cannot be reached.
    m_fileByKeys.emplace((uint64_t{e.a} << 32) | e.b, kept.size());
    // Pushed after the lookup was filled, so the size stored there is this entry's position. The
    // positions hold for m_fileEntries after the swap.
    kept.push_back(e);
  }
  m_fileEntries.swap(kept);
  // With 13 bad entries, ten have a line of their own and this one counts the other 3.
  if (dropped > kWarningsPerKind)
    m_warnings.push_back(std::to_string(dropped - kWarningsPerKind) + " more embedded files lie outside the file: dropped");
}

void CSmrReader::CheckChunkEntries() {
  // Two entries may not list the same bytes, nor bytes of an index block: each byte of the file is
  // then read as a chunk at most once, however many entries the index holds. Entries outside the
  // body or too long are left for StreamChunks, which ends their stream.
  std::vector<smr::IndexEntry> kept;
  kept.reserve(m_chunkEntries.size());
  size_t dropped = 0;
  for (const auto& e : m_chunkEntries) {
    if (e.offset >= smr::kBodyStart && e.offset < m_length && e.length <= kMaxChunkLength) {
      // Cut at the file's end just as StreamChunks will cut it, so only bytes that exist are
      // claimed.
      const uint64_t end = std::min<uint64_t>(uint64_t{e.offset} + e.length, m_length);
      // The entry listed first wins. After a chunk at 0x1000 of length 0x200, one at 0x1100 is
      // dropped, but one at 0x1200 is kept because the end is exclusive. An empty chunk collides
      // with nothing.
      if (const auto other = Overlapping(e.offset, end)) {
        if (++dropped <= kWarningsPerKind)
          m_warnings.push_back("stream " + std::to_string(e.a) + ": chunk at " + Hex(e.offset) + " (" +
                               std::to_string(e.length) + " bytes) overlaps what lies at " + Hex(*other) + ": dropped");
        continue;
      }
      Take(e.offset, end);
    }
    kept.push_back(e);
  }
  m_chunkEntries.swap(kept);
  if (dropped > kWarningsPerKind)
    m_warnings.push_back(std::to_string(dropped - kWarningsPerKind) + " more chunks overlap what lies before them: dropped");
}

std::string CSmrReader::MeetingName() const {
  std::string out;
  if (!Cp936ToUtf8(m_header.name, out)) out = GetCp936Field(reinterpret_cast<const uint8_t*>(m_header.name.data()),
                                                            m_header.name.size());
  return out;
}

std::string CSmrReader::CreationText() const {
  // The stored value is taken as seconds since 1970. A failed conversion gives an empty string.
  const time_t t = m_header.creationTime;
  tm local{};
  if (!localtime_r(&t, &local)) return std::string();
  char buf[64];
  if (strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local) == 0) return std::string();
  return buf;
}

std::vector<smr::IndexEntry> CSmrReader::StreamChunks(uint32_t kind) {
  std::vector<smr::IndexEntry> out;
  bool first = true;
  uint32_t lastTime = 0;
  for (const auto& entry : m_chunkEntries) {
    if (entry.a != kind) continue;
    // Chunks play in index order; one whose first-record time goes back behind the chunk before
    // it is skipped. Chunks that start in the same millisecond are all kept.
    if (!first && entry.b < lastTime) continue;
    if (entry.offset < smr::kBodyStart || entry.offset >= m_length) {
      m_warnings.push_back("stream " + std::to_string(kind) + ": chunk at " + Hex(entry.offset) +
                           " lies outside the file: the stream ends there");
      break;
    }
    if (entry.length > kMaxChunkLength) {
      m_warnings.push_back("stream " + std::to_string(kind) + ": chunk at " + Hex(entry.offset) + " claims " +
                           std::to_string(entry.length) + " bytes: the stream ends there");
      break;
    }
    smr::IndexEntry e = entry;
    if (static_cast<uint64_t>(e.offset) + e.length > m_length) {
      // The remainder fits 32 bits because it is smaller than the claimed length. In a file of
      // 1000 bytes, a chunk at 900 claiming 300 is cut to 100.
      e.length = static_cast<uint32_t>(m_length - e.offset);
      m_warnings.push_back("stream " + std::to_string(kind) + ": chunk at " + Hex(entry.offset) +
                           " reaches past the end of the file: cut to " + std::to_string(e.length) + " bytes");
      out.push_back(e);
      break;  // nothing after a truncated chunk can lie inside the file
    }
    out.push_back(e);
    first = false;
    // Only a kept chunk moves the mark: of the times 10, 50, 20, 40, the last two are both
    // skipped, since each lies below 50.
    lastTime = e.b;
  }
  return out;
}

bool CSmrReader::LoadChunk(const smr::IndexEntry& chunk, std::vector<uint8_t>& out) const {
  // Tested before the resize, so an entry passed in straight from ChunkEntries cannot ask for a
  // huge buffer.
  if (chunk.length > kMaxChunkLength) return false;
  out.resize(chunk.length);
  return chunk.length == 0 || ReadAt(chunk.offset, out.data(), chunk.length);
}

bool CSmrReader::ParseRecords(const uint8_t* data, size_t length, std::vector<SmrRecord>& out) {
  size_t pos = 0;
  while (pos < length) {
    // Fewer than 8 bytes cannot hold a record header. Records parsed before this point stay in
    // out.
    if (length - pos < smr::kRecordHeaderSize) return false;
    const uint32_t time = GetU32(data + pos);
    const uint32_t n = GetU32(data + pos + 4);
    // The subtraction cannot go below zero after the check above. In a 20-byte chunk, a first
    // record of length 4 ends at 12, and the 8 bytes left can only hold a record of length 0.
    if (n > length - pos - smr::kRecordHeaderSize) return false;
    out.push_back(SmrRecord{time, data + pos + smr::kRecordHeaderSize, n});
    pos += smr::kRecordHeaderSize + n;
  }
  return true;
}

std::optional<smr::IndexEntry> CSmrReader::FindFile(uint32_t key1, uint32_t key2) const {
  // Both keys form one number with key1 in the high half, as in CheckFileEntries: (2, 5) becomes
  // 0x200000005.
  const auto it = m_fileByKeys.find((uint64_t{key1} << 32) | key2);
  if (it == m_fileByKeys.end()) return std::nullopt;
  return m_fileEntries[it->second];
}

bool CSmrReader::ReadEmbeddedFile(uint32_t key1, uint32_t key2, std::vector<uint8_t>& out) const {
  const auto entry = FindFile(key1, key2);
  if (!entry) return false;
  // CheckFileEntries has already limited the length to 64 MiB and to the file, which bounds this
  // buffer.
  out.resize(entry->length);
  return entry->length == 0 || ReadAt(entry->offset, out.data(), entry->length);
}

// Reads the header alone and skips the index. The local reader's destructor closes the file on
// each return path. A file under an exclusive lock gives 0, which a caller cannot tell from a
// stored duration of 0.
uint32_t CSmrReader::GetTotalTime(const std::string& path) {
  CSmrReader reader;
  reader.m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader.m_fd < 0) return 0;
  if (::flock(reader.m_fd, LOCK_SH | LOCK_NB) != 0) return 0;
  struct stat st{};
  if (::fstat(reader.m_fd, &st) != 0) return 0;
  reader.m_length = static_cast<uint64_t>(st.st_size);
  return reader.ReadHeader() ? reader.m_header.duration : 0;
}
