/*
 * Holds back the periods of wrapped backends on a schedule counted in transferred frames.
 * CPacedSystem wraps each backend it creates in a CPacedPcm. Its Wait sleeps until the next period
 * is due and then asks the inner backend, while Read and Write pass straight through and Count
 * adds their frames to the total from which the next due time is computed. m_lock guards this
 * schedule and the interruption flag between the device thread and the thread that stops it.
 */
#include "paced_pcm.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

class CPacedPcm final : public IPcmBackend {
 public:
  explicit CPacedPcm(std::unique_ptr<IPcmBackend> inner) : m_inner(std::move(inner)) {}

  bool Open(const PcmParams& p, std::string* error) override {
    // A zero rate would divide by zero in FramesToDuration.
    if (p.rate == 0 || p.periodFrames == 0) {
      if (error) *error = "bad stream parameters";
      return false;
    }
    if (!m_inner->Open(p, error)) return false;
    std::lock_guard<std::mutex> g(m_lock);
    m_params = p;
    // A playback device accepts a whole buffer before its first period has played.
    m_slackFrames = p.direction == PcmDirection::Playback ? static_cast<long long>(p.periodFrames) * p.periods : 0;
    m_origin = Clock::now();
    m_transferred = 0;
    m_interrupted = false;
    return true;
  }

  int Wait(int timeoutMs) override {
    {
      std::unique_lock<std::mutex> g(m_lock);
      if (m_interrupted) {
        m_interrupted = false;
        return 0;
      }
      Clock::time_point due = DueLocked();
      const Clock::time_point now = Clock::now();
      // Lateness up to a buffer (at least 100 ms) is caught up, so scheduling jitter costs no
      // frames; a longer hold-up is a stall, and the card goes on at its rate from now.
      const Clock::duration tolerance = std::max<Clock::duration>(
          FramesToDuration(static_cast<long long>(m_params.periodFrames) * m_params.periods), std::chrono::milliseconds(100));
      // With 4 periods of 20 ms the tolerance is 100 ms: being 70 ms late leaves the schedule
      // alone and the next periods go through at once, while 150 ms late moves the origin by 150
      // ms.
      if (now > due + tolerance) {
        m_origin += now - due;
        due = now;
      }
      const Clock::time_point limit = now + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
      const Clock::time_point until = due < limit ? due : limit;
      m_cv.wait_until(g, until, [&] { return m_interrupted; });
      if (m_interrupted) {
        m_interrupted = false;
        return 0;
      }
      if (Clock::now() < due) return 0;
    }
    // Called with m_lock released, since Interrupt must be able to take it while the inner wait
    // runs.
    return m_inner->Wait(timeoutMs);
  }

  int Read(short* samples, unsigned frames) override { return Count(m_inner->Read(samples, frames)); }
  int Write(const short* samples, unsigned frames) override { return Count(m_inner->Write(samples, frames)); }
  bool Recover(int error) override { return m_inner->Recover(error); }
  // Setting the flag under the lock means that a Wait about to sleep cannot miss it; a flag set
  // before Wait begins makes that Wait return at once.
  void Interrupt() override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_interrupted = true;
    }
    m_cv.notify_all();
    m_inner->Interrupt();
  }
  void ForceClose() override {
    Interrupt();
    m_inner->ForceClose();
  }
  void Close() override { m_inner->Close(); }
  std::string Describe() const override { return m_inner->Describe() + " at the card's rate"; }
  long LatencyFrames() override { return m_inner->LatencyFrames(); }

 private:
  Clock::duration FramesToDuration(long long frames) const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(frames * 1000000000LL / m_params.rate));
  }
  // When the next period may be transferred.
  Clock::time_point DueLocked() const {
    // At 16000 Hz with 4 periods of 320 frames, capture is first due at 320 / 16000 = 20 ms.
    // Playback has 1280 primed frames and 1280 of slack, so its first wait is also due at 20 ms.
    return m_origin + FramesToDuration(m_transferred + m_params.periodFrames - m_slackFrames);
  }
  int Count(int n) {
    // Errors are negative and leave the schedule where it was.
    if (n > 0) {
      std::lock_guard<std::mutex> g(m_lock);
      m_transferred += n;
    }
    return n;
  }

  std::unique_ptr<IPcmBackend> m_inner;
  std::mutex m_lock;
  std::condition_variable m_cv;
  PcmParams m_params;
  Clock::time_point m_origin;
  long long m_transferred = 0;
  long long m_slackFrames = 0;
  bool m_interrupted = false;
};

class CPacedSystem final : public IPcmSystem {
 public:
  explicit CPacedSystem(std::unique_ptr<IPcmSystem> inner) : m_inner(std::move(inner)) {}
  std::vector<std::string> Devices(PcmDirection direction) override { return m_inner->Devices(direction); }
  std::unique_ptr<IPcmBackend> CreateBackend() override {
    std::unique_ptr<IPcmBackend> inner = m_inner->CreateBackend();
    if (!inner) return nullptr;
    return std::make_unique<CPacedPcm>(std::move(inner));
  }
  std::string Name() const override { return m_inner->Name(); }

 private:
  std::unique_ptr<IPcmSystem> m_inner;
};

}  // namespace

std::unique_ptr<IPcmSystem> CreatePacedSystem(std::unique_ptr<IPcmSystem> inner) {
  if (!inner) return nullptr;
  return std::make_unique<CPacedSystem>(std::move(inner));
}
