// Helpers shared by the sndworks tests: a stand-in G.722.1 coder with the real frame sizes, a
// recording gain/noise stage, and payload builders.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "agc_port.h"
#include "fec_encoder.h"
#include "payload_format.h"
#include "g7221_port.h"

class FakeG7221 : public IG7221Coder {
 public:
  explicit FakeG7221(int rate) : m_words(rate / 800) {}
  bool Encode(const short* pcm, short* words, int& sampleCount, int& wordCount) override {
    if (sampleCount < 320) return false;
    for (int i = 0; i < m_words; ++i) words[i] = pcm[i];
    sampleCount = 320;
    wordCount = m_words;
    return true;
  }
  bool Decode(const short* words, short* pcm, int& wordCount, int& sampleCount, int) override {
    if (wordCount < m_words || sampleCount < 320) return false;
    for (int i = 0; i < 320; ++i) pcm[i] = words[i % m_words];
    wordCount = m_words;
    return true;
  }

 private:
  int m_words;
};

inline std::unique_ptr<IG7221Coder> MakeFakeG7221(int rate, bool) {
  if (rate != 24000 && rate != 32000) return nullptr;
  return std::make_unique<FakeG7221>(rate);
}

struct AgcLog {
  double target = 0, minGain = 0, maxGain = 0;
  int ansLevel = -1;
  bool agcOn = false, ansOn = false;
  int frames = 0;
};
inline AgcLog g_agcLog;

class FakeAgc : public IAgcAns {
 public:
  bool SetAgc(double t, double mn, double mx) override {
    g_agcLog.target = t;
    g_agcLog.minGain = mn;
    g_agcLog.maxGain = mx;
    return t >= -50 && t <= 0 && mn >= -40 && mn <= mx && mx <= 40;
  }
  bool InitAns(int level) override {
    g_agcLog.ansLevel = level;
    return true;
  }
  void SetAgcOn(bool on) override { g_agcLog.agcOn = on; }
  void SetAnsOn(bool on) override { g_agcLog.ansOn = on; }
  bool Process(const short*, short*, int samples) override {
    ++g_agcLog.frames;
    return samples == 320;
  }
};

inline std::unique_ptr<IAgcAns> MakeFakeAgc(int, int) { return std::make_unique<FakeAgc>(); }

// A copy-row payload (format 0, 16 kHz lossless): head byte then 320 samples of one value.
inline std::vector<uint8_t> CopyPayload(short value, uint8_t head = 0x00, int samples = 320) {
  std::vector<uint8_t> p(1 + samples * 2);
  p[0] = head;
  for (int i = 0; i < samples; ++i) {
    p[1 + 2 * i] = static_cast<uint8_t>(value & 0xFF);
    p[2 + 2 * i] = static_cast<uint8_t>((value >> 8) & 0xFF);
  }
  return p;
}

// An FEC payload of format 1 copy frames, mode 1: the head byte, the data block `data` through the
// encoder and the parity blocks it hands out with it. Empty when the encoder refuses the block.
inline std::vector<uint8_t> FecCopyPayload(FecEncoder& encoder, const FecBlock& data) {
  const FecBlock* out = nullptr;
  const FecBlock* parity[2];
  int count = 0;
  if (!encoder.AddBlock(data, &out, parity, &count)) return {};
  std::vector<uint8_t> payload{MakePayloadHead(1, 1)};
  payload.insert(payload.end(), out->Bytes(), out->Bytes() + out->GetWireLength());
  for (int p = 0; p < count; ++p)
    payload.insert(payload.end(), parity[p]->Bytes(), parity[p]->Bytes() + parity[p]->GetWireLength());
  return payload;
}

inline short SampleAt(const std::vector<uint8_t>& pcm, size_t i) {
  return static_cast<short>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
}
