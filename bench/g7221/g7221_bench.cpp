// Encode and decode time per 20 ms frame of G.722.1 (24 and 32 kbit/s) against Speex wideband and
// AMR-WB mode 8 on the same speech, in one run. Usage: g7221_bench [speech.wav] [repeats]
#include <speex/speex.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>
}

#include "g7221_core.h"
#include "wav_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Results of one codec. The ratio is not the quotient of the two medians: chunks of 10/5, 12/4 and
// 30/10 us have ratios 2, 3 and 3, median 3, while the medians 12 and 5 would give 2.4.
struct Timing {
  double encodeUs = 0;     // per frame: the median over the chunks
  double decodeUs = 0;
  double encodeOverDecode = 0;  // the median over the chunks of the encode time over the decode time
};

// Takes v by value, so sorting leaves the caller's order alone. With an even count it picks the
// upper of the two middle values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Encodes a chunk of 25 frames, then decodes them, chunk after chunk through the speech, `repeats`
// times: encode and decode take turns on the same frames, so a scheduler's cut lands in one chunk
// and the medians pass over it. Microseconds per frame.
Timing Measure(const std::vector<int16_t>& pcm, int repeats, const std::function<void(const int16_t*, std::vector<uint8_t>&)>& enc,
               const std::function<void(const std::vector<uint8_t>&, int16_t*)>& dec) {
  constexpr size_t kChunk = 25;
  // A frame is 320 samples, 20 ms at 16 kHz. Samples left over at the end are not used: 1000
  // samples make 3 frames and leave 40 out.
  const size_t frames = pcm.size() / 320;
  // The coded frames live across the repeats, so their buffers keep their capacity and later
  // passes need not allocate them again.
  std::vector<std::vector<uint8_t>> coded(frames);
  std::vector<int16_t> out(320);
  std::vector<double> encodeUs, decodeUs, ratio;
  for (int r = 0; r < repeats; ++r) {
    for (size_t first = 0; first < frames; first += kChunk) {
      // The last chunk may be shorter: 60 frames split into 25, 25 and 10. Dividing by last -
      // first below keeps its figures per frame too.
      const size_t last = std::min(frames, first + kChunk);
      auto t0 = Clock::now();
      // Frames must go through in order, since the codecs carry state from one to the next. That
      // state also runs on from the end of one repeat into the start of the following one.
      for (size_t f = first; f < last; ++f) enc(&pcm[f * 320], coded[f]);
      auto t1 = Clock::now();
      // Every frame is decoded over the same output buffer, because only the time is wanted.
      for (size_t f = first; f < last; ++f) dec(coded[f], out.data());
      auto t2 = Clock::now();
      const double e = std::chrono::duration<double, std::micro>(t1 - t0).count() / double(last - first);
      const double d = std::chrono::duration<double, std::micro>(t2 - t1).count() / double(last - first);
      encodeUs.push_back(e);
      decodeUs.push_back(d);
      ratio.push_back(e / d);
    }
  }
  return {Median(encodeUs), Median(decodeUs), Median(ratio)};
}

Timing G7221(const std::vector<int16_t>& pcm, int repeats, int rate) {
  g7221::EncoderCore enc(rate);
  g7221::DecoderCore dec(rate);
  // The rate over 50 frames a second and 16 bits a word: 24000 / 800 is 30 words, or 60 bytes a
  // frame, and 32000 / 800 is 40 words, or 80 bytes.
  std::vector<int16_t> words(rate / 800);
  return Measure(
      pcm, repeats,
      [&](const int16_t* in, std::vector<uint8_t>& out) {
        enc.EncodeFrame(in, words.data());
        out.resize(words.size() * 2);
        // Words are stored low byte first, so 0x1234 becomes 34 12; the decoding side must join
        // them in the same order. This packing counts in the encode time, as the unpacking does in
        // the decode time.
        for (size_t i = 0; i < words.size(); ++i) {
          out[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
          out[2 * i + 1] = static_cast<uint8_t>((words[i] >> 8) & 0xFF);
        }
      },
      [&](const std::vector<uint8_t>& in, int16_t* out) {
        std::vector<int16_t> w(in.size() / 2);
        for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
        dec.DecodeFrame(w.data(), out, false);
      });
}

Timing Speex(const std::vector<int16_t>& pcm, int repeats) {
  void* enc = speex_encoder_init(&speex_wb_mode);
  void* dec = speex_decoder_init(&speex_wb_mode);
  // Separate bit buffers keep a frame being decoded from disturbing the encoder's.
  SpeexBits ebits, dbits;
  speex_bits_init(&ebits);
  speex_bits_init(&dbits);
  std::vector<int16_t> frame(320);
  Timing t = Measure(
      pcm, repeats,
      [&](const int16_t* in, std::vector<uint8_t>& out) {
        // speex_encode_int takes a non-const pointer, so it works on a copy and the samples shared
        // with the other codecs stay as they are.
        frame.assign(in, in + 320);
        // Without the reset, each frame's bits would pile up behind those of the frames before.
        speex_bits_reset(&ebits);
        speex_encode_int(enc, frame.data(), &ebits);
        // 640 bytes, the size of the raw frame, is the room offered to the writer; the second
        // resize cuts the buffer to the bytes it really wrote.
        out.resize(640);
        out.resize(speex_bits_write(&ebits, reinterpret_cast<char*>(out.data()), 640));
      },
      [&](const std::vector<uint8_t>& in, int16_t* out) {
        // Reading in a frame replaces what dbits held, so this side needs no reset.
        speex_bits_read_from(&dbits, reinterpret_cast<const char*>(in.data()), static_cast<int>(in.size()));
        speex_decode_int(dec, &dbits, out);
      });
  speex_bits_destroy(&ebits);
  speex_bits_destroy(&dbits);
  speex_encoder_destroy(enc);
  speex_decoder_destroy(dec);
  return t;
}

Timing AmrWb(const std::vector<int16_t>& pcm, int repeats) {
  void* enc = E_IF_init();
  void* dec = D_IF_init();
  Timing t = Measure(
      pcm, repeats,
      [&](const int16_t* in, std::vector<uint8_t>& out) {
        // A mode 8 frame takes 61 bytes, a header byte and 477 speech bits, so 64 is enough before
        // the cut to the returned length. The last argument, 0, keeps discontinuous transmission
        // off, so pauses are coded in full as well.
        out.resize(64);
        out.resize(E_IF_encode(enc, 8, in, out.data(), 0));
      },
      [&](const std::vector<uint8_t>& in, int16_t* out) { D_IF_decode(dec, in.data(), out, 0); });
  E_IF_exit(enc);
  D_IF_exit(dec);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : std::string(SPEECH_FIXTURE);
  // Text that is no number reads as 0 and is raised to 1, so at least one pass is made.
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  WavData wav;
  std::string error;
  // The 320-sample frames and the wideband codecs rest on 16 kHz mono, so other formats are turned
  // away, not converted.
  if (!ReadWav(path, wav, &error) || wav.rate != 16000 || wav.channels != 1) {
    std::fprintf(stderr, "g7221_bench: need 16 kHz mono speech: %s\n", error.c_str());
    return 1;
  }
  const Timing g24 = G7221(wav.samples, repeats, 24000);
  const Timing g32 = G7221(wav.samples, repeats, 32000);
  const Timing sp = Speex(wav.samples, repeats);
  const Timing amr = AmrWb(wav.samples, repeats);
  std::printf("%-16s %10s %10s %8s %12s %12s\n", "codec", "enc us", "dec us", "enc/dec", "enc/G722.1",
              "dec/G722.1");
  // The last two columns are relative to G.722.1 at 24 kbit/s, so its own row shows 1.00 in both.
  // A codec that encodes in 300 us where it needs 200 shows 1.50.
  auto row = [&](const char* name, const Timing& t) {
    std::printf("%-16s %10.1f %10.1f %8.2f %12.2f %12.2f\n", name, t.encodeUs, t.decodeUs, t.encodeOverDecode,
                t.encodeUs / g24.encodeUs, t.decodeUs / g24.decodeUs);
  };
  row("G.722.1 24k", g24);
  row("G.722.1 32k", g32);
  row("Speex wb 28k", sp);
  row("AMR-WB 23.85k", amr);
  // The budget of a G.722.1 frame is the cost of decoding Speex wideband, the cheapest step here.
  std::printf("G.722.1 over the Speex wb decoder: 24k enc %.2f dec %.2f, 32k enc %.2f dec %.2f (budget 1.5)\n",
              g24.encodeUs / sp.decodeUs, g24.decodeUs / sp.decodeUs, g32.encodeUs / sp.decodeUs,
              g32.decodeUs / sp.decodeUs);
  std::printf("enc/dec: the median over chunks of 25 frames of a codec's encode time over its decode time of the\n"
              "same frames; times: medians over the chunks\n");
  return 0;
}
