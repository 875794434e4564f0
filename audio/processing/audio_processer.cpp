/*
 * Turns captured 16-bit PCM into payloads ready to send. Process runs each input through silence
 * cut, gain control and noise suppression, and the meter, then resamples it if the codec's rate
 * differs, and encodes one block. The coded frame goes out behind a head byte, or gathers with
 * others in a staging block that leaves together with FEC parity. The codec, FEC and resampler
 * set-up is shared between the settings calls and Process under m_lock; the private helpers take
 * no lock and rely on their caller holding it. A format must have been opened before Process
 * yields anything, while Init and the FEC type may come before or after it.
 */
#include "audio_processer.h"

#include <cstring>

#include "latency_trace.h"
#include "payload_format.h"
#include "scoped_lock.h"
#include "sndworks_log.h"

namespace {
// 20 ms at 16 kHz, the size the gain and noise engine is created for. Inputs of another length
// skip that engine and count as speech.
constexpr int kVadFrameSamples = 320;
// Non-speech frames still sent after speech ends: the count climbs from 0 to 30 over thirty
// frames, and the thirty-first in a row is the first one cut.
constexpr int kSilenceHangover = 30;
struct AgcPreset {
  double target, minGain, maxGain;
};
constexpr AgcPreset kAgcPresets[3] = {{-10, -4, 14}, {-9, -4, 16}, {-8, -4, 18}};
}  // namespace

// A null clock or detector is replaced by a default. The clock is not owned and is used again in
// the destructor, so it must outlive this object.
AudioProcesser::AudioProcesser(std::unique_ptr<CVadDetector> vad, IClock* clock)
    : m_clock(clock ? clock : &CSystemClock::Instance()), m_vad(std::move(vad)), m_collect(kCollectBytes) {
  if (!m_vad) m_vad = std::make_unique<CVadDetector>();
  if (AgcAnsFactory make = GetAgcAnsFactory()) {
    m_agc = make(16000, 20);
    if (m_agc) {
      m_agc->SetAgcOn(false);
      m_agc->SetAnsOn(false);
    }
  }
}

AudioProcesser::~AudioProcesser() {
  CScopedLock lock(&m_lock);
  if (m_codec) m_codec->Close();
  SetMeter(false);
}

void AudioProcesser::Init(const WAVEFORMATEX& captureFormat) {
  CScopedLock lock(&m_lock);
  m_capture = captureFormat;
  m_haveCapture = captureFormat.nSamplesPerSec > 0;
  ApplyCaptureFormat();
}

// Runs from both Init and SetFormat, so whichever comes second does the work. The ratio is codec
// rate over capture rate, for example 8000 / 16000 = 0.5.
void AudioProcesser::ApplyCaptureFormat() {
  if (!m_haveCapture || !m_codec || m_codecPcm.nSamplesPerSec == 0) return;
  if (m_capture.nSamplesPerSec == m_codecPcm.nSamplesPerSec) {
    m_resampler.reset();
    return;
  }
  SndworksLog().Print("需要开启转换器,音频采集的格式与压缩所用的格式不同 \n");
  m_resampler = CResampler::Create(static_cast<double>(m_codecPcm.nSamplesPerSec) / m_capture.nSamplesPerSec, 1);
  // Bytes collected at the previous codec rate must not be joined to samples of the new one.
  m_collectCount = 0;
}

void AudioProcesser::UpdateHead() {
  // FEC is announced only while an FEC encoder is really active.
  const uint8_t mode = m_fec ? static_cast<uint8_t>(m_framesPerBlock) : 0;
  m_head = MakePayloadHead(static_cast<uint8_t>(m_formatId.load()), mode);
}

void AudioProcesser::SetMeter(bool on) {
  SwitchEnergyMeter(m_meter, on, m_clock);
  m_meterOn = on ? 1 : 0;
}

// Bad arguments are refused before anything changes. After that k, n and m stay stored even when 0
// is returned, so SetFormat can try again; until then m_fec is empty and Process sends single
// frames. A k of 0 means FEC off and succeeds.
int AudioProcesser::SetupFec(int k, int n, int m) {
  if (k < 0 || k > 32 || n < k || n > 64 || m < 0 || m > 5) return 0;
  m_fec.reset();
  m_staging.reset();
  m_k = k;
  m_n = n;
  m_framesPerBlock = m;
  m_framesInBlock = 0;
  if (k == 0 || n == 0) return 1;
  // With m = 2 and coded frames of 30 bytes a data block is 60 bytes; an m of 0 gives 0 and is
  // refused below.
  m_dataBlockBytes = static_cast<uint32_t>(m) * m_codedBytes;
  if (m_dataBlockBytes < 1 || m_dataBlockBytes > static_cast<uint32_t>(kFecMaxBlockData)) return 0;
  auto fec = std::make_unique<FecEncoder>(n, k, m_dataBlockBytes);
  if (!fec->IsValid()) return 0;
  m_fec = std::move(fec);
  m_staging = std::make_unique<FecBlock>(m_dataBlockBytes);
  return 1;
}

int AudioProcesser::SetFormat(uint8_t formatId) {
  CScopedLock lock(&m_lock);
  // The test of m_codec matters: after a failed open the old id is still stored, and asking for it
  // again has to open it anew.
  if (m_codec && m_formatId == formatId) return 1;
  if (m_codec) m_codec->Close();
  m_codec.reset();
  auto codec = std::make_unique<AudioCodec>();
  WAVEFORMATEX pcm{};
  if (!codec->OpenById(formatId, true, pcm)) return 0;
  m_codec = std::move(codec);
  m_codecPcm = pcm;
  ApplyCaptureFormat();
  const AudioCodecFormat* row = m_codec->GetFormat();
  m_pcmBytesPerBlock = row->pcmBytes;
  m_codedBytes = row->codedBytes;
  m_formatId = formatId;
  // Needs the new m_codedBytes, and must precede UpdateHead, which looks at m_fec. The format
  // counts as set even if FEC cannot be.
  if (m_k > 0 && m_n > 0) SetupFec(m_k, m_n, m_framesPerBlock);
  UpdateHead();
  return 1;
}

int AudioProcesser::SetFecType(int type) {
  const FecType* t = GetFecType(type);
  if (!t) return 0;  // outside the table: nothing changes
  CScopedLock lock(&m_lock);
  if (m_fecType == type) return 1;
  m_fecType = type;
  // Without a codec the set-up fails for now but keeps k, n and m; the format set-up uses them.
  const int result = SetupFec(t->k, t->n, t->framesPerBlock);
  UpdateHead();
  return result;
}

int AudioProcesser::SetParam(int id, int value) {
  switch (id) {
    case 1: {
      CScopedLock lock(&m_lock);
      if (value != m_nsLevel) {
        m_nsLevel = value;
        if (m_agc) {
          if (value < 1 || value > 4) {
            m_agc->SetAnsOn(false);
          } else {
            if (!m_agc->InitAns(value - 1)) SndworksLog().Print("m_pAgcAns->init_ans(%d) false!\n", value - 1);
            SndworksLog().Print("m_pAgcAns->init_ans(%d)\n", value - 1);
            m_agc->SetAnsOn(true);
          }
        }
      }
      return 1;
    }
    case 2:
      m_silenceCut = value ? 1 : 0;
      return 1;
    case 3: {
      CScopedLock lock(&m_lock);
      // A value outside 1..3, a missing engine or a refused preset all end with gain control off
      // and preset 0, still returning 1; GetParam(3) tells which preset is in force.
      if (value != m_agcPreset) {
        if (value >= 1 && value <= 3 && m_agc) {
          const AgcPreset& p = kAgcPresets[value - 1];
          if (m_agc->SetAgc(p.target, p.minGain, p.maxGain)) {
            m_agc->SetAgcOn(true);
            m_agcPreset = value;
            return 1;
          }
        }
        if (m_agc) m_agc->SetAgcOn(false);
        m_agcPreset = 0;
      }
      return 1;
    }
    case 5: {
      CScopedLock lock(&m_lock);
      if ((value != 0) != (m_meterOn != 0)) SetMeter(value != 0);
      return 1;
    }
    case 7:
      return SetFecType(value);
    case 10:
      // Checked before the cast, which would turn 256 into format 0.
      if (value < 0 || value > 255) return 0;
      return SetFormat(static_cast<uint8_t>(value));
    default:
      return 0;
  }
}

int AudioProcesser::GetParam(int id, int& out) {
  switch (id) {
    case 1: out = m_nsLevel; return 1;
    case 2: out = m_silenceCut; return 1;
    case 3: out = m_agcPreset; return 1;
    case 5: out = m_meterOn; return 1;
    case 6: {
      CScopedLock lock(&m_lock);
      out = ReadEnergyMeter(m_meter, m_clock);
      // Reading the level marks the meter as on, so a later SetParam(5, 0) does reach SetMeter.
      m_meterOn = 1;
      return 1;
    }
    case 7: out = m_fecType; return 1;
    case 8: out = kFecTypeCount; return 1;
    case 10: out = m_formatId; return 1;
    default: out = 0; return 0;
  }
}

// Returns 1 with a payload length when a packet is ready, 1 with dwPcmNeeded when more input is
// wanted, and 0 on failure. An empty input is allowed and can drain a block left over in the
// collect buffer.
int AudioProcesser::Process(AUDIO_STREAM_HEAD& head) {
  CScopedLock lock(&m_lock);
  if (!m_codec) return 0;
  head.dwPcmNeeded = 0;
  head.dwPayloadLength = 0;
  if (!head.pPcmData && head.dwPcmLength > 0) return 0;
  const int samples = static_cast<int>(head.dwPcmLength / 2);
  // The steps below work in place on this copy, leaving the caller's samples untouched.
  m_work.resize(samples);
  if (samples > 0) std::memcpy(m_work.data(), head.pPcmData, static_cast<size_t>(samples) * 2);

  // Pre-processing: silence cut, gain control and noise suppression, meter.
  bool silent = false;
  if (m_silenceCut) {
    const int speech = samples == kVadFrameSamples ? m_vad->Detect(m_work.data(), samples) : 1;
    if (speech != 0) {
      m_nonSpeechCount = 0;
    } else if (m_nonSpeechCount >= kSilenceHangover) {
      silent = true;
    } else {
      ++m_nonSpeechCount;
    }
  }
  if (!silent && m_agc && (m_nsLevel != 0 || m_agcPreset != 0) && samples == kVadFrameSamples) {
    m_agc->Process(m_work.data(), m_work.data(), samples);
    // The noise suppressor's transform hands the sound out later by its overlap.
    if (m_nsLevel != 0)
      latency_trace::MarkDelay(latency_trace::Media::Audio, latency_trace::Stage::Process, 0,
                               int64_t(m_agc->DelaySamples()) * 1000000 / 16000);
  }
  if (m_meter) m_meter->Update(reinterpret_cast<const uint8_t*>(m_work.data()), static_cast<uint32_t>(samples) * 2);
  // A cut frame never reaches the resampler or encoder; collected bytes and a part-filled FEC
  // block wait for the next speech.
  if (silent) {
    head.dwPcmNeeded = m_pcmBytesPerBlock;
    return 1;
  }

  const uint8_t* source = reinterpret_cast<const uint8_t*>(m_work.data());
  uint32_t available = static_cast<uint32_t>(samples) * 2;
  if (m_resampler) {
    const int64_t outSamples = static_cast<int64_t>(samples) * m_resampler->GetP() / m_resampler->GetQ();
    const uint32_t outBytes = static_cast<uint32_t>(outSamples * 2);
    // Compared with the free space, before the resampler writes there.
    if (outBytes > kCollectBytes - m_collectCount) {
      SndworksLog().Print("AudioProcesser::Process: %u resampled bytes do not fit the collect buffer\n", outBytes);
      head.dwPcmNeeded = m_pcmBytesPerBlock;
      return 1;
    }
    if (outSamples > 0 &&
        m_resampler->do_resample(m_work.data(), static_cast<uint32_t>(samples),
                                 reinterpret_cast<short*>(m_collect.data() + m_collectCount), static_cast<int>(outSamples)) > 0)
      m_collectCount += outBytes;
    source = m_collect.data();
    available = m_collectCount;
  }
  if (available < m_pcmBytesPerBlock) {
    head.dwPcmNeeded = m_pcmBytesPerBlock;
    return 1;
  }
  // Must follow Encode, since source points into the collect buffer. With 800 bytes held and a
  // block of 640, the last 160 move to the front.
  auto consume = [&] {
    if (!m_resampler) return;
    m_collectCount -= m_pcmBytesPerBlock;
    std::memmove(m_collect.data(), m_collect.data() + m_pcmBytesPerBlock, m_collectCount);
  };

  if (!m_fec) {
    // The codec writes only into the free space after the head byte.
    if (!head.pOutBuffer || head.dwOutCapacity < 2) {
      consume();
      return 0;
    }
    const uint32_t n = m_codec->Encode(source, available, head.pOutBuffer + 1, head.dwOutCapacity - 1);
    consume();
    if (n == 0) return 0;
    head.pOutBuffer[0] = m_head;
    head.dwPayloadLength = n + 1;
    return 1;
  }

  uint8_t* data = m_staging->Data();
  const uint32_t offset = static_cast<uint32_t>(m_framesInBlock) * m_codedBytes;
  const uint32_t n = m_codec->Encode(source, available, data + offset, m_dataBlockBytes - offset);
  consume();
  // The frame is not counted, so the next one overwrites its slot.
  if (n != m_codedBytes) return 0;  // every frame of a data block has the row's size
  if (++m_framesInBlock < m_framesPerBlock) {
    head.dwPcmNeeded = m_pcmBytesPerBlock;
    return 1;
  }
  // Reset first, so a failure below still starts a fresh block.
  m_framesInBlock = 0;
  m_staging->SetDataLength(m_dataBlockBytes);
  const FecBlock* dataOut = nullptr;
  const FecBlock* parity[kFecMaxK];
  int parityCount = 0;
  if (!m_fec->AddBlock(*m_staging, &dataOut, parity, &parityCount)) return 0;
  const uint32_t blockWire = m_dataBlockBytes + kFecHeadBytes;
  // Head byte, data block and parity blocks: two parity blocks make 1 + 3 * blockWire. The encoder
  // has already taken the block, so the caller must provide this room beforehand.
  const uint64_t need = 1 + static_cast<uint64_t>(parityCount + 1) * blockWire;
  if (!head.pOutBuffer || head.dwOutCapacity < need) return 0;
  uint8_t* out = head.pOutBuffer;
  out[0] = m_head;
  std::memcpy(out + 1, dataOut->Bytes(), blockWire);
  for (int i = 0; i < parityCount; ++i) std::memcpy(out + 1 + (i + 1) * blockWire, parity[i]->Bytes(), blockWire);
  head.dwPayloadLength = static_cast<uint32_t>(need);
  return 1;
}
