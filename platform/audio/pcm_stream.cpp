/*
 * Runs one PCM stream on its own device thread. Start opens a backend, primes playback and
 * launches Run, which loops over Wait, the transfer and the completion callback; Stop ends that
 * loop and releases the backend. The backend pointer and the buffers have no lock: they are set up
 * before the thread starts and the backend is released after the join. m_stop asks the thread to
 * end, and m_exited reports that it has left its loop.
 */
#include <algorithm>
#include <chrono>

#include "log_writer.h"
#include "pcm_device.h"
#include "thread_priority.h"
#include "thread_util.h"

bool CPcmStream::Start(const PcmParams& params, PcmCompletion completion, std::string* error) {
  Stop();
  if (!m_system || params.periodFrames == 0 || params.periods == 0) {
    if (error) *error = "bad stream parameters";
    return false;
  }
  m_backend = m_system->CreateBackend();
  if (!m_backend || !m_backend->Open(params, error)) {
    m_backend.reset();
    return false;
  }
  m_params = params;
  m_completion = std::move(completion);
  m_completed = 0;
  m_latency = 0;
  m_stop = false;
  m_exited = false;
  if (params.direction == PcmDirection::Playback) {
    m_ring.assign(params.periods, std::vector<short>(params.periodFrames, 0));
    m_head = 0;
    // The device gets the same silent periods as the ring, so the ring mirrors its queue from the
    // first completion on.
    for (auto& period : m_ring) {
      if (m_backend->Write(period.data(), params.periodFrames) < 0) {
        if (error) *error = "priming the playback device failed";
        m_backend->Close();
        m_backend.reset();
        return false;
      }
    }
  } else {
    m_capture.assign(params.periodFrames, 0);
  }
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CPcmStream::Run() {
  const char* name = m_params.direction == PcmDirection::Capture ? "pcm capture" : "pcm playback";
  SetCurrentThreadName(name);
  // A period that waits behind the other work of a busy machine is a click: real-time where the
  // system grants it, a raised priority otherwise.
  const PriorityOutcome priority = RaiseSoundThread();
  if (m_log) m_log->Log(2, "<CPcmStream::Run>,%s thread: %s\n", name, priority.text.c_str());
  const unsigned frames = m_params.periodFrames;
  while (!m_stop) {
    int r = m_backend->Wait(100);
    if (m_stop) break;
    if (r == 0) continue;
    if (r < 0) {
      if (!m_backend->Recover(r)) {
        if (m_log) m_log->Log(1, "<CPcmStream::Run>,%s failed (%d), device thread ends\n", m_backend->Describe().c_str(), r);
        break;
      }
      continue;
    }
    if (m_params.direction == PcmDirection::Capture) {
      int n = m_backend->Read(m_capture.data(), frames);
      if (n < 0) {
        if (!m_backend->Recover(n)) break;
        continue;
      }
      // The completion gets full periods; a shorter read is dropped and not counted.
      if (unsigned(n) != frames) continue;
      // Stored before the completion runs, so the callback can read the latency of its own period.
      // An unknown latency, -1, becomes 0.
      m_latency = std::max(0L, m_backend->LatencyFrames());
      ++m_completed;
      if (m_completion) m_completion(m_capture.data(), frames);
    } else {
      // The oldest queued period has been played: it is the echo reference, then it is refilled.
      std::vector<short>& period = m_ring[m_head];
      m_latency = std::max(0L, m_backend->LatencyFrames());
      ++m_completed;
      if (m_completion) m_completion(period.data(), frames);
      int n = m_backend->Write(period.data(), frames);
      if (n < 0 && !m_backend->Recover(n)) break;
      m_head = (m_head + 1) % m_ring.size();
    }
  }
  std::lock_guard<std::mutex> g(m_exitLock);
  m_exited = true;
  m_exitCv.notify_all();
}

// Must be called from a thread other than the device thread, because it joins that one.
void CPcmStream::Stop() {
  if (!m_thread.joinable()) {
    if (m_backend) m_backend->Close();
    m_backend.reset();
    return;
  }
  m_stop = true;
  m_backend->Interrupt();
  {
    std::unique_lock<std::mutex> g(m_exitLock);
    if (!m_exitCv.wait_for(g, std::chrono::milliseconds(m_stopTimeoutMs), [this] { return m_exited; })) {
      if (m_log)
        m_log->Log(1, "<CPcmStream::Stop>,%s did not stop within %d ms, forcing it closed\n",
                   m_backend->Describe().c_str(), m_stopTimeoutMs);
      // Run needs this lock to report its exit, so it is released before the device is forced
      // closed.
      g.unlock();
      m_backend->ForceClose();
    }
  }
  // The join has no time limit, so ForceClose has to make a stuck backend call return.
  m_thread.join();
  m_backend->Close();
  m_backend.reset();
}
