// Level, transform and sound quality of the G.722.1 coder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "g7221_core.h"
#include "g7221_mlt.h"
#include "peer_codecs.h"
#include "wav_file.h"

using namespace g7221;

namespace {

std::vector<int16_t> Tone(double hz, double amplitude, int samples) {
  std::vector<int16_t> v(samples);
  for (int i = 0; i < samples; ++i) v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 16000.0)));
  return v;
}

std::vector<int16_t> RoundTrip(int rate, const std::vector<int16_t>& pcm) {
  EncoderCore enc(rate);
  DecoderCore dec(rate);
  std::vector<int16_t> out;
  std::vector<int16_t> words(rate / 800);
  std::vector<int16_t> frame(320);
  for (size_t pos = 0; pos + 320 <= pcm.size(); pos += 320) {
    enc.EncodeFrame(&pcm[pos], words.data());
    dec.DecodeFrame(words.data(), frame.data(), false);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

double GoertzelPower(const std::vector<int16_t>& x, size_t begin, size_t end, double hz) {
  const double w = 2 * M_PI * hz / 16000.0;
  double s1 = 0, s2 = 0;
  for (size_t i = begin; i < end; ++i) {
    const double s = x[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

std::vector<int16_t> LoadSpeech() {
  WavData wav;
  std::string error;
  EXPECT_TRUE(ReadWav(SPEECH_FIXTURE, wav, &error)) << error;
  return wav.samples;
}

}  // namespace

TEST(G7221Mlt, AnalysisThenSynthesisReturnsTheInputOneFrameLater) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> d(-20000.f, 20000.f);
  std::vector<float> in(320 * 8);
  for (auto& v : in) v = d(gen);
  MltAnalysis analysis;
  MltSynthesis synthesis;
  std::vector<double> out(in.size());
  float coefs[320];
  for (size_t f = 0; f < in.size() / 320; ++f) {
    analysis.Transform(&in[f * 320], coefs);
    synthesis.Transform(coefs, &out[f * 320]);
  }
  for (size_t i = 320; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i - 320], 0.05) << i;
}

// The region power index is defined on the orthonormal transform divided by 22: power index p means a
// mean square of about 2^p over the region's 20 coefficients. A tone of amplitude A at the centre of
// region 3 carries 320 A^2 / 2 per frame, so p = round(log2(320 A^2 / 2 / 22^2 / 20)).
TEST(G7221Level, EncodedRegionPowerFollowsTheDefinition) {
  const double amplitude = 10000.0;
  const double expected = std::log2(320 * amplitude * amplitude / 2 / (22.0 * 22.0) / 20);  // 20.66
  for (int rate : {24000, 32000}) {
    EncoderCore enc(rate);
    const auto pcm = Tone(1762.5, amplitude, 320 * 12);
    std::vector<int16_t> words(rate / 800);
    double sum = 0;
    for (int f = 0; f < 12; ++f) {
      enc.EncodeFrame(&pcm[f * 320], words.data());
      if (f < 2) continue;
      int power[kRegions];
      ParseEnvelope(words.data(), rate / 50, power);
      EXPECT_NEAR(power[3], expected, 1.5) << "frame " << f;
      EXPECT_LT(power[6], power[3] - 10) << "a region far from the tone stays quiet";
      sum += power[3];
    }
    EXPECT_NEAR(sum / 10, expected, 0.7) << rate;
  }
}

// The decoder's output carries the energy of the decoded coefficients (orthonormal synthesis), so its
// level is the Recommendation's coefficient level: centroid x 2^(p/2) x 22.
TEST(G7221Level, DecodedEnergyEqualsCoefficientEnergy) {
  const auto speech = LoadSpeech();
  ASSERT_GE(speech.size(), 320u * 100);
  EncoderCore enc(24000);
  DecoderCore coefDecoder(24000);
  DecoderCore pcmDecoder(24000);
  std::vector<int16_t> words(30), pcm(320);
  double coefEnergy = 0, pcmEnergy = 0;
  float coefs[kFrameSamples];
  for (size_t pos = 0; pos + 320 <= speech.size(); pos += 320) {
    enc.EncodeFrame(&speech[pos], words.data());
    coefDecoder.DecodeCoefs(words.data(), coefs, false);
    for (float c : coefs) coefEnergy += static_cast<double>(c) * c;
    pcmDecoder.DecodeFrame(words.data(), pcm.data(), false);
    for (int16_t s : pcm) pcmEnergy += static_cast<double>(s) * s;
  }
  EXPECT_NEAR(10 * std::log10(pcmEnergy / coefEnergy), 0.0, 0.2);
}

TEST(G7221Quality, OneKilohertzToneKeepsItsFrequencyAndLevel) {
  for (int rate : {24000, 32000}) {
    const auto in = Tone(1000, 8000, 16000);
    const auto out = RoundTrip(rate, in);
    double bestHz = 0, best = -1;
    for (double hz = 950; hz <= 1050; hz += 1) {
      const double p = GoertzelPower(out, 1600, 16000, hz);
      if (p > best) {
        best = p;
        bestHz = hz;
      }
    }
    EXPECT_NEAR(bestHz, 1000, 1.0) << rate;
    EXPECT_NEAR(20 * std::log10(RmsOf(out, 1600, 16000) / RmsOf(in, 1600, 16000)), 0.0, 1.0) << rate;
  }
}

// Segmental SNR on the same speech for G.722.1 at both rates and, in the same run, Speex wideband and
// AMR-WB mode 8. Measured on the fixture: G.722.1 16.1 dB (24k) and 16.9 dB (32k), Speex 6.5 dB, AMR-WB
// 8.3 dB (both parametric coders, so their waveform SNR is low); the bounds leave margin.
TEST(G7221Quality, SpeechSegmentalSnrBesidePeerCodecs) {
  const auto speech = LoadSpeech();
  ASSERT_FALSE(speech.empty());
  struct Row {
    const char* name;
    std::vector<int16_t> decoded;
    double bound;
  };
  std::vector<Row> rows = {{"G.722.1 24k", RoundTrip(24000, speech), 12.0},
                           {"G.722.1 32k", RoundTrip(32000, speech), 13.0},
                           {"Speex wb 28k", SpeexWidebandRoundTrip(speech), -100.0},
                           {"AMR-WB 23.85k", AmrWbMode8RoundTrip(speech), -100.0}};
  for (auto& row : rows) {
    int delay = 0;
    const double snr = SegmentalSnr(speech, row.decoded, 100.0, &delay);
    const double level = 20 * std::log10(RmsOf(row.decoded) / RmsOf(speech));
    std::printf("%-14s segSNR %6.2f dB  delay %4d  level %+5.2f dB\n", row.name, snr, delay, level);
    RecordProperty(std::string(row.name) + " segSNR", std::to_string(snr));
    EXPECT_GT(snr, row.bound) << row.name;
    if (row.bound > 0) {
      EXPECT_EQ(delay, 320) << row.name;
      EXPECT_NEAR(level, 0.0, 1.0) << row.name;
    }
  }
}
