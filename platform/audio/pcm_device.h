// The PCM device stand-in for waveIn/waveOut and DirectSound: device lists, a stream per direction
// (16-bit mono at a rate, a period size and count) whose device thread completes one period at a
// time. A playback completion hands back the period the device has just played (the oldest queued
// one) for the owner to refill. Backends: ALSA through its plug layer, alsa-lib's own `file` and
// `null` plugins from a private configuration, and `sim`, a virtual sound card with an echo path.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CLogWriter;

enum class PcmDirection { Capture, Playback };

struct PcmParams {
  PcmDirection direction = PcmDirection::Capture;
  int device = -1;  // index in the direction's list; -1 the default device
  unsigned rate = 16000;
  unsigned periodFrames = 320;
  unsigned periods = 4;
};

// One open stream of a backend. Wait blocks until a period can be transferred (1), until the
// time-out or an interruption (0), or reports an error (< 0).
class IPcmBackend {
 public:
  virtual ~IPcmBackend() = default;
  virtual bool Open(const PcmParams& params, std::string* error) = 0;
  virtual int Wait(int timeoutMs) = 0;
  virtual int Read(short* samples, unsigned frames) = 0;
  virtual int Write(const short* samples, unsigned frames) = 0;
  // After an overrun or underrun (or a suspend): true when the stream runs again.
  virtual bool Recover(int error) = 0;
  virtual void Interrupt() = 0;   // wakes a Wait so the device thread sees its stop flag
  virtual void ForceClose() = 0;  // ends even a stalled device
  virtual void Close() = 0;
  virtual std::string Describe() const = 0;
  // Latency outside the stream's own periods, in frames, measured now (-1 unknown). Playback: from
  // the moment the oldest queued period is handed back as played until it is heard (sound-server
  // and converter queues, the card's own delay). Capture: the age of the newest frame just read.
  virtual long LatencyFrames() { return -1; }
};

// A kind of sound system: its device lists and its streams.
class IPcmSystem {
 public:
  virtual ~IPcmSystem() = default;
  virtual std::vector<std::string> Devices(PcmDirection direction) = 0;
  virtual std::unique_ptr<IPcmBackend> CreateBackend() = 0;
  virtual std::string Name() const = 0;
};

// "alsa", "file", "null" or "sim" (the sim system of CreateSimSystem); null for an unknown name.
// `fileIn`/`fileOut` are the raw 16-bit files of the file backend.
std::unique_ptr<IPcmSystem> CreateAlsaSystem();
std::unique_ptr<IPcmSystem> CreateAlsaFileSystem(const std::string& fileIn, const std::string& fileOut);
std::unique_ptr<IPcmSystem> CreateAlsaNullSystem();

using PcmCompletion = std::function<void(short* period, unsigned frames)>;

class CPcmStream {
 public:
  CPcmStream(IPcmSystem* system, CLogWriter* log) : m_system(system), m_log(log) {}
  ~CPcmStream() { Stop(); }
  CPcmStream(const CPcmStream&) = delete;
  CPcmStream& operator=(const CPcmStream&) = delete;

  // Opens the device, primes playback with `periods` periods of silence and starts the device thread.
  bool Start(const PcmParams& params, PcmCompletion completion, std::string* error);
  // Stops the device thread: waits up to the stop time-out, then forces the device closed (logged).
  void Stop();
  bool IsRunning() const { return m_thread.joinable(); }
  void SetStopTimeout(int ms) { m_stopTimeoutMs = ms; }
  unsigned Completed() const { return m_completed.load(); }
  // The periods of the device buffer (set by Start).
  unsigned Periods() const { return m_params.periods; }
  // The device's latency (IPcmBackend::LatencyFrames) measured at the latest completion, 0 unknown.
  long LatencyFrames() const { return m_latency.load(); }

 private:
  void Run();

  IPcmSystem* m_system;
  CLogWriter* m_log;
  std::unique_ptr<IPcmBackend> m_backend;
  PcmParams m_params;
  PcmCompletion m_completion;
  std::vector<std::vector<short>> m_ring;  // playback: the queued periods, oldest at m_head
  size_t m_head = 0;
  std::vector<short> m_capture;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_exitLock;
  std::condition_variable m_exitCv;
  bool m_exited = false;
  int m_stopTimeoutMs = 1000;
  std::atomic<unsigned> m_completed{0};
  std::atomic<long> m_latency{0};
};
