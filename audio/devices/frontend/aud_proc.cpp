#include "aud_proc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "latency_trace.h"
#include "log_writer.h"

namespace {
constexpr int kFrameBytes = 640;
constexpr int kBlock = 32;
constexpr int kVolumeFloor = 5631;
constexpr int kVolumeUnit = 192;
}  // namespace

#define AUD_LOG(level, ...) \
  do {                      \
    if (m_log) m_log->Log(level, __VA_ARGS__); \
  } while (0)

CAudProc::CAudProc(MixerFactory mixers, CLogWriter* log)
    : m_log(log), m_meter(std::make_unique<CLevelMeter>(5)), m_volume(std::make_unique<CVolumeControl>(mixers, log)) {
  m_aec.SetLog(log);
}

CAudProc::~CAudProc() = default;

int CAudProc::init(int rate, int frameMs) {
  if (rate != 16000 || frameMs != 20) return 0;
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  m_notReady = 1;
  m_fifo.reset();
  m_rate = rate;
  m_frameMs = frameMs;
  m_frameSamples = rate * frameMs / 1000;
  m_fifo = std::make_unique<CAudioFrameFifo>(3, kFrameBytes);
  m_aligner.Reset();
  m_aligner.SetDelay(0);
  m_bulk.Reset();
  m_follower.Reset();
  m_reported = 0;
  m_alignAway = 0;
  m_measuredDelay = 0;
  m_haveFar = m_haveNear = false;
  m_notReady = 0;
  if (!m_aec.Init(16000, 2.0f, 128)) {
    std::printf("\n AEC: invalid parameters\n");
    return 0;
  }
  m_follower.TryMovesBeside(m_aec);
  return 1;
}

CAudioFrame* CAudProc::Enqueue(CAudioFrame** frame, int direction) {
  if (!frame || !*frame) return nullptr;
  CAudioFrame* f = *frame;
  // A frame of another size never enters the queue, so no odd-sized frame reaches the spare pool.
  if (!m_fifo || !f->data || f->length != kFrameBytes) return nullptr;
  f->direction = direction;
  m_fifo->Push(f, true);
  *frame = m_fifo->TakeSpare(0);
  if (m_notReady) {
    m_fifo->Remove(0);
    return nullptr;
  }
  return f;
}

int CAudProc::PutFarEnd(CAudioFrame** frame) {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  CAudioFrame* f = Enqueue(frame, 0);
  if (!f) return 0;
  m_lastFarTime = m_arrivalTime = f->time;
  if (m_dropFar) {
    AUD_LOG(4, "\n********** AEC Request Drop X ******************.\n ");
    m_dropFar = 0;
    m_fifo->Remove(m_fifo->GetCount() - 1);
    return 1;
  }
  f->voice = m_farVad.Detect(f->data, m_frameSamples);
  PairFrames();
  return 1;
}

int CAudProc::PutNearEnd(CAudioFrame** frame) {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  CAudioFrame* f = Enqueue(frame, 1);
  if (!f) return 0;
  m_nearFilter.FilterBlock(f->data, m_frameSamples);
  if (m_dropNear) {
    // The near stream moves one frame ahead of the far one: this frame goes out uncleaned, never
    // seen by the canceller, and capture order is kept.
    AUD_LOG(4, "\n********** AEC Request Drop Y ******************.\n ");
    m_dropNear = 0;
    Deliver(f, f->data);
    m_fifo->Remove(m_fifo->GetCount() - 1);
    return 1;
  }
  f->voice = m_nearVad.Detect(f->data, m_frameSamples);
  m_haveNear = true;
  m_lastNearTime = m_arrivalTime = f->time;
  PairFrames();
  return 1;
}

int CAudProc::AlignedDelay() {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  return m_aligner.Delay();
}

int CAudProc::MeasuredDelay() {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  return m_measuredDelay;
}

int CAudProc::EstimatedDelay() {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  return m_bulk.Estimate();
}

int CAudProc::QueuedCount() {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  return m_fifo ? m_fifo->GetCount() : 0;
}

int CAudProc::QueuedPattern() {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  int pattern = 0;
  for (int i = 0; m_fifo && i < m_fifo->GetCount(); ++i) pattern = (pattern << 1) | (m_fifo->GetAt(i)->direction == 1);
  return pattern;
}

void CAudProc::PairFrames() {
  // A pair is worked on as soon as its two frames are known, so a near frame waits for no frame
  // beyond its partner. The partners are those of the three-frame arrival patterns: a far and a
  // near frame next to each other pair (x y, y x); of two far frames in a row only the newer can
  // still find a partner (x x x and x x y drop the oldest); two near frames wait for a third frame,
  // which is their far partner (y y x) or, when it is a third near frame, none (y y y).
  // With the canceller on, the far signal it gets is held back by the bulk delay the device timing
  // gives; while at least a frame of it is held, the reference a near frame needs has already been
  // played: the frame goes at once with the held-back signal running on (CatchUp), and its far
  // partner, when it comes, serves the next near frame. Likewise a far frame that finds another
  // waiting while the capture device runs is held back a frame longer (HoldFar) instead of dropped.
  // Either way the canceller's reference runs on without a seam and stays where the echo is. With
  // less than a frame held back, a near frame waits only for a far frame due within half a frame.
  while (m_fifo->GetCount() >= 1) {
    CAudioFrame* f0 = m_fifo->GetAt(0);
    CAudioFrame* f1 = m_fifo->GetCount() >= 2 ? m_fifo->GetAt(1) : nullptr;
    if (f0->direction == 1 && !FarQueued() && CatchUp(f0)) {
      m_fifo->Remove(0);
    } else if (!f1) {
      return;
    } else if (f0->direction != f1->direction) {
      AUD_LOG(5, f0->direction == 0 ? "\n xy" : "\n yx");
      if (f0->direction == 0)
        ProcessPair(f0, f1);
      else
        ProcessPair(f1, f0);
      m_fifo->Remove(0);
      m_fifo->Remove(0);
    } else if (f0->direction == 0) {
      if (!HoldFar(f0)) AUD_LOG(5, "\n m=000 X(%4d,%6d) discard x0 ", f0->sequence, int(f0->time));
      m_fifo->Remove(0);
    } else if (m_fifo->GetCount() < 3) {
      return;
    } else if (CAudioFrame* f2 = m_fifo->GetAt(2); f2->direction == 0) {
      AUD_LOG(5, "\n yyx");
      ProcessPair(f2, f0);
      m_fifo->Remove(2);
      m_fifo->Remove(0);
    } else {
      AUD_LOG(5, "\n yyy");
      AUD_LOG(5, "\n insert x=null,Y0(%4d,%6d) ", f0->sequence, int(f0->time));
      ProcessPair(nullptr, f0);
      m_fifo->Remove(0);
    }
  }
}

bool CAudProc::FarQueued() const {
  for (int i = 0; i < m_fifo->GetCount(); ++i)
    if (m_fifo->GetAt(i)->direction == 0) return true;
  return false;
}

bool CAudProc::CatchUp(CAudioFrame* y) {
  if (!m_aecOn || !m_haveFar) return false;
  if (m_aligner.Delay() < m_frameSamples) {
    // Less than a frame held back: the near frame waits for the far frame due next, unless by the
    // device timing that one is not its partner: due more than half a frame after it (the far frame
    // nearest to it is the one already used), or overdue by half a frame (the playback device's
    // thread stalled). Then it goes with the last far frame's signal once more; from here on each
    // far frame serves the near frame that follows it, and late ones that come together are held
    // back (HoldFar) so the signal runs on from where it stood.
    const int32_t due = int32_t(m_lastFarTime + uint32_t(m_frameMs) - m_arrivalTime);
    if (due <= m_frameMs / 2 && due >= -m_frameMs / 2) return false;
    m_aligner.SetDelay(m_aligner.Delay() + m_frameSamples);
    AUD_LOG(5, "\n y: far frame due in %d ms, the last one used again", int(due));
  }
  if (!m_aligner.Catch(m_aligned, m_frameSamples)) return false;
  AUD_LOG(5, "\n y: held far signal, %d samples held back now", m_aligner.Delay());
  if (m_autoVolume) AutoVolume(nullptr, y);
  std::memcpy(m_out, y->data, kFrameBytes);
  Cancel(m_aligned);
  ObserveCancelled(y);
  Deliver(y, m_out);
  return true;
}

bool CAudProc::HoldFar(CAudioFrame* x) {
  // Only while near frames come (a capture device that stopped would leave the far signal held
  // back ever longer), and by at most kHoldFrames beyond the delay the measures set.
  if (!m_aecOn || !m_haveNear || int32_t(x->time - m_lastNearTime) > kDeviceRunningMs ||
      m_aligner.Delay() + m_frameSamples > m_measuredDelay + kHoldFrames * m_frameSamples)
    return false;
  if (!m_aligner.Hold(x->data, m_frameSamples)) return false;
  m_haveFar = true;
  AUD_LOG(5, "\n x: held back, %d samples held back now", m_aligner.Delay());
  return true;
}

void CAudProc::Cancel(const short* far) {
  for (int b = 0; b < m_frameSamples; b += kBlock) m_aec.Process(far + b, m_out + b, m_out + b, kBlock);
  const int req = m_aec.GetSyncRequest();
  if (req > 0) {
    AUD_LOG(4, "sync_req > 0 AEC Request Drop Y .\n ");
    m_dropNear = 1;
  } else if (req < 0) {
    m_dropFar = 1;
  }
}

void CAudProc::ObserveCancelled(const CAudioFrame* y) {
  if (!m_follower.Observe(m_aligned, y->data, m_out, m_frameSamples)) return;
  // A canceller tried beside, at a bulk delay left aside, removed more and took over.
  m_measuredDelay = m_aligner.Delay();
  AUD_LOG(4, "\n AEC: the canceller tried beside took over, far held back %d samples\n", m_aligner.Delay());
}

void CAudProc::ProcessPair(CAudioFrame* x, CAudioFrame* y) {
  if (m_autoVolume) AutoVolume(x, y);
  std::memcpy(m_out, y->data, kFrameBytes);
  if (!x) AUD_LOG(5, " AEC: X(null),Y(%4d,%6d)\r\n", y->sequence, int(y->time));
  if (m_aecOn) {
    const short* far = x ? x->data : m_farNoise;
    if (!x)
      for (short& s : m_farNoise) s = LowNoise();
    const int before = m_aligner.Delay();
    FollowBulkDelay(x, y, far);
    if (m_aligner.Delay() != before) m_measuredDelay = m_aligner.Delay();
    m_aligner.Process(far, m_aligned, m_frameSamples);
    m_haveFar |= x != nullptr;
    Cancel(m_aligned);
    ObserveCancelled(y);
  } else {
    std::memcpy(m_sentPlain[0], m_sentPlain[1], kFrameBytes);
    std::memcpy(m_sentPlain[1], m_out, kFrameBytes);
  }
  Deliver(y, m_out);
}

void CAudProc::FollowBulkDelay(const CAudioFrame* x, const CAudioFrame* y, const short* far) {
  // The canceller works on the near frame in m_out against this pair's far frame: the delay is
  // measured between the same two streams.
  const bool changed = m_bulk.Process(far, m_out, m_frameSamples);
  // The follower decides, by how much of the echo the canceller removes, whether the reference
  // follows the estimate; when it moves, the canceller's filters no longer match and start afresh,
  // while the near signal in the banks runs on (emptied banks would send the banks' delay of silence).
  const bool restart = m_follower.Follow(m_bulk.Estimate());
  if (restart) m_aec.Subbands()->Restart();
  if (changed || restart) {
    AUD_LOG(4, "\n AEC: bulk delay measured %d samples (confidence %.0f), far held back %d samples%s\n",
            m_bulk.Estimate(), m_bulk.Confidence(), m_aligner.Delay(), restart ? ", canceller restarted" : "");
    return;
  }
  if (!x) return;
  // The captured frame is paired with the far frame that was at the speaker when it was heard by
  // the latencies both devices report, re-measured every pair. A measure must stay away from the
  // last one taken for kAlignSettlePairs pairs in a row, so a sound server's momentary queue swings
  // do not move the reference the canceller adapted to. Once a delay has been measured, a new
  // report moves the reference by as much as the report moved (a card's queue grew) and the
  // measurement starts again from there.
  int bulk = x->latency + y->latency - kAlignMarginSamples;
  if (bulk < 0) bulk = 0;
  const int away = bulk - m_reported;
  m_alignAway = (away > kAlignHysteresis || away < -kAlignHysteresis) ? m_alignAway + 1 : 0;
  if (m_alignAway >= kAlignSettlePairs) {
    m_aligner.SetDelay(m_bulk.Estimate() >= 0 ? m_aligner.Delay() + away : bulk);
    m_bulk.Reset();
    m_follower.Reset();
    m_reported = bulk;
    m_alignAway = 0;
    AUD_LOG(4, "\n AEC: device latencies %d + %d samples, far held back %d samples\n", x->latency, y->latency,
            m_aligner.Delay());
  }
}

void CAudProc::Deliver(CAudioFrame* y, short* samples) {
  // With the canceller on, the cleaned frame lags its capture by the subband banks' delay too.
  const CSubbandAec* banks = samples == m_out && m_aecOn ? m_aec.Subbands() : nullptr;
  if (y->origin != 0)
    latency_trace::MarkDelay(latency_trace::Media::Audio, latency_trace::Stage::Process, y->origin,
                             banks ? int64_t(banks->DelaySamples()) * 1000000 / m_rate : 0);
  if (m_callback) m_callback(m_user, y, samples, int(y->length));
}

void CAudProc::PreparePlayback(short* samples, uint32_t bytes) {
  if (!samples) return;
  const uint32_t count = bytes / 2;
  bool silent = true;
  for (uint32_t i = 0; i < count && silent; ++i) silent = samples[i] == 0;
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  if (silent)
    for (uint32_t i = 0; i < count; ++i) samples[i] = LowNoise();
  m_farFilter.FilterBlock(samples, int(count < 320 ? count : 320));
}

void CAudProc::SetCallback(void* user, AudioDataCallback callback) {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  m_user = user;
  m_callback = callback;
}

void CAudProc::SetAEC(int on) {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  if (on && !m_aecOn) FillCancellerBanks();
  m_aecOn = on ? 1 : 0;
}

void CAudProc::FillCancellerBanks() {
  // The cleaned signal leaves the canceller's filter banks 24 ms after it went in. Switched on while
  // frames are sent, the canceller starts from the last two frames sent without it, so the sent
  // sound goes on from them (24 ms of it again) instead of with 24 ms of silence, or with what the
  // banks held when the canceller was last switched off.
  const short silence[kBlock] = {};
  short discarded[kBlock];
  for (const short* frame : {m_sentPlain[0], m_sentPlain[1]})
    for (int b = 0; b < m_frameSamples; b += kBlock) m_aec.Process(silence, frame + b, discarded, kBlock);
}

void CAudProc::SetVolumeControl(int on) {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  m_autoVolume = on ? 1 : 0;
}

int CAudProc::SetCaptureDevice(int device) { return m_volume->SetCaptureDevice(device); }
int CAudProc::SetPlayDevice(int device) { return m_volume->SetPlayDevice(device); }

void CAudProc::DropNearFrames() {
  std::lock_guard<CRITICAL_SECTION> g(m_pairLock);
  if (!m_fifo) return;
  for (int i = m_fifo->GetCount() - 1; i >= 0; --i)
    if (m_fifo->GetAt(i)->direction == 1) m_fifo->Remove(i);
  m_dropNear = 0;
}

void CAudProc::AutoVolume(const CAudioFrame* x, const CAudioFrame* y) {
  if (!m_volume || !m_meter || !y) return;
  const int vY = y->voice == 1 ? 1 : 0;
  const int vX = x && x->voice == 1 ? 1 : 0;
  CVolumeIn& line = m_volume->In();
  int current = line.GetCurrentVolume();
  const int maximum = line.GetMaximum();
  const int minimum = line.GetMinimum();
  const int lower = (minimum > kVolumeFloor ? minimum : kVolumeFloor) + 16 * kVolumeUnit;
  if (current < 0) return;
  if (current < kVolumeFloor) {
    line.SetCurrentVolume(kVolumeFloor);
    current = kVolumeFloor;
  }
  m_micVolume = current;
  m_meter->Measure(y->data, int(y->length / 2), &m_level, &m_peak, &m_floor);
  const double p = m_peak;
  const double g = std::exp(std::log(0.01) / 250.0);
  m_nearVoice = g * m_nearVoice + (1 - g) * vY;
  m_farVoice = g * m_farVoice + (1 - g) * vX;

  int step = 0;
  bool urgent = false;
  if (p > -6) {
    if (m_accumulator < 0) m_accumulator = 0;
    if (p < -1) {
      step = int(std::ceil(-96.0 * (p + 6)));
    } else {
      step = -576;
      urgent = true;
    }
  } else if (m_farVoice < 0.3 || m_farVoice - m_nearVoice > 0.5) {
    if (vY == 0)
      step = (p > -35 && m_nearVoice < 0.3) ? -24 : 0;
    else
      step = p < -9 ? 48 : -48;
  } else {
    step = (m_farVoice > 0.8 && p > -12) ? -24 : 0;
  }
  if (m_accumulator < -768) m_accumulator = -768;
  if (m_accumulator > 768) m_accumulator = 768;
  m_accumulator += step;
  if (!urgent) {
    const unsigned k = m_frameCounter++;
    if (k % 5 != 0 || std::abs(m_accumulator) < 576) return;
  }
  int volume = int(std::nearbyint(double(m_accumulator) / kVolumeUnit)) * kVolumeUnit + current;
  if (volume > maximum) volume = maximum;
  if (volume < lower) volume = lower;
  if (volume == m_lastVolume) return;
  line.SetCurrentVolume(uint32_t(volume));
  AUD_LOG(5, " --> %6d \r\n", volume);
  m_lastVolume = volume;
  m_accumulator = 0;
}
