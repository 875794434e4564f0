/*
 * Turns packets written as they arrive into a steady PCM stream pulled by a reader. Write sets up
 * the decoder when the head byte changes, books the sequence number, then queues the packet in
 * order or hands its blocks to the FEC decoder. Read does the decoding: it drains m_pending,
 * decodes one more unit when that is empty, and pads with silence when nothing is left. m_ready
 * links the two sides: play waits until enough has gathered and stops again when a read runs dry.
 * Write, Read and Stop hold m_lock throughout, and the private helpers rely on their caller
 * holding it.
 */
#include "audio_source.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "latency_trace.h"
#include "payload_format.h"
#include "scoped_lock.h"
#include "sndworks_log.h"

namespace {
// A sequence gap above this is taken for new numbering: it is neither added to the loss counts nor
// filled with silence.
constexpr uint32_t kStatRestartJump = 1000;
// A sender's restart without FEC, with the FEC decoder's bounds: a packet more than 16 behind the
// one played last cannot be late (the FEC path's distance of two forced groups), and nine late
// packets in a row are a restart close behind the old numbers, played from the eight held back.
constexpr uint32_t kRestartBehind = 16;
constexpr size_t kBehindRunLimit = 8;

// The slot counters are single bytes, so they stop at 255 instead of wrapping: 250 plus 10 gives
// 255, not 4.
void AddSat(uint8_t& counter, uint32_t v) { counter = static_cast<uint8_t>(std::min<uint32_t>(255, counter + v)); }
void AddSat32(uint32_t& counter, uint32_t v) { counter = counter > UINT32_MAX - v ? UINT32_MAX : counter + v; }
uint8_t Sat8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
}  // namespace

AudioSource::AudioSource(IClock* clock)
    : CSortedBufferQueue(kBuffers, 1024), m_clock(clock ? clock : &CSystemClock::Instance()),
      m_pending(kPendingBytes), m_work(kWorkBytes / 2) {}

AudioSource::~AudioSource() { Stop(); }

// Takes the lock so that a Read or Write in progress finishes before its decoder goes. A Read that
// follows finds no decoder and returns silence.
void AudioSource::Stop() {
  CScopedLock lock(&m_lock);
  CloseDecoder();
  SetQuit();
  m_meter.reset();
  m_meterOn = 0;
}

// Needs m_lock held. Frees only the decoding chain; the queued packets and the sequence state
// stay, so Write drops and resets those itself when the head byte changes.
void AudioSource::CloseDecoder() {
  m_decoder.reset();
  m_fec.reset();
  m_resampler.reset();
}

void AudioSource::EnableEnergy(int on) {
  CScopedLock lock(&m_lock);  // the meter is fed under this lock; never freed under a reader
  SwitchEnergyMeter(m_meter, on != 0, m_clock);
  m_meterOn = on ? 1 : 0;
}

int AudioSource::GetEnergy() {
  CScopedLock lock(&m_lock);
  m_meterOn = 1;
  return ReadEnergyMeter(m_meter, m_clock);
}

uint32_t AudioSource::GetCurrentSequence() {
  CScopedLock lock(&m_lock);
  return m_currentSeq;
}
int AudioSource::GetStartThreshold() {
  CScopedLock lock(&m_lock);
  return m_threshold;
}
uint32_t AudioSource::GetLateCount() {
  CScopedLock lock(&m_lock);
  return m_late;
}
int AudioSource::GetStartFloorPackets() {
  CScopedLock lock(&m_lock);
  return m_floorLevel + 1;
}
uint32_t AudioSource::GetSteadyMs() {
  CScopedLock lock(&m_lock);
  return m_steadyMs;
}

uint32_t AudioSource::GetShrinkCount() {
  CScopedLock lock(&m_lock);
  return m_shrinks;
}
// Either pointer may be null. Both totals are read under one lock, so they belong to the same
// moment.
void AudioSource::GetPlayTotals(uint64_t* played, uint64_t* lost) {
  CScopedLock lock(&m_lock);
  if (played) *played = m_totalPlayed;
  if (lost) *lost = m_totalLost;
}

bool AudioSource::IsReady() {
  CScopedLock lock(&m_lock);
  return m_ready;
}

// With m_slotStart at zero, the next Read that reaches its slot check opens a fresh slot, provided
// the clock is past 1000 ms.
void AudioSource::ResetStatistics(uint32_t now) {
  for (auto& s : m_slots) s = NetStatSlot{};
  m_slotIndex = 0;
  m_slotStart = 0;
  m_largestJump = 0;
  (void)now;
}

// Builds the chain for one head byte. The decoder is stored last, so a failure on the way leaves
// m_decoder empty; Write then clears whatever else was created. A changed head discards PCM
// already decoded but not yet read.
bool AudioSource::SetupDecoder(uint8_t head) {
  m_head = head;
  m_pendingCount = 0;
  const uint8_t mode = PayloadFecMode(head);
  if (mode > 3) {
    SndworksLog().Print("AudioSource: FEC mode %d in head byte 0x%02X refused\n", mode, head);
    return false;
  }
  auto decoder = std::make_unique<AudioCodec>();
  if (!decoder->OpenById(PayloadFormatId(head), false, m_decoderFormat)) return false;
  const AudioCodecFormat* row = decoder->GetFormat();
  // The resampler is created only here, so a group rate set later takes effect at the next set-up.
  // A group rate of 0 means none is needed. Going from 16000 to 48000 gives a ratio of 3.
  if (m_groupFormat.nSamplesPerSec && m_decoderFormat.nSamplesPerSec != m_groupFormat.nSamplesPerSec) {
    m_resampler = CResampler::Create(static_cast<double>(m_groupFormat.nSamplesPerSec) / m_decoderFormat.nSamplesPerSec, 1);
    if (!m_resampler) return false;
    SndworksLog().Print("需要开启转换器,音频解码后的格式与播放器所用的格式不同 \n");
  }
  // A non-zero mode is the number of codec frames in each FEC data block, so block size and
  // duration are multiples of one frame's. The k and n of the groups stay 0 until a valid block
  // header supplies them.
  if (mode) {
    const uint32_t data = mode * row->codedBytes;
    if (data > kFecRecordBytes) {
      SndworksLog().Print("AudioSource: FEC blocks of %u bytes exceed the %u-byte record\n", data, kFecRecordBytes);
      return false;
    }
    m_fec = std::make_unique<FecDecoder>(80);
    m_fecBlockLength = data + kFecHeadBytes;
    m_fecBlockMs = mode * static_cast<int>(row->frameMs);
    m_framesPerBlock = mode;
    m_fecK = m_fecN = 0;
  }
  m_decoder = std::move(decoder);
  return true;
}

// Returns 0 for an empty payload, a head byte that cannot be set up or a repeated packet, and 1
// otherwise, even for a late packet that is only held back.
int AudioSource::Write(uint32_t sequence, const uint8_t* payload, uint32_t length) {
  CScopedLock lock(&m_lock);
  if (!payload || length < 1) return 0;
  const uint8_t head = payload[0];
  const uint32_t now = m_clock->NowMs();
  // A new head byte starts the stream over: packets queued for the old decoder cannot be decoded
  // by the new one, so they go first, and every counter tied to the old sequence numbers is reset.
  if (head != m_head) {
    const DWORD queued = GetFullCount();
    if (queued) Drop(static_cast<int>(queued), 0);
    CloseDecoder();
    if (!SetupDecoder(head)) {
      CloseDecoder();
      m_head = -1;  // every later payload retries the set-up
      return 0;
    }
    m_lastArrival = m_thresholdTime = now;
    m_currentSeq = 0;
    m_havePlayed = false;
    m_continuous = false;
    m_ready = false;
    m_lastSeq = sequence - 1;  // so that this first payload is kept
    ResetStatistics(now);
    m_lastFecPlayed = 0;
    m_totalPlayed = m_totalLost = 0;
    m_heldBehind.clear();
    m_spareMin = INT32_MAX;
    m_spareReads = 0;
    m_shrinkDue = false;
    m_shrinks = 0;
    std::fill(std::begin(m_fecOrigins), std::end(m_fecOrigins), FecOrigin{});
    m_dryPending = false;
    m_steppedDown = false;
    m_steadyMs = kSteadyMs;
    m_steadySince = now;
  }
  const bool plain = PayloadFecMode(head) == 0;
  // Must come before TrackSequence: the restart moves m_lastSeq to just before this packet, which
  // is then booked as in order rather than as a backward jump.
  if (plain && StartsNewNumbering(sequence)) RestartNumbering(sequence);
  // Measured before TrackSequence, which sets m_lastArrival to the present and would hide the
  // pause.
  const bool afterPause = now - m_lastArrival >= kFecPauseMs;
  if (!TrackSequence(sequence)) return 0;
  if (plain) {
    // The signed difference keeps the order right when the number wraps: after 0xFFFFFFFE,
    // sequence 2 is 4 ahead, not far behind.
    if (m_havePlayed && static_cast<int32_t>(sequence - m_currentSeq) <= 0) {
      ++m_late;  // older than what was already played
      HoldBehind(sequence, payload + 1, length - 1);
      return 1;
    }
    // An in-order packet ends the run of late ones, so only an unbroken run can be taken for a
    // restart.
    m_heldBehind.clear();
    AdaptStartFloor(m_clock->NowMs());
    // Only a duplicate is reported as 0; a packet refused for its length or for want of a buffer
    // still returns 1.
    if (!Insert(sequence, payload + 1, length - 1) && m_duplicate) return 0;
  } else {
    FeedFec(payload + 1, length - 1, sequence, afterPause);
  }
  return 1;
}

// With 100 played last, packet 83 is 17 behind and restarts at once, while 84 is 16 behind and
// counts as late. Until something has been played there is nothing to be behind, so a second
// restart cannot follow before play resumes.
bool AudioSource::StartsNewNumbering(uint32_t sequence) const {
  if (!m_havePlayed || sequence == m_lastSeq || static_cast<int32_t>(sequence - m_currentSeq) > 0) return false;
  return m_currentSeq - sequence > kRestartBehind || m_heldBehind.size() >= kBehindRunLimit;
}

// Empties the queue because old, higher numbers would sort after the new ones and spoil their
// order. The calling Write inserts the packet that triggered this.
void AudioSource::RestartNumbering(uint32_t sequence) {
  SndworksLog().Print("AudioSource: the sender restarted its numbering (%u after %u played); %u old packets dropped\n",
                      sequence, m_currentSeq, static_cast<unsigned>(GetFullCount()));
  const DWORD queued = GetFullCount();
  if (queued) Drop(static_cast<int>(queued), 0);
  m_havePlayed = false;
  m_continuous = false;
  m_ready = false;
  m_currentSeq = 0;
  m_lastSeq = sequence - 1;  // the first packet of the new numbers is in order
  m_largestJump = 0;         // the jump was the restart, not jitter
  // The packets held back belong to the new numbers when they lie close to this one (a run of late
  // packets); far from it they are the old numbers' stragglers.
  const auto held = std::move(m_heldBehind);
  m_heldBehind.clear();
  for (const auto& [seq, bytes] : held) {
    const uint32_t distance = seq > sequence ? seq - sequence : sequence - seq;
    if (distance <= kRestartBehind) Insert(seq, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
}

void AudioSource::HoldBehind(uint32_t sequence, const uint8_t* data, uint32_t length) {
  if (length > kMaxPayload) return;
  if (m_heldBehind.size() >= kBehindRunLimit) m_heldBehind.erase(m_heldBehind.begin());
  m_heldBehind.emplace_back(sequence, std::vector<uint8_t>(data, data + length));
}

// Books one arrival in the current statistics slot. Only a repeat of the last number is caught
// here; without FEC, a repeat of an older one is found by Insert or counts as late.
bool AudioSource::TrackSequence(uint32_t sequence) {
  if (sequence == m_lastSeq) return false;
  const uint32_t now = m_clock->NowMs();
  const uint32_t dt = now - m_lastArrival;
  AddSat32(Slot().interArrivalSum, dt);
  Slot().maxInterArrival = std::max(Slot().maxInterArrival, dt);
  m_lastArrival = now;
  // Zero means in order, a positive value is the number of packets missing, a negative one a late
  // packet. After 10, packet 13 gives 2 and packet 9 gives -2.
  const int32_t gap = static_cast<int32_t>(sequence - m_lastSeq - 1);
  if (gap > static_cast<int32_t>(kStatRestartJump) || gap < -static_cast<int32_t>(kStatRestartJump)) {
    // A jump this far is a restart of the sender's numbering, not loss.
    ResetStatistics(now);
  } else if (gap < 0) {
    const uint32_t jump = m_lastSeq - sequence;
    m_largestJump = std::max(m_largestJump, jump);
    LogPacketEvent(m_lateLines, "Received Jiltter AudioPacket = %d,CurSeqnumber = %u,LastSeqnumber = %u\n",
                   static_cast<int>(jump), sequence, m_lastSeq);
    // This packet was probably counted as lost when a later one overtook it, so one loss is taken
    // back. The count stops at zero because that loss may lie in an earlier slot.
    if (Slot().lost > 0) --Slot().lost;
  } else if (gap > 0) {
    AddSat(Slot().lost, static_cast<uint32_t>(gap));
    Slot().maxLossRun = std::max(Slot().maxLossRun, Sat8(gap));
    LogPacketEvent(m_lossLines, "\nNET Recv Lost %d oldSeq = %2d ,newSeq = %2d", gap, static_cast<int>(m_lastSeq),
                   static_cast<int>(sequence));
  }
  // A late packet does not move the last sequence back: the packets after it would count as
  // lost a second time.
  if (gap >= 0 || gap < -static_cast<int32_t>(kStatRestartJump)) m_lastSeq = sequence;
  AddSat(Slot().received, 1);
  // Every five seconds the largest backward jump sets the start threshold: a jump of 3 gives 7
  // percent, 20 or more gives 50. The jump is then cleared, so a calm period brings the threshold
  // back to the adaptive floor.
  if (now - m_thresholdTime >= 5000) {
    m_jumpThreshold = std::min(static_cast<int>(2.5 * std::min<uint32_t>(m_largestJump, 1000)), 50);
    m_threshold = std::max(m_jumpThreshold, kStartFloors[m_floorLevel]);
    m_largestJump = 0;
    m_thresholdTime = now;
  }
  OverfillCheck(now);
  return true;
}

void AudioSource::LogPacketEvent(CLogRateLimit& limit, const char* format, ...) {
  CLogWriter& log = SndworksLog();
  // The level is tested before the rate limit, so lines that would not be written do not use up
  // the allowance.
  if (log.GetLevel() < kPacketLogLevel) return;
  uint32_t heldBack = 0;
  if (!limit.Allow(m_clock->NowMs(), &heldBack)) return;
  if (heldBack) log.Log(kPacketLogLevel, "\n(%u more lines like the next were held back)", heldBack);
  va_list args;
  va_start(args, format);
  log.WriteV(format, args);
  va_end(args);
}

// The FEC decoder's figure is the one its last GetBlock returned, since asking again would take a
// block out.
int AudioSource::QueuedForStats() { return m_fec ? m_fecReported : static_cast<int>(GetFullCount()); }

// Looks for a backlog that never drains. The lowest waiting count over the slots that received
// something must exceed 10, and with FEC also n, at six checks in a row, each more than 5 seconds
// after the last. A single check below the limit starts the count again.
void AudioSource::OverfillCheck(uint32_t now) {
  if (now - m_lastOverfillCheck <= 5000) return;
  m_lastOverfillCheck = now;
  int m = 65535;
  for (const auto& s : m_slots)
    if (s.received > 0) m = std::min<int>(m, s.minWaiting);
  const bool over = m_fec ? (m > 10 && m > m_fecN) : m > 10;
  m_overfillCount = over ? m_overfillCount + 1 : 0;
  if (m_overfillCount <= 5) return;
  int dropped = 0;
  if (!m_fec) {
    const int queued = static_cast<int>(GetFullCount());
    // Cuts the queue to five packets: with 14 waiting, 9 are dropped.
    if (m < queued && queued > 5) {
      dropped = queued - 5;
      Drop(dropped, 0);
    }
  } else {
    int t = m_fec->GetBlock(&m_fecRead);
    while (t > m && m > 0 && t > 5) {
      t = m_fec->GetBlock(&m_fecRead);
      ++dropped;
      --m;
    }
  }
  LogPacketEvent(m_bufferLines, "\r\n clear play buf : %d", dropped);
  m_overfillCount = 0;
}

// Returns false with m_duplicate set for a repeated sequence, and with it clear for other
// refusals, so that Write can tell them apart.
bool AudioSource::Insert(uint32_t sequence, const uint8_t* data, uint32_t length) {
  if (length > kMaxPayload) {
    SndworksLog().Print("AudioSource::Insert: payload of %u bytes refused\n", length);
    m_duplicate = false;
    return false;
  }
  m_duplicate = false;
  CDataBuffer* b = GetFree(0);
  if (!b) {
    // With no free buffer, a quarter of the queue is given up at once, 15 packets of 60, so the
    // next arrivals find room too.
    const int quarter = static_cast<int>(GetFullCount() / 4);
    LogPacketEvent(m_bufferLines, "\n AudioSource::Insert Clear busyBuffer %d", quarter);
    Drop(quarter, 0);
    b = GetFree(0);
    if (!b) return false;
  }
  if (!DataBufferSetData(*b, data, length)) {
    PutFree(b);
    return false;
  }
  b->SetSequence(sequence);
  m_duplicate = InsertSorted(b) == 0;
  if (m_duplicate) return false;
  // Only reaching the threshold starts play. Read clears m_ready when it runs dry, so the queue
  // must fill to the threshold again.
  if (!m_ready && static_cast<int>(GetFillPercent()) >= m_threshold) m_ready = true;
  return true;
}

void AudioSource::FeedFec(const uint8_t* body, uint32_t length, uint32_t sequence, bool afterPause) {
  bool truncated = false;
  const auto offsets = FecPayloadBlockOffsets(length, m_fecBlockLength, &truncated);
  if (offsets.empty()) {
    SndworksLog().Print("AudioSource: FEC payload of %u bytes is shorter than one %u-byte block; dropped\n", length,
                        m_fecBlockLength);
    return;
  }
  if (truncated) SndworksLog().Print("AudioSource: FEC payload of %u bytes ends in a partial block\n", length);
  for (uint32_t off : offsets) {
    if (!m_fecWrite.SetWire(body + off, m_fecBlockLength)) return;
    const FecBlockHead h = m_fecWrite.GetHead();
    if (!IsValidFecBlockHead(h)) continue;
    // Block numbers are group * k + index, so a new k or n makes the old numbers meaningless. Both
    // the decoder and the origin table start empty.
    if (h.k != m_fecK || h.n != m_fecN) {
      m_fec = std::make_unique<FecDecoder>(80);
      m_fecK = h.k;
      m_fecN = h.n;
      std::fill(std::begin(m_fecOrigins), std::end(m_fecOrigins), FecOrigin{});  // numbered afresh
    }
    // Only data blocks, whose index is below k, are played and need an origin; the rest carry
    // parity. With k = 4, group 5 and index 2 give block 22.
    if (h.index < h.k) {
      const uint32_t block = static_cast<uint32_t>(h.group) * static_cast<uint32_t>(h.k) + static_cast<uint32_t>(h.index);
      m_fecOrigins[block % 256] = FecOrigin{block, sequence, m_clock->NowMs(), afterPause};
    }
    m_fec->AddBlock(m_fecWrite, m_fecBlockMs);
  }
}

// Appends one decoded frame to m_pending, at the group's rate if a resampler exists. The size is
// checked before anything is written, so a frame that does not fit leaves m_pendingCount as it
// was.
bool AudioSource::DecodeFrame(const uint8_t* frame, uint32_t length) {
  const uint32_t n = m_decoder->Decode(frame, length, m_work.data(), kWorkBytes);
  if (n == 0) return false;
  if (m_resampler) {
    // Sizes are in 16-bit samples: 640 bytes are 320 samples, and a 3/1 ratio makes them 960
    // samples or 1920 bytes.
    const int64_t outSamples = static_cast<int64_t>(n / 2) * m_resampler->GetP() / m_resampler->GetQ();
    const uint32_t outBytes = static_cast<uint32_t>(outSamples * 2);
    if (outBytes == 0 || outBytes > kPendingBytes - m_pendingCount) {
      SndworksLog().Print("AudioSource: %u decoded bytes do not fit the pending buffer\n", outBytes);
      return false;
    }
    if (m_resampler->do_resample(m_work.data(), n / 2, reinterpret_cast<short*>(m_pending.data() + m_pendingCount),
                                 static_cast<int>(outSamples)) == 0)
      return false;
    m_pendingCount += outBytes;
    return true;
  }
  if (n > kPendingBytes - m_pendingCount) {
    SndworksLog().Print("AudioSource: %u decoded bytes do not fit the pending buffer\n", n);
    return false;
  }
  std::memcpy(m_pending.data() + m_pendingCount, m_work.data(), n);
  m_pendingCount += n;
  return true;
}

int AudioSource::ConcealFrames(int frames) {
  const AudioCodecFormat* row = m_decoder ? m_decoder->GetFormat() : nullptr;
  if (!row || frames <= 0) return 0;
  uint32_t frameBytes = row->pcmBytes;
  if (m_resampler) frameBytes = static_cast<uint32_t>(static_cast<int64_t>(frameBytes / 2) * m_resampler->GetP() /
                                                      m_resampler->GetQ() * 2);
  if (frameBytes == 0) return 0;
  // Room is left for the unit that follows the gap (a whole FEC block at most).
  const uint32_t reserve = std::max<uint32_t>(frameBytes * std::max(m_framesPerBlock, 1), 2048);
  // With 640-byte frames and nothing pending, the reserve is 2048 and the room 8192, so at most 12
  // whole frames of silence fit however long the gap is.
  const uint32_t room = m_pendingCount + reserve < kPendingBytes ? kPendingBytes - reserve - m_pendingCount : 0;
  const int fit = std::min<int>(frames, static_cast<int>(room / frameBytes));
  std::memset(m_pending.data() + m_pendingCount, 0, size_t(fit) * frameBytes);
  m_pendingCount += uint32_t(fit) * frameBytes;
  return fit;
}

bool AudioSource::DecodeNextPacket() {
  CDataBuffer* b = GetFull(0);
  if (!b) return false;
  if (b->GetLength() == 0) {
    PutFree(b);
    return false;
  }
  const uint32_t seq = b->GetSequence();
  if (m_havePlayed) {
    // Measured against the last packet played, not the last arrived, so packets that came late but
    // in time for play are not counted as lost.
    const int32_t gap = static_cast<int32_t>(seq - m_currentSeq - 1);
    if (gap > 0 && gap <= static_cast<int32_t>(kStatRestartJump)) {
      m_totalLost += static_cast<uint64_t>(gap);
      // The lost frames' time is kept: played as silence, the next packet comes after it.
      if (m_continuous && ConcealFrames(gap) < gap)
        LogPacketEvent(m_lossLines, "\nNET Recv Lost %d frames: more than the play buffer conceals", gap);
    }
  }
  ++m_totalPlayed;
  m_currentSeq = seq;
  m_havePlayed = true;
  m_continuous = true;
  // Taken after any silence was added and before decoding, so it marks where this packet's first
  // sample falls in the stream.
  const uint32_t ahead = m_traceAheadBytes + m_pendingCount;
  const uint32_t before = m_pendingCount;
  const bool ok = DecodeFrame(b->GetData(), b->GetLength());
  PutFree(b);
  // Another packet must be waiting, or the drop itself could run the read dry. The frame has
  // already passed through the decoder; only its PCM is taken back. The result stays true though
  // nothing was added, and Read simply asks for the next packet.
  if (ok && m_shrinkDue && GetFullCount() > 0 && QuietSince(before)) {
    // The buffer holds a packet more than the arrivals have needed: this quiet one is not played.
    m_pendingCount = before;
    m_shrinkDue = false;
    ++m_shrinks;
    LogPacketEvent(m_bufferLines, "\r\n AudioSource: a quiet packet dropped, the buffer shrinks to %d",
                   static_cast<int>(GetFullCount()));
  } else if (ok) {
    TraceDecoded(seq, ahead);
  }
  const int queued = static_cast<int>(GetFullCount());
  Slot().minWaiting = std::min(Slot().minWaiting, Sat8(queued));
  Slot().maxWaiting = std::max(Slot().maxWaiting, Sat8(queued));
  return ok;
}

void AudioSource::AdaptStartFloor(uint32_t now) {
  const int before = m_floorLevel;
  // The first in-order arrival after a dry read decides, once. If it comes more than kLateMs after
  // the read, the gap is taken for a pause in speech and leaves the floor alone.
  const bool late = m_dryPending && now - m_dryAt <= kLateMs;
  m_dryPending = false;
  if (late) {
    // Late again soon after a step down: that step came too early, the next waits longer.
    if (m_steppedDown && now - m_stepDownAt < kRelapseMs) m_steadyMs = std::min(2 * m_steadyMs, kSteadyMsMax);
    m_steppedDown = false;
    m_floorLevel = std::min(m_floorLevel + 1, 2);
    m_steadySince = now;
  } else if (now - m_steadySince >= m_steadyMs) {
    if (m_floorLevel > 0) {
      --m_floorLevel;
      m_steppedDown = true;
      m_stepDownAt = now;
    } else {
      m_steadyMs = std::max(m_steadyMs / 2, kSteadyMs);  // steady at the lowest floor: quick steps again
    }
    // Each step needs a whole steady stretch of its own, so the floor cannot fall two levels at
    // once.
    m_steadySince = now;
  }
  if (m_floorLevel == before) return;
  // The floor never undercuts the threshold set by backward jumps. With no jump, going from level
  // 0 to 1 raises it from 1 to 3 percent.
  m_threshold = std::max(m_jumpThreshold, kStartFloors[m_floorLevel]);
  LogPacketEvent(m_bufferLines, "\r\n AudioSource: play starts with %d packets waiting", m_floorLevel + 1);
}

// Checks only the samples added since pendingBefore, so concealment silence placed earlier does
// not count. One sample at or beyond kQuietPeak is enough to keep the unit.
bool AudioSource::QuietSince(uint32_t pendingBefore) const {
  for (uint32_t i = pendingBefore; i + 1 < m_pendingCount; i += 2) {
    const int v = static_cast<int16_t>(m_pending[i] | (m_pending[i + 1] << 8));
    if (v >= kQuietPeak || v <= -kQuietPeak) return false;
  }
  return true;
}

void AudioSource::WatchSpare(bool ranDry) {
  if (ranDry) {
    // The buffer was too short: it refills to the start threshold, and the window starts again.
    m_spareMin = INT32_MAX;
    m_spareReads = 0;
    m_shrinkDue = false;
    return;
  }
  // The unit differs by mode, milliseconds with FEC and packets without, and so does the reserve
  // it is compared with.
  m_spareMin = std::min(m_spareMin, m_fec ? FecSpareMs() : static_cast<int>(GetFullCount()));
  if (++m_spareReads < kShrinkReads) return;
  int reserve;
  if (m_fec) {
    // Play starts as soon as one read's worth is decoded: a whole block left over was not needed.
    reserve = m_fecBlockMs - 1;
  } else {
    // The reserve the start threshold keeps: the packets play starts with, less the one a read takes.
    int startPackets = 1;
    while (startPackets * 100 / kBuffers < m_threshold && startPackets < kBuffers) ++startPackets;
    reserve = startPackets - 1;
  }
  // The flag outlives the window: it stays set until a quiet unit is dropped or a read runs dry.
  if (m_spareMin > reserve) m_shrinkDue = true;
  m_spareMin = INT32_MAX;
  m_spareReads = 0;
}

int AudioSource::FecSpareMs() const {
  const uint32_t rate = m_groupFormat.nSamplesPerSec ? m_groupFormat.nSamplesPerSec : 16000;
  // 640 pending bytes at 16000 Hz are 20 ms; one waiting 60 ms block makes 80.
  const int pendingMs = static_cast<int>(uint64_t(m_pendingCount / 2) * 1000 / rate);
  return pendingMs + static_cast<int>(m_fec->GetOutputCount()) * m_fecBlockMs;
}

bool AudioSource::NextFecBlock() {
  if (DecodeNextFecBlock()) return true;
  uint16_t group = 0;
  int index = 0;
  if (!m_fec->FirstHeldBehindGap(&group, &index)) return false;
  const uint32_t now = m_clock->NowMs();
  const uint32_t block = static_cast<uint32_t>(group) * static_cast<uint32_t>(m_fecK) + static_cast<uint32_t>(index);
  const FecOrigin& origin = m_fecOrigins[block % 256];
  const bool paused = now - m_lastArrival >= kFecPauseMs;
  // Blocks 256 apart share a table entry, so the stored number must match before its arrival time
  // is used.
  const bool waitedLongAfterPause = origin.block == block && origin.afterPause && now - origin.arrivedMs >= kFecGapWaitMs;
  if (!paused && !waitedLongAfterPause) return false;
  const int skipped = m_fec->SkipGap();
  LogPacketEvent(m_fecLossLines, "\nFEC gave up %d lost blocks that held play up %s", skipped,
                 paused ? "while the sender paused" : "after its pause");
  return DecodeNextFecBlock();
}

bool AudioSource::DecodeNextFecBlock() {
  const int t = m_fec->GetBlock(&m_fecRead);
  m_fecReported = t;
  if (t == 0) return false;
  const FecBlockHead h = m_fecRead.GetHead();
  // With FEC this is a block number, whereas m_lastSeq stays a wire sequence; the two must not be
  // compared.
  m_currentSeq = static_cast<uint32_t>(h.group) * static_cast<uint32_t>(h.k) + static_cast<uint32_t>(h.index);
  m_havePlayed = true;
  // Zero stands for nothing played yet. The first block then gets a gap of -1, so a stream joined
  // midway reports no loss.
  if (m_lastFecPlayed == 0) m_lastFecPlayed = m_currentSeq;
  const int32_t gap = static_cast<int32_t>(m_currentSeq - m_lastFecPlayed - 1);
  // Blocks lost for good keep their time as silence before this block, while playout runs on.
  if (m_continuous && gap > 0 && gap <= static_cast<int32_t>(kStatRestartJump) &&
      ConcealFrames(gap * m_framesPerBlock) < gap * m_framesPerBlock)
    LogPacketEvent(m_fecLossLines, "\nFEC Lost %d blocks: more than the play buffer conceals", gap);
  m_continuous = true;
  const uint32_t part = m_framesPerBlock ? m_fecRead.GetDataLength() / m_framesPerBlock : 0;
  bool any = false;
  const uint32_t ahead = m_traceAheadBytes + m_pendingCount;
  const uint32_t before = m_pendingCount;
  // Every frame of the block is decoded even if one fails, and one success is enough for the block
  // to count.
  for (int i = 0; i < m_framesPerBlock && part > 0; ++i) any |= DecodeFrame(m_fecRead.Data() + i * part, part);
  const FecOrigin& origin = m_fecOrigins[m_currentSeq % 256];
  if (any && m_shrinkDue && m_fec->GetOutputCount() > 0 && QuietSince(before)) {
    // The buffer holds a block more than the arrivals have needed: this quiet one is not played.
    m_pendingCount = before;
    m_shrinkDue = false;
    ++m_shrinks;
    LogPacketEvent(m_bufferLines, "\r\n AudioSource: a quiet FEC block dropped, %d blocks wait",
                   static_cast<int>(m_fec->GetOutputCount()));
  } else if (any && origin.block == m_currentSeq) {
    TraceDecoded(origin.sequence, ahead);
  }
  ++m_totalPlayed;
  if (gap > 0 && gap <= static_cast<int32_t>(kStatRestartJump)) {
    m_totalLost += static_cast<uint64_t>(gap);
    LogPacketEvent(m_fecLossLines, "\nFEC Lost %2d oldSeq = %6d ,newSeq = %6d", gap, static_cast<int>(m_lastFecPlayed),
                   static_cast<int>(m_currentSeq));
    AddSat(Slot().fecLost, static_cast<uint32_t>(gap));
    Slot().fecMaxLossRun = std::max(Slot().fecMaxLossRun, Sat8(gap));
  }
  Slot().minWaiting = std::min(Slot().minWaiting, Sat8(t));
  Slot().maxWaiting = std::max(Slot().maxWaiting, Sat8(t));
  m_lastFecPlayed = m_currentSeq;
  AddSat(Slot().fecPlayed, 1);
  return any;
}

void AudioSource::TraceDecoded(uint32_t sequence, uint32_t aheadBytes) {
  if (!latency_trace::Enabled()) return;
  const int64_t now = latency_trace::NowUs();
  const uint32_t rate = m_groupFormat.nSamplesPerSec ? m_groupFormat.nSamplesPerSec : 16000;
  latency_trace::Mark(latency_trace::Media::Audio, latency_trace::Stage::Buffer, sequence, 0, now);
  // The sound is heard only after the bytes ahead of it: 640 bytes at 16000 Hz put the mark 20000
  // microseconds later.
  latency_trace::Mark(latency_trace::Media::Audio, latency_trace::Stage::Mix, sequence, 0,
                      now + int64_t(aheadBytes / 2) * 1000000 / rate);
}

// Always fills the whole buffer, with silence where sound is missing, and returns bytes; only a
// null buffer gives 0.
uint32_t AudioSource::Read(uint8_t* buffer, uint32_t bytes) {
  CScopedLock lock(&m_lock);
  if (!buffer) return 0;
  m_traceAheadBytes = 0;
  if (m_fec && !m_ready) {
    // Decode ahead kFecReadsAhead reads' worth (bounded by the pending buffer).
    const uint32_t target = std::min<uint32_t>(kFecReadsAhead * bytes, kPendingBytes - 2048);  // room for one more block
    while (m_pendingCount < target && NextFecBlock()) {
    }
    if (m_pendingCount >= target) m_ready = true;
  }
  if (!m_ready || !m_decoder) {
    std::memset(buffer, 0, bytes);
    return bytes;
  }
  uint32_t filled = 0;
  while (filled < bytes) {
    const uint32_t n = std::min(m_pendingCount, bytes - filled);
    std::memcpy(buffer + filled, m_pending.data(), n);
    filled += n;
    m_pendingCount -= n;
    std::memmove(m_pending.data(), m_pending.data() + n, m_pendingCount);
    m_traceAheadBytes = filled;
    // Reached with bytes still to fill only once m_pending is empty, so each unit is decoded as
    // late as possible and starts at the front of the buffer.
    if (filled < bytes && !(m_fec ? NextFecBlock() : DecodeNextPacket())) break;
  }
  if (filled < bytes) {
    m_ready = false;
    m_continuous = false;  // the silence while refilling stands for whatever was missing
    std::memset(buffer + filled, 0, bytes - filled);
    LogPacketEvent(m_playStopLines, "Play Stop\n");
  }
  if (!m_fec && filled < bytes) {
    // Leaves the question of why the read ran dry to AdaptStartFloor, which judges by how soon the
    // next packet comes.
    m_dryPending = true;
    m_dryAt = m_clock->NowMs();
  }
  WatchSpare(filled < bytes);
  // Read once, so a volume change from another thread cannot split one buffer between two gains.
  const int volume = m_volume;
  if (volume != 80 && filled > 0) {
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      const int16_t s = static_cast<int16_t>(buffer[i] | (buffer[i + 1] << 8));
      // 80 is unity gain: at 40 a sample of 1000 becomes 500, and at 160 a sample of 20000 would
      // be 40000 and is clamped to 32767.
      const int v = std::clamp(static_cast<int>(static_cast<int64_t>(s) * volume / 80), -32768, 32767);
      buffer[i] = static_cast<uint8_t>(v & 0xFF);
      buffer[i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
  }
  // Fed after the volume is applied, so the level shown follows what is heard.
  if (m_meter) m_meter->Update(buffer, bytes);
  const uint32_t now = m_clock->NowMs();
  if (now - m_slotStart > 1000) {
    m_slotIndex = (m_slotIndex + 1) % 10;
    Slot() = NetStatSlot{};
    // Both start from the present count. Left at zero, the minimum could never rise, and
    // OverfillCheck would not see a backlog.
    Slot().minWaiting = Slot().maxWaiting = Sat8(QueuedForStats());
    m_slotStart = now;
  }
  return bytes;
}

// Sums the ten slots. Returns 0 when nothing was received in them; the last sequence and the
// waiting count are filled in even then, but the percentages and text are not.
int AudioSource::GetNetState(FEC_NET_STATE* out, char* text) {
  CScopedLock lock(&m_lock);
  uint32_t received = 0, lost = 0, fecLost = 0, fecPlayed = 0, maxInter = 0;
  int maxRun = 0, fecMaxRun = 0;
  for (const auto& s : m_slots) {
    if (s.received == 0 && s.fecPlayed == 0) continue;
    received += s.received;
    lost += s.lost;
    maxRun = std::max<int>(maxRun, s.maxLossRun);
    fecLost += s.fecLost;
    fecPlayed += s.fecPlayed;
    fecMaxRun = std::max<int>(fecMaxRun, s.fecMaxLossRun);
    maxInter = std::max(maxInter, s.maxInterArrival);
  }
  if (out) {
    out->dwLastSequence = m_lastSeq;
    out->dwWaiting = GetFullCount();
  }
  if (received == 0) return 0;
  // Lost packets are part of the total: 95 received and 5 lost are 5 percent.
  const double lossPercent = lost * 100.0 / (received + lost);
  const double fecPercent = (fecPlayed + fecLost) ? fecLost * 100.0 / (fecPlayed + fecLost) : 0.0;
  if (out) {
    out->bLossPercent = static_cast<uint8_t>(m_fec ? fecPercent : lossPercent);
    out->bMaxLossRun = static_cast<uint8_t>(m_fec ? fecMaxRun : maxRun);
  }
  if (text) {
    // The slot before the current one, which is still filling: for index 0 that is slot 9.
    const NetStatSlot& prev = m_slots[(m_slotIndex + 9) % 10];
    char line[256];
    std::snprintf(line, sizeof(line),
                  "Lost avg/max/now %5.2f%%/%2d/%2d \n Fec  avg/max/now %5.2f%%/%2d/%2d \n Delay max/now %3d/%3d", lossPercent,
                  maxRun, prev.lost, fecPercent, fecMaxRun, prev.fecLost, static_cast<int>(maxInter),
                  static_cast<int>(prev.maxInterArrival));
    // The caller's buffer must hold the whole line, up to 256 bytes with its terminator, as no
    // length is passed in.
    std::strcpy(text, line);
  }
  return 1;
}
