// audio_path_sim in.wav out.wav --format 6 --fec 1 --loss 0.05 --burst 2 --jitter-ms 40
//   --reorder 0.02 --drift 100ppm --seconds 60 --seed 1 [--restart-at SECONDS]
// Capture processer -> payloads -> a lossy, jittery, reordering channel on a virtual clock ->
// source group -> WAV. The input (16 kHz mono) is looped to fill the time. Prints underruns,
// mean and 95th-percentile playout delay, residual loss and the GetNetState text.
// --restart-at restarts the sender at that second (a new capture processer, sequence numbers and
// FEC groups from the start) and prints how long the receiver played nothing of either stream.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "program_usage.h"
#include "audio_processer.h"
#include "audio_source_group.h"
#include "payload_format.h"
#include "sndworks_glue.h"
#include "wav_file.h"

namespace {

// One payload in flight through the simulated channel. Comparing with greater puts the earliest
// arrival at the top of the priority queue, so a delayed payload is overtaken by later ones, which
// is how reordering comes about.
struct Arrival {
  double timeMs;
  uint32_t seq;
  std::vector<uint8_t> bytes;
  bool operator>(const Arrival& o) const { return timeMs > o.timeMs; }
};

}  // namespace

constexpr const char* kUsage =
    "usage: audio_path_sim in.wav out.wav --format 6 --fec 1 --loss 0.05 --burst 2 --jitter-ms 40 --reorder 0.02 "
    "--drift 100ppm --seconds 60 --seed 1 [--restart-at SECONDS]\n";

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = UnknownOption(argc, argv, {"--burst", "--drift", "--fec", "--format", "--help", "--jitter-ms", "--loss", "--reorder", "--restart-at", "--seconds", "--seed"}); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int format = 6, fec = 0, seconds = 60, restartAt = -1;
  double loss = 0, burst = 1, jitter = 0, reorder = 0, driftPpm = 0;
  uint32_t seed = 1;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--format") format = std::atoi(v);
    else if (a == "--fec") fec = std::atoi(v);
    else if (a == "--loss") loss = std::atof(v);
    else if (a == "--burst") burst = std::atof(v);
    else if (a == "--jitter-ms") jitter = std::atof(v);
    else if (a == "--reorder") reorder = std::atof(v);
    else if (a == "--drift") driftPpm = std::atof(v);  // "100ppm" reads as 100
    else if (a == "--seconds") seconds = std::atoi(v);
    else if (a == "--seed") seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    else if (a == "--restart-at") restartAt = std::atoi(v);
    else {
      std::fprintf(stderr, "audio_path_sim: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // A loss of 1 is excluded because the burst model divides by 1 - loss, and a burst below 1 would
  // mean a loss run shorter than one payload.
  if (loss < 0 || loss >= 1 || burst < 1 || jitter < 0 || reorder < 0 || reorder > 1 || seconds < 1 || seconds > 3600 ||
      (restartAt != -1 && (restartAt < 2 || restartAt >= seconds))) {
    std::fprintf(stderr, "audio_path_sim: option out of range\n");
    return 2;
  }
  RegisterBuiltInCoders();
  WavData in;
  std::string error;
  // At least one whole frame of 320 samples is needed, because the loop below copies full frames
  // and takes a remainder by the size less 319.
  if (!ReadWav(argv[1], in, &error) || in.channels != 1 || in.rate != 16000 || in.samples.size() < 320) {
    std::fprintf(stderr, "audio_path_sim: %s: needs 16000 Hz mono audio (%s)\n", argv[1], error.c_str());
    return 1;
  }
  // Sender and receiver have separate clocks because the receiver moves to arrival and read times,
  // while the sender moves in 20 ms frame steps.
  CManualClock senderClock(0), receiverClock(0);
  // Used for the first sender and again at a restart. A refused format gives null and ends the
  // program, whereas a refused FEC type prints a message and the run goes on.
  auto makeSender = [&] {
    auto p = std::make_unique<AudioProcesser>(nullptr, &senderClock);
    p->Init(MakePcmFormat(16000));
    if (!p->SetParam(10, format)) return std::unique_ptr<AudioProcesser>();
    if (!p->SetParam(7, fec)) std::fprintf(stderr, "audio_path_sim: FEC type %d could not be set up\n", fec);
    return p;
  };
  std::unique_ptr<AudioProcesser> proc = makeSender();
  if (!proc) {
    std::fprintf(stderr, "audio_path_sim: format %d cannot be opened here\n", format);
    return 1;
  }
  AudioSourceGroup group(&receiverClock);
  group.Create(16000);
  group.AddSource(1);

  // The random draws depend only on the seed and the options, so the same build repeats a run
  // exactly.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uni(0, 1);
  // Two-state loss model: the channel leaves the bad state with chance 1 / burst, and the chance
  // of entering it is chosen so that the long-run share of bad payloads equals loss. With loss
  // 0.05 and burst 2 these are 0.5 and 0.05 * 0.5 / 0.95 = 0.0263, and 0.0263 / (0.0263 + 0.5) =
  // 0.05. A burst of 1 gives independent losses.
  const double pBad2Good = burst > 1 ? 1 / burst : 1;
  const double pGood2Bad = burst > 1 ? loss * pBad2Good / (1 - loss) : loss;
  bool bad = false;

  const int frames = seconds * 50;
  // Must agree with framesPerBlock in the FEC type table: 1 for type 1, 2 for types 2 to 4 and 3
  // for type 5.
  const int framesPerPayload = fec >= 1 && fec <= 5 ? (fec == 1 ? 1 : fec == 5 ? 3 : 2) : 1;
  std::priority_queue<Arrival, std::vector<Arrival>, std::greater<Arrival>> net;
  std::map<uint32_t, double> frameSendTime;  // frame index -> sender ms
  std::map<uint32_t, uint32_t> seqToFrame;   // payload sequence -> last frame it carries
  uint32_t seq = 0;
  long payloads = 0, lostPayloads = 0;
  std::vector<uint8_t> out(4096);
  std::vector<short> pcm(320);
  WavData wav;
  wav.rate = 16000;
  std::vector<double> delays;
  int underruns = 0;
  bool wasReady = false;
  // A positive drift makes the receiver read more slowly: 100 ppm gives a period of 20.002 ms.
  const double readPeriod = 20.0 * (1.0 + driftPpm * 1e-6);
  double nextRead = 60.0;  // the receiver starts a little after the sender
  std::vector<uint8_t> buf(640);
  // Sender restart: the frame it happens at, and the last read that played the old stream and the
  // first that played the new one.
  const int restartFrame = restartAt > 0 ? restartAt * 50 : -1;
  const FecType* fecType = GetFecType(fec);
  // Audio covered by the data blocks of one group: type 1 gives 6 * 1 * 20 = 120 ms, type 5 gives
  // 32 * 3 * 20 = 1920 ms.
  const int fecGroupMs = fecType ? fecType->k * fecType->framesPerBlock * 20 : 0;
  uint32_t oldStreamLimit = 0;  // current sequences below this belong to the new stream
  double lastOldPlay = -1, firstNewPlay = -1;

  // After the last frame the loop keeps ticking without sending, until the channel is empty or the
  // reads have passed the end by two seconds.
  for (int f = 0; f < frames || (!net.empty() && nextRead < frames * 20.0 + 2000); ++f) {
    const double now = f * 20.0;
    if (f < frames) {
      if (f == restartFrame) {
        proc = makeSender();
        seq = 0;
        oldStreamLimit = static_cast<uint32_t>(f / framesPerPayload / 2);
      }
      senderClock.Set(static_cast<DWORD>(now));
      // Keeps the start at least 320 samples before the end, so the copy never runs past it. With
      // 16000 samples the remainder is by 15681: frame 49 starts at 15680 and frame 50 wraps to
      // 319.
      const size_t pos = (static_cast<size_t>(f) * 320) % (in.samples.size() - 319);
      std::memcpy(pcm.data(), &in.samples[pos], 640);
      AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(pcm.data()), 640, 0, out.data(), 4096, 0};
      frameSendTime[f] = now;
      // Several frames may go into one payload, so a call can succeed with a length of 0; the
      // sequence moves on only when there is something to send.
      if (proc->Process(h) && h.dwPayloadLength) {
        ++seq;
        ++payloads;
        seqToFrame[seq] = f;
        bool lost;
        if (burst > 1) {
          // The state advances once per payload sent, not with time, so burst is counted in
          // payloads.
          bad = bad ? uni(rng) >= pBad2Good : uni(rng) < pGood2Bad;
          lost = bad;
        } else {
          lost = uni(rng) < loss;
        }
        // A lost payload has already used up its sequence number, which leaves the receiver a gap
        // to notice.
        if (lost) {
          ++lostPayloads;
        } else {
          // The base delay is 20 ms plus an even spread up to the jitter. A reordered payload gets
          // 40 ms more, enough for the next one to pass it when payloads leave every 20 ms.
          double t = now + 20 + uni(rng) * jitter;
          if (uni(rng) < reorder) t += 40;
          net.push(Arrival{t, seq, std::vector<uint8_t>(out.begin(), out.begin() + h.dwPayloadLength)});
        }
      }
    }
    // Deliver and play everything up to the next sender tick.
    while (nextRead < now + 20.0) {
      // Everything due by the read time is delivered first. Payloads sent in this tick arrive at
      // now + 20 or later, after the reads made here, so none is missed and the receiver's clock
      // does not run backwards.
      while (!net.empty() && net.top().timeMs <= nextRead) {
        const Arrival& a = net.top();
        receiverClock.Set(static_cast<DWORD>(a.timeMs));
        group.WriteSource(1, a.seq, a.bytes.data(), static_cast<uint32_t>(a.bytes.size()));
        // The reference taken from the top of the queue dies here, so it must not be used after
        // this line.
        net.pop();
      }
      receiverClock.Set(static_cast<DWORD>(nextRead));
      group.ReadData(buf.data(), 640);
      // Joins the bytes low byte first into 16-bit samples, whatever the byte order of the
      // machine.
      for (int i = 0; i < 320; ++i) wav.samples.push_back(static_cast<int16_t>(buf[2 * i] | (buf[2 * i + 1] << 8)));
      const bool ready = group.IsSourceReady(1);
      // Counts only the change from ready to not ready, so one long gap is a single underrun and
      // the wait before the first playout is none.
      if (wasReady && !ready) ++underruns;
      wasReady = ready;
      if (ready) {
        const uint32_t cur = group.GetSourceCurrentSequence(1);
        const bool newStream = oldStreamLimit > 0 && cur < oldStreamLimit;
        uint32_t frame;
        // With FEC the current sequence is taken as a data block number from 0, and the last frame
        // of that block is wanted: block 3 with two frames each gives 3 * 2 + 1 = 7. After a
        // restart the numbers begin again, so the restart frame is added. Without FEC the frame is
        // looked up by payload sequence.
        if (fec >= 1 && fec <= 5) frame = cur * framesPerPayload + framesPerPayload - 1 + (newStream ? restartFrame : 0);
        else frame = seqToFrame.count(cur) ? seqToFrame[cur] : 0;
        // The delay runs from the sending of the last frame in the unit to this read.
        if (frameSendTime.count(frame)) delays.push_back(nextRead - frameSendTime[frame]);
        // Both times stop changing once the new stream has been heard, so they mark the two edges
        // of the gap.
        if (restartFrame >= 0 && !newStream && firstNewPlay < 0) lastOldPlay = nextRead;
        if (newStream && firstNewPlay < 0) firstNewPlay = nextRead;
      }
      nextRead += readPeriod;
    }
    if (f >= frames && net.empty()) break;
  }
  if (!WriteWav(argv[2], wav)) {
    std::fprintf(stderr, "audio_path_sim: cannot write %s\n", argv[2]);
    return 1;
  }
  std::sort(delays.begin(), delays.end());
  double mean = 0;
  for (double d : delays) mean += d;
  mean = delays.empty() ? 0 : mean / delays.size();
  // Picks an element of the sorted list without interpolating: with 1000 delays the index is 0.95
  // * 999, cut to 949.
  const double p95 = delays.empty() ? 0 : delays[static_cast<size_t>(0.95 * (delays.size() - 1))];
  uint64_t playedUnits = 0, lostUnits = 0;
  group.GetSourcePlayTotals(1, &playedUnits, &lostUnits);
  std::printf("%d s, format %d, FEC type %d: %ld payloads sent, %ld lost in the channel (%.2f %%)\n", seconds, format, fec,
              payloads, lostPayloads, payloads ? 100.0 * lostPayloads / payloads : 0.0);
  std::printf("underruns: %d\n", underruns);
  std::printf("playout delay: mean %.1f ms, 95th percentile %.1f ms\n", mean, p95);
  std::printf("residual loss: %.2f %% (%llu %s skipped, %llu played)\n",
              playedUnits + lostUnits ? 100.0 * lostUnits / (playedUnits + lostUnits) : 0.0,
              static_cast<unsigned long long>(lostUnits), fec >= 1 && fec <= 5 ? "data blocks" : "payloads",
              static_cast<unsigned long long>(playedUnits));
  if (restartFrame >= 0) {
    // The initial -1 means that no read ever found the new stream. Otherwise one read period is
    // subtracted, so that streams played in two neighbouring reads, such as 1000 and 1020 ms, show
    // a gap of 0.
    if (firstNewPlay < 0)
      std::printf("sender restart at %d s: the new stream was never played\n", restartAt);
    else
      std::printf("sender restart at %d s: %.0f ms without audio between the two streams (one FEC group: %d ms)\n",
                  restartAt, firstNewPlay - lastOldPlay - readPeriod, fecGroupMs);
  }
  // Zeroed here because the reserved fields are left untouched by the call.
  FEC_NET_STATE st{};
  char text[256] = "";
  if (group.GetNetState(1, &st, text)) std::printf("GetNetState: loss %u %%, longest run %u\n%s\n", st.bLossPercent, st.bMaxLossRun, text);
  return 0;
}
