// The receive path of one remote sender: a jitter buffer ordered by sequence number, the decoder
// chosen by the payload head byte, the packet-FEC decoder when the stream carries FEC, volume,
// level meter and one-second loss and delay statistics over the last ten seconds.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio_codec.h"
#include "critical_section.h"
#include "energy_meter.h"
#include "fec_block.h"
#include "fec_decoder.h"
#include "log_rate_limit.h"
#include "resampler.h"
#include "sndworks_types.h"
#include "sorted_buffer_queue.h"

struct NetStatSlot {
  uint8_t minWaiting = 0, maxWaiting = 0;
  uint8_t lost = 0, received = 0, maxLossRun = 0;
  uint8_t fecLost = 0, fecPlayed = 0, fecMaxLossRun = 0;
  uint32_t maxInterArrival = 0, interArrivalSum = 0;
};

class AudioSource : public CSortedBufferQueue {
 public:
  explicit AudioSource(IClock* clock = nullptr);
  ~AudioSource() override;

  static constexpr int kBuffers = 60;
  static constexpr uint32_t kPendingBytes = 10240;
  static constexpr uint32_t kWorkBytes = 4096;
  static constexpr uint32_t kMaxPayload = 4096;  // longest payload taken into the jitter buffer
  static constexpr uint32_t kFecRecordBytes = 2048;
  // Without FEC, play starts once the start threshold's share (percent of kBuffers) waits. Its floor
  // adapts: 1 packet (1 %) to begin with; a read that ran dry with the next packet arriving within
  // kLateMs (a late packet, not the end of a talk spurt) raises it to 2 packets (3 %), then 3 (5 %);
  // a steady stretch without such a read lowers it a step: kSteadyMs, twice as long after each late
  // packet that came within kRelapseMs of a step down (the step was too early), up to kSteadyMsMax;
  // a steady stretch at the lowest floor halves it again. A backward jump raises the
  // threshold further (2.5 % a packet of the largest jump, up to 50 %). With FEC, play starts once
  // kFecReadsAhead reads' worth of PCM is decoded ahead.
  static constexpr int kStartFloors[3] = {1, 3, 5};
  static constexpr uint32_t kLateMs = 40;
  static constexpr uint32_t kSteadyMs = 2000;
  static constexpr uint32_t kSteadyMsMax = 8000;
  static constexpr uint32_t kRelapseMs = 10000;
  static constexpr uint32_t kFecReadsAhead = 1;
  // Without FEC the buffer follows the floor down: when every read of kShrinkReads in a row left
  // more packets waiting than the floor keeps in reserve (the floor's packets less the one a read
  // takes), one of them was never needed and the next quiet one (peak below kQuietPeak) is dropped.
  static constexpr int kShrinkReads = 50;   // 1 s of 20 ms reads
  static constexpr int kQuietPeak = 512;    // -36 dBFS
  // With FEC a lost data block holds back the blocks after it until its group's parity restores it.
  // While payloads keep coming that wait is left to the FEC decoder. Once nothing has come for
  // kFecPauseMs the sender has paused (its silence cut): the parity of its last groups comes only
  // when it talks again, so play stalled on a lost block gives it up at once (silence in its
  // place) and plays what arrived behind it. A block that arrived after such a pause waits at most
  // kFecGapWaitMs behind lost ones: they ended the last talk spurt or began this one, and waiting
  // for the parity of a group that straddles the pause would hold the new spurt back. With FEC the
  // buffer follows the same shrink rule as without: when every read of kShrinkReads left a whole
  // data block or more decoded or waiting, the next quiet block is dropped.
  static constexpr uint32_t kFecPauseMs = 150;
  static constexpr uint32_t kFecGapWaitMs = 200;

  void SetFormat(const WAVEFORMATEX& groupFormat) { m_groupFormat = groupFormat; }
  int Write(uint32_t sequence, const uint8_t* payload, uint32_t length);
  uint32_t Read(uint8_t* buffer, uint32_t bytes);
  void SetVolume(int volume) { m_volume = volume; }
  int GetVolume() const { return m_volume; }
  void EnableEnergy(int on);
  int GetEnergy();
  int GetNetState(FEC_NET_STATE* out, char* text);
  void Stop();

  // For tools and tests.
  uint32_t GetCurrentSequence();
  int GetStartThreshold();
  uint32_t GetLateCount();
  bool IsReady();
  // Since the decoder was set up: units played (packets, or FEC data blocks) and units skipped
  // between them (lost for good).
  void GetPlayTotals(uint64_t* played, uint64_t* lost);
  // Quiet packets dropped to shrink the buffer since the decoder was set up.
  uint32_t GetShrinkCount();
  // Packets that must wait before play starts (the threshold's floor, without FEC).
  int GetStartFloorPackets();
  // The steady stretch (ms) that lowers that floor a step.
  uint32_t GetSteadyMs();

 private:
  bool SetupDecoder(uint8_t head);
  void CloseDecoder();
  void ResetStatistics(uint32_t now);
  // Without FEC: a packet behind what was already played is late, unless the sender restarted its
  // numbering (a peer that rejoined): RestartNumbering plays the new numbers from here on.
  bool StartsNewNumbering(uint32_t sequence) const;
  void RestartNumbering(uint32_t sequence);
  void HoldBehind(uint32_t sequence, const uint8_t* data, uint32_t length);
  bool TrackSequence(uint32_t sequence);  // false: duplicate
  // The per-packet lines (loss, late packets, FEC loss, an empty or over-full buffer): written at
  // kPacketLogLevel and at most kPacketLinesPerSecond of each kind a second, so a lossy stream
  // cannot flood the host's log.
  void LogPacketEvent(CLogRateLimit& limit, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void OverfillCheck(uint32_t now);
  bool Insert(uint32_t sequence, const uint8_t* data, uint32_t length);
  // `afterPause`: nothing had arrived for kFecPauseMs before this payload.
  void FeedFec(const uint8_t* body, uint32_t length, uint32_t sequence, bool afterPause);
  bool DecodeFrame(const uint8_t* frame, uint32_t length);
  // Silence in place of `frames` lost frames, so the audio after a gap keeps its time; as many whole
  // frames as leave room for one more decoded unit. Returns the frames written.
  int ConcealFrames(int frames);
  bool DecodeNextPacket();
  // At each packet's arrival without FEC: the start threshold's floor follows the late arrivals.
  void AdaptStartFloor(uint32_t now);
  // After a read without FEC: whether the packets left waiting call for a shrink.
  void WatchSpare(bool ranDry);
  bool QuietSince(uint32_t pendingBefore) const;
  bool DecodeNextFecBlock();
  // DecodeNextFecBlock, and when nothing is released because a lost block holds the ones after it
  // back: the wait for it, given up in a pause or after kFecGapWaitMs (above).
  bool NextFecBlock();
  // Milliseconds of sound decoded or waiting in the FEC decoder after a read.
  int FecSpareMs() const;
  // Latency trace: a unit (its wire sequence) left the jitter buffer, its first sample
  // `aheadBytes` into the stream the current read hands out.
  void TraceDecoded(uint32_t sequence, uint32_t aheadBytes);
  NetStatSlot& Slot() { return m_slots[m_slotIndex]; }
  int QueuedForStats();

  CRITICAL_SECTION m_lock;
  IClock* m_clock;
  std::unique_ptr<AudioCodec> m_decoder;
  std::vector<uint8_t> m_pending;
  uint32_t m_pendingCount = 0;
  WAVEFORMATEX m_decoderFormat{};
  WAVEFORMATEX m_groupFormat{};
  std::unique_ptr<CResampler> m_resampler;
  std::vector<short> m_work;
  int m_head = -1;  // no payload carries this
  bool m_ready = false;
  uint32_t m_currentSeq = 0;
  bool m_havePlayed = false;
  // Playout has run without a break since the last unit played: a gap in the sequence is then
  // time the listener has not yet heard, and is filled with silence instead of skipped.
  bool m_continuous = false;
  uint32_t m_lastSeq = 0;
  uint32_t m_thresholdTime = 0, m_lastArrival = 0;
  std::atomic<int> m_volume{80};
  std::atomic<int> m_meterOn{0};
  std::unique_ptr<EnergyMeter> m_meter;
  NetStatSlot m_slots[10];
  int m_slotIndex = 0;
  uint32_t m_slotStart = 0;
  int m_threshold = kStartFloors[0];
  int m_jumpThreshold = 0;  // from the largest backward jump
  int m_floorLevel = 0;     // index into kStartFloors
  bool m_dryPending = false;  // a read ran dry at m_dryAt; the next arrival tells why
  uint32_t m_dryAt = 0, m_steadySince = 0;
  uint32_t m_steadyMs = kSteadyMs;  // the steady stretch that lowers the floor a step
  bool m_steppedDown = false;       // the floor stepped down at m_stepDownAt, no late packet since
  uint32_t m_stepDownAt = 0;
  uint32_t m_largestJump = 0;
  uint32_t m_lastOverfillCheck = 0;
  int m_overfillCount = 0;
  std::unique_ptr<FecDecoder> m_fec;
  FecBlock m_fecWrite{kFecRecordBytes};
  FecBlock m_fecRead{kFecRecordBytes};
  uint32_t m_fecBlockLength = 0;  // with its header
  int m_fecBlockMs = 0;
  int m_fecK = 0, m_fecN = 0, m_framesPerBlock = 0;
  int m_fecReported = 0;
  uint32_t m_lastFecPlayed = 0;
  uint32_t m_late = 0;
  // The late packets in a row since the last one in order (a restart close behind the old
  // numbers is played from them), at most kBehindRunLimit.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_heldBehind;
  bool m_duplicate = false;
  uint64_t m_totalPlayed = 0, m_totalLost = 0;  // the last Insert met a packet of the same sequence
  uint32_t m_traceAheadBytes = 0;  // bytes the current read has handed out so far
  int m_spareMin = INT32_MAX;      // fewest packets left waiting after a read, this window
  int m_spareReads = 0;            // reads in this window
  bool m_shrinkDue = false;
  uint32_t m_shrinks = 0;
  // The wire sequence of the payload that carried each recent FEC data block (for the latency
  // trace), when it arrived and whether after a pause, by block number (group * k + index) modulo
  // the table's size.
  struct FecOrigin {
    uint32_t block = UINT32_MAX, sequence = 0;  // no block yet
    uint32_t arrivedMs = 0;
    bool afterPause = false;
  };
  FecOrigin m_fecOrigins[256];

 public:
  static constexpr int kPacketLogLevel = 3;
  static constexpr uint32_t kPacketLinesPerSecond = 5;

 private:
  CLogRateLimit m_lossLines{1000, kPacketLinesPerSecond};
  CLogRateLimit m_lateLines{1000, kPacketLinesPerSecond};
  CLogRateLimit m_fecLossLines{1000, kPacketLinesPerSecond};
  CLogRateLimit m_bufferLines{1000, kPacketLinesPerSecond};
  CLogRateLimit m_playStopLines{1000, kPacketLinesPerSecond};
};
