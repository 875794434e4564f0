/*
 * Simulates a sound card on a virtual clock that moves only while every registered stream waits.
 * CSimStream hands the backend calls to the card. WaitPeriod sets a stream's next deadline, and
 * Advance moves the clock to the earliest one and releases that stream. Play stores samples in a
 * ring; Capture computes their echo through EchoAt and adds the near signal and noise. m_lock
 * guards the clock, the stream states and the sample data, and one condition variable serves all
 * waiting streams.
 */
#include "sim_sound_card.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {
constexpr size_t kPlayedRing = size_t(1) << 18;  // 5.4 s at 48 kHz
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
}  // namespace

// The card holds a pointer to m_state from Register until Unregister, so the destructor has to
// close the stream before m_state goes away.
class CSimStream final : public IPcmBackend {
 public:
  explicit CSimStream(CSimSoundCard* card) : m_card(card) {}
  ~CSimStream() override { Close(); }
  bool Open(const PcmParams& p, std::string* error) override {
    const bool capture = p.direction == PcmDirection::Capture;
    if (capture ? m_card->m_config.failCaptureOpen : m_card->m_config.failPlaybackOpen) {
      if (error) *error = std::string("simulated ") + (capture ? "capture" : "playback") + " device fails to open";
      return false;
    }
    if (p.device >= m_card->m_config.devices) {
      if (error) *error = "no simulated device " + std::to_string(p.device);
      return false;
    }
    m_state.direction = p.direction;
    m_state.rate = p.rate;
    m_state.periodFrames = p.periodFrames;
    // 320 frames at 16000 Hz give 20,000,000 ns; a playback drift of 100 ppm makes that
    // 20,002,000, so playback then runs slower than capture.
    double period = 1e9 * p.periodFrames / p.rate;
    if (!capture) period *= 1.0 + m_card->m_config.playbackDriftPpm * 1e-6;
    m_state.periodNs = period;
    m_card->Register(&m_state);
    m_open = true;
    return true;
  }
  int Wait(int timeoutMs) override { return m_open ? m_card->WaitPeriod(&m_state, timeoutMs) : -1; }
  int Read(short* samples, unsigned frames) override {
    m_card->Capture(&m_state, samples, frames);
    return int(frames);
  }
  int Write(const short* samples, unsigned frames) override {
    m_card->Play(&m_state, samples, frames);
    return int(frames);
  }
  bool Recover(int) override { return false; }
  long LatencyFrames() override { return m_open ? m_card->LatencyFrames(&m_state) : -1; }
  void Interrupt() override {
    std::lock_guard<std::mutex> g(m_card->m_lock);
    m_state.interrupted = true;
    m_card->m_cv.notify_all();
  }
  void ForceClose() override {
    std::lock_guard<std::mutex> g(m_card->m_lock);
    m_state.forced = true;
    m_card->m_cv.notify_all();
  }
  void Close() override {
    if (m_open) m_card->Unregister(&m_state);
    m_open = false;
  }
  std::string Describe() const override {
    return std::string("simulated ") + (m_state.direction == PcmDirection::Capture ? "capture" : "playback") + " device";
  }

 private:
  CSimSoundCard* m_card;
  CSimSoundCard::Stream m_state;
  bool m_open = false;
};

CSimSoundCard::CSimSoundCard(SimConfig config) : m_config(std::move(config)), m_played(kPlayedRing, 0.0f) {}

CSimSoundCard::~CSimSoundCard() = default;

std::vector<std::string> CSimSoundCard::Devices(PcmDirection direction) {
  std::vector<std::string> names;
  for (int i = 0; i < m_config.devices; ++i)
    names.push_back(std::string("Simulated ") + (direction == PcmDirection::Capture ? "microphone " : "speakers ") +
                    std::to_string(i + 1));
  return names;
}

std::unique_ptr<IPcmBackend> CSimSoundCard::CreateBackend() { return std::make_unique<CSimStream>(this); }

void CSimSoundCard::SetLatency(double playbackMs, double captureMs) {
  std::lock_guard<std::mutex> g(m_lock);
  m_config.playbackLatencyMs = std::max(0.0, playbackMs);
  m_config.captureLatencyMs = std::max(0.0, captureMs);
}

long CSimSoundCard::LatencyFrames(const Stream* s) {
  std::lock_guard<std::mutex> g(m_lock);
  const double ms = s->direction == PcmDirection::Capture ? m_config.captureLatencyMs : m_config.playbackLatencyMs;
  return long(std::lround(ms * s->rate / 1000.0));
}

int64_t CSimSoundCard::NowUs() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_nowNs / 1000;
}

// A running sum of squared echo samples, not a mean; dividing by CapturedSamples gives the mean.
double CSimSoundCard::EchoPower() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_echoPower;
}

uint64_t CSimSoundCard::CapturedSamples() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_captured;
}

std::vector<int16_t> CSimSoundCard::PlayedHead(size_t count) {
  std::lock_guard<std::mutex> g(m_lock);
  return std::vector<int16_t>(m_head.begin(), m_head.begin() + std::min(count, m_head.size()));
}

// Deadlines count from the current virtual time, so a stream that joins late begins its first
// period now. A playback stream also restarts the played history, which belongs to the card rather
// than to the stream.
void CSimSoundCard::Register(Stream* s) {
  std::lock_guard<std::mutex> g(m_lock);
  s->startNs = m_nowNs;
  s->completed = 0;
  s->position = 0;
  s->waiting = s->released = s->interrupted = s->stalled = s->forced = false;
  if (s->direction == PcmDirection::Playback) {
    m_playbackStartNs = m_nowNs;
    m_playbackRate = s->rate;
    m_playedCount = 0;
    std::fill(m_played.begin(), m_played.end(), 0.0f);
    m_head.clear();
  }
  m_streams.push_back(s);
}

// The leaving stream may be the one that held the clock, so Advance is tried again for the rest. A
// start of -1 silences the echo.
void CSimSoundCard::Unregister(Stream* s) {
  std::lock_guard<std::mutex> g(m_lock);
  m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), s), m_streams.end());
  if (s->direction == PcmDirection::Playback) m_playbackStartNs = -1;
  Advance();
  m_cv.notify_all();
}

// Once every stream waits, time moves to the earliest boundary and exactly one stream goes on.
void CSimSoundCard::Advance() {
  Stream* next = nullptr;
  for (Stream* s : m_streams) {
    // released stays set until the stream's next WaitPeriod, so the clock stands still while it
    // handles its period.
    if (s->released) return;  // one is still working on its period
    if (!s->waiting) return;
    // A stalled stream counts as waiting but is passed over, so it does not hold up the others.
    if (s->stalled) continue;
    // On equal deadlines playbackFirst decides between the directions: when true, playback goes
    // before capture, otherwise capture goes first. Streams of the same direction keep their
    // registration order.
    if (!next || s->deadline < next->deadline ||
        (s->deadline == next->deadline &&
         (s->direction == PcmDirection::Playback) == m_config.playbackFirst && next->direction != s->direction))
      next = s;
  }
  if (!next) return;
  // A deadline already passed releases its stream without turning the clock back.
  if (next->deadline > m_nowNs) m_nowNs = next->deadline;
  next->released = true;
  m_cv.notify_all();
}

int CSimSoundCard::WaitPeriod(Stream* s, int timeoutMs) {
  std::unique_lock<std::mutex> g(m_lock);
  const long stallAfter =
      s->direction == PcmDirection::Capture ? m_config.stallCaptureAfter : m_config.stallPlaybackAfter;
  if (stallAfter >= 0 && long(s->completed) >= stallAfter) s->stalled = true;
  // Computed from the start rather than from the last deadline, so rounding does not add up: with
  // 20 ms periods and 2 completed, the deadline is the start plus 60 ms.
  s->deadline = s->startNs + int64_t(std::llround(s->periodNs * double(s->completed + 1)));
  s->waiting = true;
  s->released = false;
  Advance();
  // This limit is in real time, unlike the virtual deadline.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!s->released && !s->forced) {
    // A stalled device ignores the stop request: only forcing it closed ends the wait.
    if (s->interrupted && !s->stalled) break;
    if (!s->stalled && m_cv.wait_until(g, limit) == std::cv_status::timeout) break;
    if (s->stalled) m_cv.wait(g);
  }
  s->waiting = false;
  // Tested again after the loop, so a release that arrives together with the time-out still counts
  // as a period.
  if (s->released) {
    ++s->completed;
    return 1;
  }
  // Interrupted, timed out or forced: the others may go on without this stream.
  s->interrupted = false;
  Advance();
  return 0;
}

float CSimSoundCard::EchoAt(double playedIndex) {
  if (m_config.gain == 0.0 || m_playbackStartNs < 0) return 0.0f;
  // Rebuilt when the playback rate changes. From 16000 to 48000 Hz the ratio is 3, so 100 taps
  // become 300, each value held three times and divided by 3.
  if (m_responseRate != m_playbackRate) {
    // The impulse response at the playback rate (held per sample, scaled to keep its gain).
    m_responseRate = m_playbackRate;
    const std::vector<float>& h = m_config.response.empty() ? std::vector<float>{1.0f} : m_config.response;
    const double ratio = double(m_playbackRate) / m_config.signalRate;
    m_response.assign(size_t(std::ceil(h.size() * ratio)), 0.0f);
    for (size_t i = 0; i < m_response.size(); ++i)
      m_response[i] = float(h[std::min(h.size() - 1, size_t(i / ratio))] / ratio);
    if (m_config.response.empty()) m_response.assign(1, 1.0f);
  }
  // A delay of 50 ms at 16000 Hz is 800 samples, so for played index 1000 the first tap reads
  // sample 200.
  const int64_t p = int64_t(std::llround(playedIndex)) - int64_t(std::llround(m_config.delayMs * m_playbackRate / 1000.0));
  double acc = 0.0;
  for (size_t t = 0; t < m_response.size(); ++t) {
    const int64_t i = p - int64_t(t);
    if (i < 0) break;
    // Samples not played yet, or already overwritten in the ring, add nothing. The loop goes on
    // because later taps reach further back.
    if (uint64_t(i) >= m_playedCount || m_playedCount - uint64_t(i) > kPlayedRing) continue;
    acc += m_response[t] * m_played[size_t(i) % kPlayedRing];
  }
  return float(acc * m_config.gain);
}

void CSimSoundCard::Capture(Stream* s, short* out, unsigned frames) {
  std::lock_guard<std::mutex> g(m_lock);
  const double signalStep = double(m_config.signalRate) / s->rate;
  for (unsigned i = 0; i < frames; ++i) {
    const uint64_t j = s->position + i;
    // The time this sample was heard on the capture clock, then the played sample heard at that
    // moment (played periods are heard the playback latency after they were handed back).
    const double t = double(s->startNs) + 1e9 * double(j) / s->rate -
                     1e6 * (m_config.captureLatencyMs + m_config.playbackLatencyMs);
    float echo = 0.0f;
    if (m_playbackStartNs >= 0) {
      const double playNs = 1e9 / m_playbackRate * (1.0 + m_config.playbackDriftPpm * 1e-6);
      // Capture sample 1600 at 16000 Hz lies 100 ms after the start. With latencies of 10 and 30
      // ms and both streams started together, it hears playback time 60 ms, which is index 960 at
      // 16000 Hz without drift.
      echo = EchoAt((t - double(m_playbackStartNs)) / playNs);
    }
    double nearValue = 0.0;
    const double pos = double(j) * signalStep;
    const size_t k = size_t(pos);
    // Capturing at 48000 Hz from a 16000 Hz signal puts sample 4 at 1.33, between values 1 and 2.
    // The near signal falls silent once there is no next value to interpolate with.
    if (k + 1 < m_config.nearSignal.size()) {
      const double f = pos - double(k);
      nearValue = m_config.nearSignal[k] * (1.0 - f) + m_config.nearSignal[k + 1] * f;
    }
    const double noise = m_config.noiseRms > 0.0 ? m_config.noiseRms * m_noise(m_rng) : 0.0;
    const double v = std::nearbyint(nearValue + echo + noise);
    // Clamping holds a sum such as 40000 at 32767, where a bare conversion to short could not
    // represent it.
    out[i] = short(std::clamp(v, -32768.0, 32767.0));
    m_echoPower += double(echo) * echo;
  }
  s->position += frames;
  m_captured += frames;
}

void CSimSoundCard::Play(Stream* s, const short* in, unsigned frames) {
  std::lock_guard<std::mutex> g(m_lock);
  for (unsigned i = 0; i < frames; ++i) m_played[(m_playedCount + i) % kPlayedRing] = in[i];
  // The ring keeps the newest samples, while m_head keeps the first ones since Register, up to the
  // same length.
  for (unsigned i = 0; i < frames && m_head.size() < kPlayedRing; ++i) m_head.push_back(in[i]);
  m_playedCount += frames;
  s->position += frames;
}
