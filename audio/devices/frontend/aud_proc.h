// The echo-cancel front end: pairs played (far) and captured (near) frames from the two device
// threads, runs the echo canceller on each pair and hands the cleaned near frame to the capture
// callback as soon as its pair is complete, or at once when the far signal it needs has already
// come (held back by the bulk delay); conditions the frames about to be played; steers the
// microphone volume.
#pragma once
#include <cstdint>
#include <memory>
#include <random>

#include "aec_core.h"
#include "bulk_delay_follower.h"
#include "audio_frame.h"
#include "audio_frame_fifo.h"
#include "critical_section.h"
#include "delay_estimator.h"
#include "dc_block_filter.h"
#include "far_aligner.h"
#include "level_meter.h"
#include "vad_detector.h"
#include "volume_lines.h"

class CLogWriter;

class CAudProc {
 public:
  // The mixer lines open through `mixers` (ALSA's when empty); `log` may be null.
  explicit CAudProc(MixerFactory mixers = {}, CLogWriter* log = nullptr);
  virtual ~CAudProc();
  CAudProc(const CAudProc&) = delete;
  CAudProc& operator=(const CAudProc&) = delete;

  int init(int rate, int frameMs);
  // A frame from the playback or capture device; on return *frame is another frame of the same
  // size for the device to use next. A frame of another size than the front end's is refused (0)
  // and stays the device's.
  int PutFarEnd(CAudioFrame** frame);
  int PutNearEnd(CAudioFrame** frame);
  void PreparePlayback(short* samples, uint32_t bytes);
  // Set and cleared under the pairing lock: once SetCallback returns, no call of the old callback
  // is running or will start.
  void SetCallback(void* user, AudioDataCallback callback);
  void SetAEC(int on);
  void SetVolumeControl(int on);
  int SetCaptureDevice(int device);
  int SetPlayDevice(int device);
  // Capture stopped: the near frames still queued are dropped (never delivered later).
  void DropNearFrames();

  void AutoVolume(const CAudioFrame* x, const CAudioFrame* y);
  int QueuedCount();
  int QueuedPattern();  // directions of the queued frames, oldest as the highest bit
  CAecCore& Aec() { return m_aec; }
  // Samples the far signal is held back before the canceller, less a few milliseconds of acoustic
  // delay left to the canceller: the bulk delay measured between the far signal and its echo once
  // one stands out, before that the latencies the two devices report for the frames of the latest pair.
  int AlignedDelay();
  // The hold-back the measures (the devices' reports, the estimator) set last. AlignedDelay() is
  // this plus or minus the frames held back or caught up while the two devices' threads run
  // unevenly (a loaded machine).
  int MeasuredDelay();
  // The bulk delay the estimator finds between the far signal and its echo (samples), -1 before one
  // stood out. The hold-back follows it less the margin as CBulkDelayFollower decides (not for a
  // few milliseconds, nor while the canceller removes the echo well at the delay held).
  int EstimatedDelay();

  static constexpr int kAlignMarginSamples = 128;  // 8 ms at 16 kHz
  static constexpr int kAlignHysteresis = 128;     // a measure moving less than this leaves the delay
  static constexpr int kAlignSettlePairs = 10;     // 200 ms of pairs beyond it move the delay
  // A far frame without a near partner is held back longer by at most this many frames beyond
  // the delay the measures set.
  static constexpr int kHoldFrames = 2;
  static constexpr int kDeviceRunningMs = 60;  // a device whose last frame came longer ago has stopped
  CVolumeControl& Volume() { return *m_volume; }

 private:
  // Queues a device's frame in exchange for a spare one; the frame when it is to be worked on.
  CAudioFrame* Enqueue(CAudioFrame** frame, int direction);
  void PairFrames();
  void ProcessPair(CAudioFrame* x, CAudioFrame* y);
  // Near frame y without a far partner, worked on with the far signal already held back (or, by
  // the device timing, with the last far frame once more); false when it waits for its partner.
  bool CatchUp(CAudioFrame* y);
  bool FarQueued() const;
  // Far frame x without a near partner, held back a frame longer; false when it is to be dropped.
  bool HoldFar(CAudioFrame* x);
  // The canceller over m_out against `far`, and its synchronisation request.
  void Cancel(const short* far);
  // Shows the follower the cancelled near frame `y` (in m_out) beside the far signal it met.
  void ObserveCancelled(const CAudioFrame* y);
  // Switching the canceller on: its banks take in the frames just sent without it.
  void FillCancellerBanks();
  // Hands near frame y's samples (cleaned in m_out, or y's own when it bypasses the canceller) to
  // the capture callback.
  void Deliver(CAudioFrame* y, short* samples);
  short LowNoise() { return short(m_noise() & 15); }

  CLogWriter* m_log;
  CAecCore m_aec;
  // Follows the far signal and the near signal the canceller gets; its estimate wins over the
  // devices' report, which may be wrong (a USB or Bluetooth card, a sound server's plug-in).
  void FollowBulkDelay(const CAudioFrame* x, const CAudioFrame* y, const short* far);

  CFarAligner m_aligner;
  CDelayEstimator m_bulk{16000, 8000};  // up to 500 ms
  CBulkDelayFollower m_follower{m_aligner, 16000, kAlignMarginSamples * 1000.0 / 16000};
  int m_reported = 0;   // the devices' latencies (less the margin) last taken
  int m_measuredDelay = 0;  // the hold-back the measures (reports, the estimator) set last
  bool m_haveFar = false, m_haveNear = false;
  uint32_t m_lastNearTime = 0, m_lastFarTime = 0;
  uint32_t m_arrivalTime = 0;  // completion time of the frame being put
  int m_alignAway = 0;  // pairs in a row whose measure lies beyond the hysteresis
  short m_aligned[320] = {};
  CVadDetector m_farVad, m_nearVad;
  std::unique_ptr<CAudioFrameFifo> m_fifo;
  int m_notReady = 1;
  int m_rate = 16000, m_frameMs = 20, m_frameSamples = 320;
  int m_aecOn = 0;
  int m_dropFar = 0, m_dropNear = 0;
  void* m_user = nullptr;
  AudioDataCallback m_callback = nullptr;
  CDcBlockFilter m_farFilter, m_nearFilter;
  std::unique_ptr<CLevelMeter> m_meter;
  double m_level = -96.0, m_peak = -96.0, m_floor = -96.0;
  uint8_t m_autoVolume = 1;
  std::unique_ptr<CVolumeControl> m_volume;
  int m_micVolume = 0;
  double m_nearVoice = 0.5, m_farVoice = 0.1;
  int m_lastVolume = 0;
  int m_accumulator = 0;
  unsigned m_frameCounter = 0;  // the level control's frame counter, one per front end
  short m_out[320] = {};  // the near frame being cleaned
  short m_sentPlain[2][320] = {};  // the last two frames sent while the canceller was off, oldest first
  short m_farNoise[320] = {};
  std::minstd_rand m_noise{12345};
  CRITICAL_SECTION m_pairLock;
};
