/*
 * Gathers records into one buffer per stream and passes the buffers on as chunks. The Write
 * methods for media and events check their input, build any bytes that precede the payload and
 * call Append under m_lock; Append stamps the time, flushes aged buffers and gives the record to
 * its CRecStreamWriter, which queues chunks on m_writer. WriteFile goes straight to m_writer. A
 * flusher thread does the ageing while no records come. StartRecord creates the writer and streams
 * together and they are released together, so a null m_writer means no recording. An error in
 * m_error makes Append refuse records until it is cleared.
 */
#include "meeting_recorder.h"

#include <cstring>

#include "byte_order.h"
#include "log_writer.h"
#include "scoped_lock.h"
#include "text_cp936.h"

namespace {
// Kept apart from 0 so that Append can drop one oversized record without stopping the recording.
constexpr int kTooLarge = -1;
}

CRecStreamWriter::CRecStreamWriter(uint32_t kind, uint32_t capacity)
    : m_kind(kind), m_capacity(capacity), m_buffer(capacity) {}

int CRecStreamWriter::Flush(CRecFileWriter& writer) {
  CScopedLock guard(&m_lock);
  if (m_used == 0) return 1;
  // On a refusal m_used stays as it is, so the bytes are kept for another try; after a success the
  // buffer is refilled from its start.
  if (!writer.QueueChunk(m_buffer.data(), m_used, m_kind, m_firstTime)) return 0;
  m_used = 0;
  return 1;
}

int CRecStreamWriter::FlushIfOlder(CRecFileWriter& writer, uint32_t now, uint32_t maxAgeMs) {
  CScopedLock guard(&m_lock);
  // The unsigned difference holds across a wrap of the millisecond count. With maxAgeMs 1000, an
  // age of 999 stays and 1000 goes. Flush then takes m_lock again, so the lock has to be
  // re-entrant.
  if (m_used == 0 || now - m_firstTime < maxAgeMs) return 1;
  return Flush(writer);
}

int CRecStreamWriter::AppendRecord(const uint8_t* payload, uint32_t length, CRecFileWriter& writer,
                                   uint32_t recordTime, const uint8_t* extra, uint32_t extraLength) {
  // Summed in 64 bits, since two 32-bit lengths could wrap and slip past the size checks.
  const uint64_t n = static_cast<uint64_t>(length) + extraLength;
  const uint64_t total = smr::kRecordHeaderSize + n;
  auto put = [&](uint8_t* p) {
    smr::PutRecordHeader(p, recordTime, static_cast<uint32_t>(n));
    if (extraLength) memcpy(p + smr::kRecordHeaderSize, extra, extraLength);
    if (length) memcpy(p + smr::kRecordHeaderSize + extraLength, payload, length);
  };
  CScopedLock guard(&m_lock);
  if (total > m_capacity) {
    // Too large for the buffer: after what the buffer holds (chunks stay in time order) it goes
    // as a chunk of its own, up to a bound.
    if (total > kMaxOwnChunk) return kTooLarge;
    if (!Flush(writer)) return 0;
    std::vector<uint8_t> own(total);
    put(own.data());
    return writer.QueueChunk(own.data(), static_cast<uint32_t>(total), m_kind, recordTime);
  }
  // A record that fills the buffer exactly still fits: with capacity 100 and 60 used, 40 bytes are
  // added, while 41 flush first.
  if (m_capacity < m_used + total && !Flush(writer)) return 0;
  // The first record gives the chunk its time, and FlushIfOlder measures the age from it.
  if (m_used == 0) m_firstTime = recordTime;
  put(m_buffer.data() + m_used);
  m_used += static_cast<uint32_t>(total);
  return 1;
}

CMeetingRecorder::CMeetingRecorder(Options options) : m_opt(std::move(options)) {
  if (!m_opt.writer.clock) m_opt.writer.clock = &CSystemClock::Instance();
}

// Joins the flusher before the members it uses are destroyed; a std::thread destroyed while
// joinable ends the program.
CMeetingRecorder::~CMeetingRecorder() { StopRecord(); }

int CMeetingRecorder::SetNotify(std::function<bool(int)> notify, int commandId, bool hasWindow) {
  CScopedLock guard(&m_lock);
  // Taken up by the next StartRecord; a running recording keeps the callback it started with.
  m_notify = std::move(notify);
  m_notifyCommand = commandId;
  return hasWindow ? 1 : 0;
}

bool CMeetingRecorder::IsRecording() const {
  CScopedLock guard(&m_lock);
  return m_writer != nullptr;
}

std::string CMeetingRecorder::CurrentFile() const {
  CScopedLock guard(&m_lock);
  return m_writer ? m_writer->GetFilePath() : std::string();
}

std::string CMeetingRecorder::LastFile() const {
  CScopedLock guard(&m_lock);
  return m_writer ? m_writer->GetFilePath() : m_lastFile;
}

int CMeetingRecorder::GetErrorState() const { return m_error.load(); }

void CMeetingRecorder::ResetError() {
  CScopedLock guard(&m_lock);
  m_error = kNoError;
}

bool CMeetingRecorder::ErrorText(int state, std::string& text) {
  switch (state) {
    case kNoError: text = "无错误发生"; return true;
    case kDiskFull: text = "磁盘空间不够,请检查磁盘剩余空间"; return true;
    case kOtherError: text = "未知错误"; return true;
    default: return false;
  }
}

int CMeetingRecorder::StartRecord(const char* meetingName, const char* directory) {
  CScopedLock guard(&m_lock);
  if (m_writer) {
    // The recording it replaces must have reached its file whole; when it did not, no new file is
    // started and the caller learns why.
    const int stopped = StopLocked();
    if (stopped != kNoError) {
      m_error = stopped;
      return 0;
    }
  }
  m_writer = std::make_unique<CRecFileWriter>(m_opt.writer);
  m_audio = std::make_unique<CRecStreamWriter>(smr::kAudio, smr::ChunkCapacity(smr::kAudio));
  m_video = std::make_unique<CRecStreamWriter>(smr::kVideo, smr::ChunkCapacity(smr::kVideo));
  m_chat = std::make_unique<CRecStreamWriter>(smr::kChat, smr::ChunkCapacity(smr::kChat));
  m_board = std::make_unique<CRecStreamWriter>(smr::kWhiteboard, smr::ChunkCapacity(smr::kWhiteboard));
  m_command = std::make_unique<CRecStreamWriter>(smr::kCommand, smr::ChunkCapacity(smr::kCommand));
  if (m_notify) m_writer->SetNotifyCallback(m_notify, m_notifyCommand);
  if (m_writer->Open(meetingName ? meetingName : "", directory ? directory : "")) {
    // Time zero is taken once the file is open, so the time spent on opening does not count in
    // record times.
    m_startTime = m_opt.writer.clock->NowMs();
    m_embedded.clear();
    m_error = kNoError;
    StartFlusher();
    return 1;
  }
  if (const auto error = m_writer->GetFileError())
    m_error = error->cause == kCauseDiskFull ? kDiskFull : kOtherError;
  ReleaseWriters();
  return 0;
}

void CMeetingRecorder::StopRecord() {
  CScopedLock guard(&m_lock);
  m_error = StopLocked();
}

int CMeetingRecorder::StopLocked() {
  if (!m_writer) return kNoError;
  StopFlusher();
  bool refused = false;
  for (CRecStreamWriter* s : {m_audio.get(), m_video.get(), m_board.get(), m_chat.get(), m_command.get()}) {
    // The first refusal ends the flushing; when the writer holds no error to explain it, the state
    // becomes kOtherError below.
    if (s->Flush(*m_writer)) continue;
    refused = true;
    break;
  }
  // Every chunk queued so far is written (or fails) before the writer's thread ends.
  m_writer->Stop();
  const auto error = m_writer->GetFileError();
  int state = kNoError;
  if (error) state = error->cause == kCauseDiskFull ? kDiskFull : kOtherError;
  else if (refused) state = kOtherError;
  if (state != kNoError && m_opt.log)
    m_opt.log->Log(1, "Recording stopped with a file error (cause %d, system error %ld) in %s: its end is not in the file\n",
                   error ? error->cause : kCauseGeneric, error ? error->osError : -1L, m_writer->GetFilePath().c_str());
  m_lastFile = m_writer->GetFilePath();
  ReleaseWriters();
  return state;
}

void CMeetingRecorder::ReleaseWriters() {
  m_writer.reset();
  m_audio.reset();
  m_video.reset();
  m_chat.reset();
  m_board.reset();
  m_command.reset();
}

void CMeetingRecorder::StartFlusher() {
  {
    std::lock_guard<std::mutex> guard(m_flusherLock);
    // An earlier stop left the flag true; without this the new thread would end at once.
    m_flusherStop = false;
  }
  m_flusher = std::thread([this] { FlusherLoop(); });
}

void CMeetingRecorder::StopFlusher() {
  // With the recorder lock held: the flusher only ever tries that lock, so it cannot wait for us.
  if (!m_flusher.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_flusherLock);
    m_flusherStop = true;
  }
  m_flusherWake.notify_all();
  m_flusher.join();
}

void CMeetingRecorder::FlusherLoop() {
  std::unique_lock<std::mutex> wake(m_flusherLock);
  // wait_for gives the predicate's value: false after a tick without a stop, true on a stop, which
  // ends the loop. The flag is tested before each wait, so a stop set while the lock was released
  // below is not missed.
  while (!m_flusherWake.wait_for(wake, std::chrono::milliseconds(kFlusherTickMs), [this] { return m_flusherStop; })) {
    wake.unlock();
    // A busy recorder flushes its aged buffers itself on every record.
    if (m_lock.TryEnter()) {
      // If the recorder lock is free, a lone record goes out at the first tick that finds it 1000
      // ms old, so after roughly 1000 to 1250 ms.
      if (m_writer && m_error == kNoError && !WriterFailed()) FlushAged(m_opt.writer.clock->NowMs() - m_startTime);
      m_lock.Leave();
    }
    wake.lock();
  }
}

// Needs a non-null m_writer. It sets m_error, which its callers test first, so the message is
// logged once until the error is cleared.
bool CMeetingRecorder::WriterFailed() {
  const auto error = m_writer->GetFileError();
  if (!error) return false;
  // What was gathered until the failure still goes to the writer, which writes it as far as the
  // disk takes it (a writer that has ended refuses it).
  for (CRecStreamWriter* s : {m_audio.get(), m_video.get(), m_board.get(), m_chat.get(), m_command.get()})
    if (!s->Flush(*m_writer)) break;
  SetErrorFromWriter();
  if (m_opt.log)
    m_opt.log->Log(1, "The recording takes no more records: file error (cause %d, system error %ld) in %s\n",
                   error->cause, error->osError, m_writer->GetFilePath().c_str());
  return true;
}

bool CMeetingRecorder::FlushAged(uint32_t now) {
  for (CRecStreamWriter* s : {m_audio.get(), m_video.get(), m_board.get(), m_chat.get(), m_command.get()}) {
    if (!s->FlushIfOlder(*m_writer, now, kMaxBufferedMs)) {
      SetErrorFromWriter();
      return false;
    }
  }
  return true;
}

void CMeetingRecorder::SetErrorFromWriter() {
  const auto error = m_writer->GetFileError();
  m_error = error && error->cause == kCauseDiskFull ? kDiskFull : kOtherError;
}

// Append uses the result unchecked, so the kind must be one of these five and a recording must be
// running.
CRecStreamWriter* CMeetingRecorder::Stream(uint32_t kind) {
  switch (kind) {
    case smr::kAudio: return m_audio.get();
    case smr::kVideo: return m_video.get();
    case smr::kWhiteboard: return m_board.get();
    case smr::kCommand: return m_command.get();
    case smr::kChat: return m_chat.get();
    default: return nullptr;
  }
}

int CMeetingRecorder::Append(uint32_t kind, const uint8_t* payload, uint32_t length, const uint8_t* extra,
                             uint32_t extraLength) {
  // With the recorder lock held.
  if (!m_writer || m_error != kNoError || WriterFailed()) return 0;
  const uint32_t now = m_opt.writer.clock->NowMs() - m_startTime;
  // Aged buffers go first: with a first record at 4200 ms and now at 5300, the age of 1100 sends
  // that chunk, and the new record opens the next one at 5300.
  if (!FlushAged(now)) return 0;
  const int r = Stream(kind)->AppendRecord(payload, length, *m_writer, now, extra, extraLength);
  if (r == kTooLarge) {
    if (m_opt.log) m_opt.log->Log(1, "A record of %u bytes is too large for stream %u; not recorded\n", length, kind);
    return 0;
  }
  if (r == 0) {
    SetErrorFromWriter();
    return 0;
  }
  return 1;
}

int CMeetingRecorder::WriteAudio(const uint8_t* payload, int length, int sourceId, uint32_t sequence) {
  if (!payload || length <= 0) return 0;
  // Source id, then sequence, ahead of the payload: 160 bytes of audio make a record body of 168.
  // CHeadlessPlayerSink reads the id from the same place.
  uint8_t extra[8];
  PutU32(extra, static_cast<uint32_t>(sourceId));
  PutU32(extra + 4, sequence);
  CScopedLock guard(&m_lock);
  return Append(smr::kAudio, payload, static_cast<uint32_t>(length), extra, sizeof extra);
}

int CMeetingRecorder::WriteVideo(const uint8_t* frame, int length, int videoId) {
  if (!frame || length <= 0) return 0;
  uint8_t extra[4];
  PutU32(extra, static_cast<uint32_t>(videoId));
  CScopedLock guard(&m_lock);
  return Append(smr::kVideo, frame, static_cast<uint32_t>(length), extra, sizeof extra);
}

int CMeetingRecorder::WriteBoard(const uint8_t* data, int length) {
  if (!data || length <= 0) return 0;
  CScopedLock guard(&m_lock);
  return Append(smr::kWhiteboard, data, static_cast<uint32_t>(length), nullptr, 0);
}

int CMeetingRecorder::WriteCommand(const uint8_t* data, int length) {
  if (!data || length < 2) return 0;
  CScopedLock guard(&m_lock);
  return Append(smr::kCommand, data, static_cast<uint32_t>(length), nullptr, 0);
}

int CMeetingRecorder::WriteCommand(const smr::RecCommand& command) {
  const std::vector<uint8_t> bytes = smr::BuildRecCommand(command);
  return WriteCommand(bytes.data(), static_cast<int>(bytes.size()));
}

int CMeetingRecorder::WriteChat(const char* textUtf8, uint32_t colour) {
  if (!textUtf8) return 0;
  std::string text;
  // Converted before the lock is taken, so no other stream waits for it. A line that fails is
  // skipped without touching the error state.
  if (!Utf8ToCp936(textUtf8, text)) {
    if (m_opt.log) m_opt.log->Log(1, "A chat line holds characters that cannot be recorded; not recorded\n");
    return 0;
  }
  std::vector<uint8_t> body(text.begin(), text.end());
  // The terminator is part of the record: "ok" gives 3 bytes, 7 with the colour, and an empty line
  // is still recorded.
  body.push_back(0);
  uint8_t extra[4];
  PutU32(extra, colour);
  CScopedLock guard(&m_lock);
  return Append(smr::kChat, body.data(), static_cast<uint32_t>(body.size()), extra, sizeof extra);
}

int CMeetingRecorder::WriteFile(const char* path, uint32_t key1, uint32_t key2) {
  if (!path || !*path) return 0;
  CScopedLock guard(&m_lock);
  if (!m_writer || m_error != kNoError || WriterFailed()) return 0;
  // The key pair alone identifies a file: a second path with the same pair is not queued and
  // reports success. StartRecord clears the list, so each recording embeds its own files.
  for (const auto& k : m_embedded)
    if (k.first == key1 && k.second == key2) return 1;
  m_embedded.emplace_back(key1, key2);
  if (!m_writer->QueueFile(path, key1, key2)) {
    m_error = kOtherError;
    return 0;
  }
  return 1;
}
