// The send side of the audio path: one captured PCM frame in, at most one payload out (silence
// cut, gain control and noise suppression, level meter, resampling to the codec's rate,
// collection into codec blocks, encoding and packet FEC).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "agc_port.h"
#include "audio_codec.h"
#include "critical_section.h"
#include "energy_meter.h"
#include "fec_block.h"
#include "fec_encoder.h"
#include "resampler.h"
#include "sndworks_types.h"
#include "vad_detector.h"

class AudioProcesser {
 public:
  // vad and clock may be injected (tests); by default the AMR-WB detector and the system clock.
  explicit AudioProcesser(std::unique_ptr<CVadDetector> vad = nullptr, IClock* clock = nullptr);
  virtual ~AudioProcesser();
  AudioProcesser(const AudioProcesser&) = delete;
  AudioProcesser& operator=(const AudioProcesser&) = delete;

  void Init(const WAVEFORMATEX& captureFormat);
  int Process(AUDIO_STREAM_HEAD& head);
  int SetParam(int id, int value);
  int GetParam(int id, int& out);
  uint8_t GetHeadByte() const { return m_head.load(); }

  static constexpr uint32_t kCollectBytes = 4096;

 private:
  int SetFormat(uint8_t formatId);
  int SetFecType(int type);
  int SetupFec(int k, int n, int m);
  void ApplyCaptureFormat();
  void UpdateHead();
  void SetMeter(bool on);  // with m_lock held

  CRITICAL_SECTION m_lock;
  IClock* m_clock;
  std::atomic<int> m_silenceCut{0};
  std::unique_ptr<CVadDetector> m_vad;
  int m_nonSpeechCount = 0;
  int m_nsLevel = 0;
  int m_agcPreset = 0;
  std::unique_ptr<IAgcAns> m_agc;
  std::unique_ptr<EnergyMeter> m_meter;
  std::atomic<int> m_meterOn{0};
  WAVEFORMATEX m_codecPcm{};
  WAVEFORMATEX m_capture{};
  bool m_haveCapture = false;
  std::unique_ptr<CResampler> m_resampler;
  std::vector<uint8_t> m_collect;
  uint32_t m_collectCount = 0;
  std::vector<short> m_work;
  std::unique_ptr<AudioCodec> m_codec;
  uint32_t m_pcmBytesPerBlock = 0;
  std::atomic<int> m_formatId{15};
  std::atomic<uint8_t> m_head{0};
  std::atomic<int> m_fecType{0};
  std::unique_ptr<FecEncoder> m_fec;
  std::unique_ptr<FecBlock> m_staging;
  int m_k = 0, m_n = 0, m_framesPerBlock = 0;
  int m_framesInBlock = 0;
  uint32_t m_dataBlockBytes = 0;
  uint32_t m_codedBytes = 0;
};
