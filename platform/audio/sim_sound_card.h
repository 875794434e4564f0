// A virtual sound card for tests and demos. Its clock is virtual: each stream's device thread waits
// for its next period boundary, and the card moves time on to the earliest boundary once every open
// stream is waiting, so hours of audio run in seconds and the order of events is reproducible.
// Each played period reaches the microphone through an echo path (impulse response, bulk delay, gain,
// noise) on top of a near-end signal. Clock drift between the directions, the order of simultaneous
// completions, stalls and open failures are configurable.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "pcm_device.h"

struct SimConfig {
  unsigned signalRate = 16000;       // rate of the near signal and of the impulse response
  std::vector<int16_t> nearSignal;   // silence after its end
  std::vector<float> response;       // echo impulse response; empty: a single tap of 1
  double delayMs = 0.0;              // acoustic delay of the echo path
  // The round trip of the sound path outside the streams' periods, as a sound server or converter
  // adds it: a played period is heard this long after it is handed back as played, and a captured
  // frame reaches the reader this long after it was heard. Each stream reports its part.
  double playbackLatencyMs = 0.0;
  double captureLatencyMs = 0.0;
  double gain = 0.0;                 // 0: no echo
  double noiseRms = 0.0;
  double playbackDriftPpm = 0.0;     // the playback clock runs this much slower than the capture clock
  bool playbackFirst = true;         // which completion comes first when both fall on one instant
  long stallCaptureAfter = -1;       // periods after which the device stops completing (-1 never)
  long stallPlaybackAfter = -1;
  bool failCaptureOpen = false, failPlaybackOpen = false;
  int devices = 1;                   // entries in each device list
};

class CSimSoundCard final : public IPcmSystem {
 public:
  explicit CSimSoundCard(SimConfig config);
  ~CSimSoundCard() override;

  std::vector<std::string> Devices(PcmDirection direction) override;
  std::unique_ptr<IPcmBackend> CreateBackend() override;
  std::string Name() const override { return "sim"; }

  // Changes the sound path's latencies while the streams run (a sound server re-buffering).
  void SetLatency(double playbackMs, double captureMs);
  // Virtual time in microseconds since the card was made.
  int64_t NowUs();
  // Echo power of what the microphone captured so far (the echo alone, before the near signal).
  double EchoPower();
  uint64_t CapturedSamples();
  // The first samples the playback device received since it was opened (up to about 5 s at 48 kHz).
  std::vector<int16_t> PlayedHead(size_t count);

 private:
  friend class CSimStream;
  struct Stream {
    PcmDirection direction;
    unsigned rate = 16000, periodFrames = 320;
    double periodNs = 0.0;
    int64_t startNs = 0;
    uint64_t completed = 0;   // periods handed out
    bool waiting = false;
    bool released = false;
    bool interrupted = false;
    bool stalled = false;
    bool forced = false;
    int64_t deadline = 0;
    uint64_t position = 0;    // samples read or written
  };
  void Advance();  // with m_lock held
  int WaitPeriod(Stream* s, int timeoutMs);
  void Register(Stream* s);
  void Unregister(Stream* s);
  void Capture(Stream* s, short* out, unsigned frames);
  void Play(Stream* s, const short* in, unsigned frames);
  float EchoAt(double playedIndex);  // with m_lock held
  long LatencyFrames(const Stream* s);

  SimConfig m_config;
  std::mutex m_lock;
  std::condition_variable m_cv;
  int64_t m_nowNs = 0;
  std::vector<Stream*> m_streams;
  // Played samples at the playback rate, a ring indexed by the absolute sample number.
  std::vector<float> m_played;
  std::vector<int16_t> m_head;
  uint64_t m_playedCount = 0;
  int64_t m_playbackStartNs = -1;
  unsigned m_playbackRate = 16000;
  std::vector<float> m_response;  // at the playback rate
  unsigned m_responseRate = 0;
  double m_echoPower = 0.0;
  uint64_t m_captured = 0;
  std::mt19937 m_rng{5};
  std::normal_distribution<double> m_noise{0.0, 1.0};
};
