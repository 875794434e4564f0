// CResampler against libsamplerate, soxr and the speexdsp resampler, 48000 -> 16000 Hz, one
// 20 ms frame per iteration. Each benchmark also reports the SNR of a 1 kHz tone taken through
// 48k -> 16k -> 48k with the same converter, so quality and cost sit side by side; the
// "time_vs_CResampler" counter is the time per frame relative to CResampler in this run.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "resampler.h"

namespace {

constexpr int kIn = 960, kOut = 320;

std::vector<short> Tone(double rate, int n) {
  std::vector<short> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<short>(std::lrint(16000 * std::sin(2 * M_PI * 1000 * i / rate)));
  return v;
}

double SnrDb(const std::vector<short>& x, int from, double rate) {
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  const int to = static_cast<int>(x.size());
  for (int i = from; i < to; ++i) {
    const double s = std::sin(2 * M_PI * 1000 * i / rate), c = std::cos(2 * M_PI * 1000 * i / rate);
    ss += s * s; cc += c * c; sc += s * c; xs += x[i] * s; xc += x[i] * c;
  }
  const double det = ss * cc - sc * sc, a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double sig = 0, err = 0;
  for (int i = from; i < to; ++i) {
    const double fit = a * std::sin(2 * M_PI * 1000 * i / rate) + b * std::cos(2 * M_PI * 1000 * i / rate);
    sig += fit * fit;
    err += (x[i] - fit) * (x[i] - fit);
  }
  return 10 * std::log10(sig / std::max(err, 1e-9));
}

// A converter: fills out (n_out samples) from in (n_in samples), keeping its own state.
using Convert = std::function<void(const short*, int, short*, int)>;
using Factory = std::function<Convert(double ratio)>;

Convert Ours(double ratio) {
  auto r = std::make_shared<CResampler>(ratio, 1);
  return [r](const short* in, int nIn, short* out, int nOut) { r->do_resample(in, nIn, out, nOut); };
}

Convert SecretRabbit(double ratio) {
  int err = 0;
  std::shared_ptr<SRC_STATE> s(src_new(SRC_SINC_FASTEST, 1, &err), src_delete);
  return [s, ratio](const short* in, int nIn, short* out, int nOut) {
    std::vector<float> fi(nIn), fo(nOut);
    src_short_to_float_array(in, fi.data(), nIn);
    SRC_DATA d{};
    d.data_in = fi.data(); d.input_frames = nIn; d.data_out = fo.data(); d.output_frames = nOut; d.src_ratio = ratio;
    src_process(s.get(), &d);
    src_float_to_short_array(fo.data(), out, nOut);
  };
}

Convert Soxr(double ratio) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  std::shared_ptr<soxr> s(soxr_create(1.0, ratio, 1, nullptr, &io, &q, nullptr), soxr_delete);
  // soxr delivers in bursts: keep its output in a FIFO and hand out whole frames, silence until
  // it holds two frames' worth, so that later bursts never leave a gap.
  auto fifo = std::make_shared<std::vector<short>>();
  auto started = std::make_shared<bool>(false);
  return [s, fifo, started](const short* in, int nIn, short* out, int nOut) {
    std::vector<short> tmp(nOut * 4 + 64);
    size_t done = 0;
    soxr_process(s.get(), in, nIn, nullptr, tmp.data(), tmp.size(), &done);
    fifo->insert(fifo->end(), tmp.begin(), tmp.begin() + done);
    if (!*started && fifo->size() < 2 * static_cast<size_t>(nOut)) {
      std::fill(out, out + nOut, 0);
      return;
    }
    *started = true;
    const size_t pad = fifo->size() < static_cast<size_t>(nOut) ? nOut - fifo->size() : 0;
    for (size_t i = 0; i < pad; ++i) out[i] = 0;
    std::copy(fifo->begin(), fifo->begin() + (nOut - pad), out + pad);
    fifo->erase(fifo->begin(), fifo->begin() + (nOut - pad));
  };
}

Convert SpeexDsp(double ratio) {
  int err = 0;
  const spx_uint32_t inRate = ratio < 1 ? 48000 : 16000, outRate = ratio < 1 ? 16000 : 48000;
  std::shared_ptr<SpeexResamplerState> s(speex_resampler_init(1, inRate, outRate, 5, &err), speex_resampler_destroy);
  return [s](const short* in, int nIn, short* out, int nOut) {
    spx_uint32_t il = nIn, ol = nOut;
    speex_resampler_process_int(s.get(), 0, in, &il, out, &ol);
  };
}

double RoundTripSnr(const Factory& make) {
  const int n = 48000;
  auto in = Tone(48000, n);
  auto down = make(1.0 / 3.0), up = make(3.0);
  std::vector<short> mid(n / 3), back(n);
  for (int f = 0; f < n / kIn; ++f) {
    down(&in[f * kIn], kIn, &mid[f * kOut], kOut);
    up(&mid[f * kOut], kOut, &back[f * kIn], kIn);
  }
  return SnrDb(back, 24000, 48000);  // past every converter's start-up delay
}

double g_oursNs = 0;  // CResampler runs first; the others report their cost relative to it

void Run(benchmark::State& state, const Factory& make, bool isOurs) {
  auto in = Tone(48000, kIn * 50);
  auto conv = make(1.0 / 3.0);
  std::vector<short> out(kOut);
  size_t f = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    conv(&in[(f % 50) * kIn], kIn, out.data(), kOut);
    benchmark::DoNotOptimize(out.data());
    ++f;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                    std::max<double>(1, static_cast<double>(state.iterations()));
  if (isOurs) g_oursNs = ns;
  if (g_oursNs > 0) state.counters["time_vs_CResampler"] = ns / g_oursNs;
  state.counters["snr_db"] = RoundTripSnr(make);
  state.counters["ns_per_20ms"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CResampler(benchmark::State& s) { Run(s, Ours, true); }
void BM_LibSamplerate(benchmark::State& s) { Run(s, SecretRabbit, false); }
void BM_Soxr(benchmark::State& s) { Run(s, Soxr, false); }
void BM_SpeexDsp(benchmark::State& s) { Run(s, SpeexDsp, false); }

BENCHMARK(BM_CResampler);
BENCHMARK(BM_LibSamplerate);
BENCHMARK(BM_Soxr);
BENCHMARK(BM_SpeexDsp);

}  // namespace

BENCHMARK_MAIN();
