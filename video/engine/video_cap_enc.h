// CVideoCapEncBase: the capture-encoder pipeline shared by the two capture encoders. The device
// side hands each picture to Intake on its own thread, which copies it into a one-buffer queue and
// returns at once (a picture that finds the buffer busy, or has the wrong length, is dropped). The
// worker thread paces the pictures, converts them to I420 at the captured size, de-interlaces and
// de-noises them, draws them into the preview set and, while the data callback is on, encodes
// them, writes the VIDEO_FRAME_HEAD and hands the frame to the callback under the object lock.
//
// Kept as the callers know it: every successful start (a restarting SetParam too) switches the
// process's de-interlacing on, and opening an H.264 encoder switches de-noise off, so a de-noise
// choice made before the start is lost with H.264 and a restart undoes a de-interlace "off".
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "afx_types.h"
#include "buffer_queue.h"
#include "color_converter.h"
#include "denoise_filter.h"
#include "video_cap_param.h"
#include "video_codec.h"
#include "video_render_set.h"
#include "win32_time.h"
#include "worker_thread.h"

// Largest frame (header and payload) the video transport carries.
inline constexpr DWORD kCapEncMaxSendFrame = 65536;
// Highest frame rate a capture encoder runs at: the terminal's video settings offer up to 30 and
// the sender takes up to 30, and a camera asked for 25 must deliver 25 (not 18) to the meeting.
inline constexpr DWORD kCapEncMaxFrameRate = 30;
// The frame rate a capture encoder runs at for the one asked: outside 1..30 it runs at 18.
DWORD CapEncFrameRate(DWORD asked);

// What a pipeline has done since it was made (for tests, tools and benchmarks).
struct CapEncStats {
  uint32_t intake = 0;     // pictures queued
  uint32_t dropped = 0;    // pictures dropped at intake (busy buffer, wrong length)
  uint32_t processed = 0;  // pictures the worker has finished with (buffer free again)
  uint32_t used = 0;       // pictures past pacing
  uint32_t delivered = 0;  // frames handed to the callback
  uint32_t oversized = 0;  // frames above what the transport carries
};

namespace capture {
class ICaptureDevice;
}

class CVideoCapEncBase {
 public:
  static constexpr DWORD kQueueBytes = 2097152;
  static constexpr DWORD kOutputBytes = 2097152;
  static constexpr DWORD kOutputOffset = 64;
  static constexpr size_t kPictureBytes = 3300000;

  // name: the class name used in log lines ("CVideoCapEncDS", "CVideoMVCapEncDS").
  CVideoCapEncBase(void* user, VideoFrameCallback callback, const char* name, bool card);
  virtual ~CVideoCapEncBase();
  CVideoCapEncBase(const CVideoCapEncBase&) = delete;
  CVideoCapEncBase& operator=(const CVideoCapEncBase&) = delete;

  // 1 when the device runs and the encoder is open.
  int Start(const VIDEO_CAPENC_PARAM& param);
  // Same device, size and frame rate: reopens the encoder only (routing a new input first);
  // otherwise stops and starts again. A restart asked from inside the data callback is refused.
  int SetParam(const VIDEO_CAPENC_PARAM& param);
  // Stops device, encoder and worker; no callback or rate report after it returns.
  void Stop();

  void EnableDataCallback(int on) { m_callbackOn.store(on != 0); }
  // Where the measured capture rate is posted every 10 seconds; null or 0 stops the reports.
  void SetMessage(HWND window, UINT message);
  // Stores the bandwidth mode and caps the frame rate of wide pictures (12 for mode 0, 15 for 1, 2).
  void SetBandWidth(unsigned mode);

  CVideoRenderSet& GetRenderSet() { return *m_renders; }
  bool IsCard() const { return m_card; }
  // True on this pipeline's worker thread (inside the data callback).
  bool IsWorkerThread() const;

  // Device controls of the handle's kind.
  virtual unsigned DevInputCount() = 0;
  virtual unsigned DevInputName(unsigned index, char* buffer, unsigned size) = 0;
  virtual int DevSetInputIndex(unsigned index) = 0;
  virtual int DevSetInputType(long type) = 0;
  virtual int DevGetVideoColor(int which, long& value) = 0;
  virtual int DevSetVideoColor(int which, long value) = 0;
  virtual int DevGetVideoStandand(int& standard) = 0;
  virtual int DevSetVideoStandand(int standard) = 0;
  // The capture device behind a device-kind handle (null for the card kind), for its dialogs.
  virtual capture::ICaptureDevice* DevDevice() { return nullptr; }

  // The clock of capture encoders made afterwards (null: the system's); for tests.
  static void SetDefaultClock(IClock* clock);

  // For tests and tools.
  void SetClock(IClock* clock) { m_clock = clock ? clock : &CSystemClock::Instance(); }
  void SetWindowHost(IVideoWindowHost* host) { m_host = host; }
  void SetSequence(DWORD sequence);
  VIDEO_CAPENC_PARAM GetParam();
  CapEncStats GetStats() const;
  const BITMAPINFOHEADER& GetCaptureFormat() const { return m_captured; }
  // Steady-clock microseconds at which the picture being processed was queued (valid in the callback).
  int64_t GetPictureIntakeUs() const { return m_workUs; }
  bool IsRunning() const { return m_running.load(); }

 protected:
  // Starts the device; fills the captured format and its row order. 1 on success.
  virtual int StartDevice(const VIDEO_CAPENC_PARAM& param, BITMAPINFOHEADER& captured, bool& topFirst) = 0;
  virtual void StopDevice() = 0;
  virtual void RouteInput(DWORD input) = 0;
  // Called on the device's thread with each picture.
  void Intake(const BYTE* data, size_t length);

 private:
  class Worker final : public CWorkerThread {
   public:
    explicit Worker(CVideoCapEncBase* owner) : m_owner(owner) {}
    DWORD Run() override { return m_owner->RunLoop(); }

   private:
    CVideoCapEncBase* m_owner;
  };

  DWORD RunLoop();
  void ProcessCaptureData(BYTE* data, DWORD length);
  int OpenEncoderLocked();
  void CloseEncoderLocked();
  void ApplyBandWidthLocked();
  void HandleOversizeLocked(DWORD frameLength, bool key);

  void* m_user;
  VideoFrameCallback m_callback;
  const char* m_name;
  bool m_card;
  IClock* m_clock;
  IVideoWindowHost* m_host = nullptr;

  std::recursive_mutex m_lock;  // encoder, pacing, header and parameter state
  Worker m_worker;
  std::unique_ptr<CBufferQueue> m_queue;
  std::unique_ptr<CVideoRenderSet> m_renders;
  CVideoColorConverter m_converter;
  CDeNoiseFilter m_denoise;
  std::vector<BYTE> m_output;
  std::vector<BYTE> m_convert;
  std::vector<BYTE> m_deinterlace;

  std::atomic<bool> m_callbackOn{false};
  std::atomic<bool> m_running{false};
  VIDEO_CAPENC_PARAM m_param;
  BITMAPINFOHEADER m_captured;
  bool m_topFirst = true;
  std::atomic<size_t> m_intakeBytes{0};  // length a picture must have; 0 while stopped

  CVideoEncoder* m_encoder = nullptr;
  int m_codec = 0;
  BYTE m_flip = 1;
  size_t m_headerLength = 12;
  DWORD m_sequence = 0;
  size_t m_sourceBytes = 0;  // bytes of one captured picture in its own layout

  DWORD m_checkTick = 0;
  uint32_t m_count = 0;
  double m_accumulator = 0;
  double m_threshold = 1.0;

  std::atomic<HWND> m_notifyWindow{nullptr};
  std::atomic<UINT> m_notifyMessage{0};
  std::atomic<unsigned> m_bandwidth{1};

  std::atomic<int64_t> m_intakeUs{0};
  int64_t m_workUs = 0;
  mutable std::mutex m_statsLock;
  CapEncStats m_stats;
};
