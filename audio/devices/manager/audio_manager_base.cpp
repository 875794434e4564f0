/*
 * Turns device periods into 20 ms frames for the echo-cancel front end and the caller's callbacks,
 * and frames back into device periods. CDeviceDirection owns a stream and one frame; OnPeriod
 * fills the frame and passes it through AudioCapCallBack or AudioReadCallBack into
 * HandleCapAudioData or ReadData. Those two run under m_lock, which also guards the callback
 * pointers, so a clear cannot overlap a callback made from ReadData. Callbacks are installed
 * before a stream starts and cleared after it stops.
 */
#include "audio_manager_base.h"

#include <cstring>

#include "latency_trace.h"
#include "log_writer.h"
#include "resampler.h"
#include "win32_time.h"

const char kSndioCaptureAccess[] = "confdesk.sndio.capture.1";
const char kSndioPlayAccess[] = "confdesk.sndio.playback.v1.0.0";
// sizeof counts the terminating zero, so 25 and 31 stand for 24 and 30 characters.
static_assert(sizeof(kSndioCaptureAccess) == 25 && sizeof(kSndioPlayAccess) == 31, "access string lengths");

namespace {
// Bytes in a frame of 16-bit mono samples. The default of 640 is 320 samples, 20 ms at 16000 Hz,
// and is the one size that HandleCapAudioData and ReadData accept.
int FrameBytesFor(int rate) {
  switch (rate) {
    case 8000: return 480;
    case 22050: return 882;
    default: return 640;
  }
}
}  // namespace

CAudioManagerBase::CAudioManagerBase(int rate, IPcmSystem* system, MixerFactory mixers, CLogWriter* log)
    : CWorkerThread("Audio Manager Thread"), m_system(system), m_log(log), m_proc(std::move(mixers), log) {
  m_format = MakePcmFormat(uint32_t(rate));
  m_captureFormat = m_format;
  m_frameBytes = FrameBytesFor(rate);
  // The front end is set up for 16000 Hz whatever `rate` says. Construction cannot return a
  // failure, so the owner has to ask IsReady() before using the manager.
  m_ready = m_proc.init(16000, 20) == 1;
  if (!m_ready && m_log) m_log->Print(" g_audProc.init(16000,20) failed !");
}

CAudioManagerBase::~CAudioManagerBase() = default;

bool CAudioManagerBase::AccessMatches(const char* given, const char* expected) {
  return given && std::strcmp(given, expected) == 0;
}

// Returns the name's length without its terminator, or 0 with the buffer untouched. A name of 10
// characters needs a size of at least 11; it is refused rather than cut short. An empty name also
// gives 0, though its terminator is written.
int CAudioManagerBase::CopyName(const std::vector<std::string>& names, uint32_t index, char* buffer, uint32_t size) {
  if (!buffer || index >= names.size() || names[index].size() >= size) return 0;
  std::memcpy(buffer, names[index].c_str(), names[index].size() + 1);
  return int(names[index].size());
}

void CAudioManagerBase::InstallCapture(int device, void* user, AudioDataCallback callback) {
  {
    std::lock_guard<CRITICAL_SECTION> g(m_lock);
    m_captureUser = user;
    m_captureCallback = callback;
    m_proc.SetCallback(user, callback);
  }
  m_proc.SetCaptureDevice(device);
}

void CAudioManagerBase::InstallPlay(void* user, AudioDataCallback callback) {
  std::lock_guard<CRITICAL_SECTION> g(m_lock);
  m_playUser = user;
  m_playCallback = callback;
}

// The pointers are cleared here and in the front end under one lock, and near-end frames still
// waiting there are dropped so they do not reach the next capture's callback.
void CAudioManagerBase::ClearCapture() {
  std::lock_guard<CRITICAL_SECTION> g(m_lock);
  m_captureUser = nullptr;
  m_captureCallback = nullptr;
  m_proc.SetCallback(nullptr, nullptr);
  m_proc.DropNearFrames();
}

// Taking the lock waits for a ReadData in progress to finish its callback. A later ReadData finds
// no callback and leaves the frame silent.
void CAudioManagerBase::ClearPlay() {
  std::lock_guard<CRITICAL_SECTION> g(m_lock);
  m_playUser = nullptr;
  m_playCallback = nullptr;
}

// The base versions only drop the callbacks; the overrides end the device stream first and then
// call these.
void CAudioManagerBase::StopCapture() { ClearCapture(); }
void CAudioManagerBase::StopPlay() { ClearPlay(); }

void CAudioManagerBase::GetPlayFormat(WAVEFORMATEX* out) {
  if (out) *out = m_format;
}

void CAudioManagerBase::SetAEC(int on) {
  std::lock_guard<CRITICAL_SECTION> g(m_lock);
  m_proc.SetAEC(on);
}

void CAudioManagerBase::SetVolumeControl(int on) { m_proc.SetVolumeControl(on != 0); }

// Entry for a captured frame. It is passed by double pointer because the front end may put another
// frame record in its place, so the length returned is read from whichever frame is there
// afterwards.
int CAudioManagerBase::AudioCapCallBack(void* manager, CAudioFrame** frame) {
  auto* self = static_cast<CAudioManagerBase*>(manager);
  if (!self || !frame || !*frame || (*frame)->length == 0) {
    if (self && self->m_log)
      self->m_log->Log(1, "<CAudioManagerBase::AudioCapCallBack>,Param error,dwDataLen = %d,lpObj = %d\n",
                       frame && *frame ? int((*frame)->length) : 0, self ? 1 : 0);
    return 0;
  }
  self->HandleCapAudioData(frame);
  return int((*frame)->length);
}

// Entry for the next frame to play. Returns what the play callback returned, or 0 for a bad
// argument, a wrong frame size or no callback.
int CAudioManagerBase::AudioReadCallBack(void* manager, CAudioFrame** frame) {
  auto* self = static_cast<CAudioManagerBase*>(manager);
  if (!self || !frame || !*frame || (*frame)->length == 0) {
    if (self && self->m_log)
      self->m_log->Log(1, "<CAudioManagerBase::AudioReadCallBack>,Param error,dwDataLen = %d,lpObj = %d\n",
                       frame && *frame ? int((*frame)->length) : 0, self ? 1 : 0);
    return 0;
  }
  return self->ReadData(frame);
}

void CAudioManagerBase::HandleCapAudioData(CAudioFrame** frame) {
  if ((*frame)->length != 640) {
    if (m_log) m_log->Print("CAudioManagerBase::HandleCapAudioData dataLen  Size Error!\n");
    return;
  }
  std::lock_guard<CRITICAL_SECTION> g(m_lock);
  m_proc.PutNearEnd(frame);
}

int CAudioManagerBase::ReadData(CAudioFrame** frame) {
  if ((*frame)->length != 640) {
    if (m_log) m_log->Print("CAudioManagerBase::ReadData dataLen  Size Error!\n");
    return 0;
  }
  std::lock_guard<CRITICAL_SECTION> g(m_lock);
  // On entry the frame holds audio the device has just played, the echo reference. It must be
  // handed over before the clear below wipes the data.
  m_proc.PutFarEnd(frame);
  // The frame may be a recycled one: it is cleared so a callback that writes nothing plays silence.
  std::memset((*frame)->data, 0, (*frame)->length);
  int result = 0;
  if (m_playCallback) result = m_playCallback(m_playUser, this, (*frame)->data, int((*frame)->length));
  // Runs after the callback so that it works on the samples that are about to be played.
  m_proc.PreparePlayback((*frame)->data, (*frame)->length);
  return result;
}

// ---- one direction of a device

CDeviceDirection::CDeviceDirection(CAudioManagerBase* manager, IPcmSystem* system, CLogWriter* log,
                                   PcmDirection direction)
    : m_manager(manager), m_log(log), m_direction(direction), m_stream(system, log) {}

// The stream is stopped first because OnPeriod uses m_frame. The frame deleted is the one now
// held, which may not be the one Start created.
CDeviceDirection::~CDeviceDirection() {
  Stop();
  delete m_frame;
}

bool CDeviceDirection::Start(int device, unsigned deviceRate, unsigned periods, std::string* error) {
  Stop();
  delete m_frame;
  m_frame = new CAudioFrame(uint32_t(m_manager->FrameBytes()));
  m_sequence = 0;
  // OnPeriod chooses its path by whether these exist, so converters left from an earlier start at
  // another rate must go.
  m_down.reset();
  m_up.reset();
  m_deviceRate = deviceRate ? deviceRate : 16000;
  if (deviceRate != 16000) {
    // The first argument is output rate over input rate: for a 48000 Hz card 1/3 on the way to the
    // manager and 3 on the way back.
    m_down = CResampler::Create(16000.0 / deviceRate, 1);
    m_up = CResampler::Create(double(deviceRate) / 16000.0, 1);
  }
  PcmParams p;
  p.direction = m_direction;
  p.device = device;
  p.rate = deviceRate;
  // One fiftieth of a second is 20 ms: 960 frames at 48000 Hz, 320 at 16000 Hz.
  p.periodFrames = deviceRate / 50;
  p.periods = periods;
  return m_stream.Start(p, [this](short* period, unsigned frames) { OnPeriod(period, frames); }, error);
}

void CDeviceDirection::Stop() { m_stream.Stop(); }

// Called by the stream for each period. Capture only reads `period`; playback reads the played
// audio from it and then overwrites it with the next audio.
void CDeviceDirection::OnPeriod(short* period, unsigned frames) {
  const int samples = int(m_frame->length / 2);
  // The period converted to a frame: captured audio, or the audio the device has just played.
  if (m_down) {
    // At 48000 Hz 960 samples must give exactly 320. Any other count drops the period before a
    // sequence number is used, so the numbers stay consecutive over the frames delivered.
    if (m_down->do_resample(period, frames, m_frame->data, samples) != samples) {
      if (m_log) m_log->Log(1, "<CDeviceDirection::OnPeriod>,do_resample Error! \r\n");
      return;
    }
  } else if (int(frames) == samples) {
    std::memcpy(m_frame->data, period, size_t(samples) * 2);
  } else {
    return;
  }
  m_frame->direction = m_direction == PcmDirection::Capture ? 1 : 0;
  m_frame->sequence = m_sequence++;
  m_frame->time = timeGetTime();
  m_frame->voice = -1;
  // Device latency restated in 16000 Hz samples: 480 frames at 48000 Hz become 160.
  m_frame->latency = int(m_stream.LatencyFrames() * 16000 / long(m_deviceRate));
  m_frame->origin = 0;
  const bool traced = latency_trace::Enabled();
  const int64_t now = traced ? latency_trace::NowUs() : 0;
  if (m_direction == PcmDirection::Capture) {
    if (traced) {
      // Its first sample reached the microphone a period and the device's own latency ago.
      m_frame->origin = now - (int64_t(frames) + m_stream.LatencyFrames()) * 1000000 / int64_t(m_deviceRate);
      latency_trace::Mark(latency_trace::Media::Audio, latency_trace::Stage::Capture, 0, m_frame->origin, now);
    }
    CAudioManagerBase::AudioCapCallBack(m_manager, &m_frame);
    return;
  }
  CAudioManagerBase::AudioReadCallBack(m_manager, &m_frame);
  // The period just filled is heard after the others queued in the device and its own latency.
  if (traced)
    latency_trace::Mark(latency_trace::Media::Audio, latency_trace::Stage::Play, 0, 0,
                        now + (int64_t(m_stream.Periods() - 1) * frames + m_stream.LatencyFrames()) * 1000000 /
                                  int64_t(m_deviceRate));
  if (m_up) {
    if (m_up->do_resample(m_frame->data, uint32_t(samples), period, int(frames)) != int(frames) && m_log)
      m_log->Log(1, "<CDeviceDirection::OnPeriod>,m_upsampler->do_resample Error! \r\n");
  } else if (int(frames) == samples) {
    std::memcpy(period, m_frame->data, size_t(samples) * 2);
  }
}
