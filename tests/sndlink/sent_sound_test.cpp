// The sound a terminal sends, from the microphone through the echo-cancel front end and the
// capture processer to the decoded stream a receiver hears. A tone is held from the first frame;
// the canceller is switched on once capture runs (as the terminal's start-up does), a member's
// sound then arrives and its echo comes back behind a bulk delay the front end has to find, after
// which the front end holds the far signal back by it and the canceller adapts afresh there.
// Neither start of the canceller may take the tone away. The member's sound is noise above the
// tone's band, so what the canceller could take from the tone comes from its starts alone, not from
// the two sides talking at once. The devices are played by hand, a far frame and then its near
// frame every 20 ms, so every run hands the front end the same frames in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "aud_proc.h"
#include "audio_codec.h"
#include "audio_processer.h"
#include "echo_path.h"
#include "payload_format.h"
#include "sndworks_glue.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = 320;
constexpr int kFrames = 250;            // 5 s: the front end finds the echo's delay within them
constexpr int kCancellerOnFrame = 15;   // 300 ms after capture started
constexpr int kMemberFrame = 30;        // the member's sound arrives 600 ms after capture started
constexpr double kToneHz = 1000, kToneAmplitude = 2000;
constexpr int kEchoDelayMs = 120;       // beyond the canceller's reach without the hold-back
constexpr int kSkipMs = 100;            // the codecs' and the banks' delay at the start
constexpr int kWindow = 320, kStep = 80;  // 20 ms stretches, every 5 ms
constexpr double kSilentBelowDb = 20;

int Collect(void* user, void*, short* samples, int length) {
  auto* out = static_cast<std::vector<short>*>(user);
  out->insert(out->end(), samples, samples + length / 2);
  return 0;
}

// Loud white noise through a second difference: rising 12 dB an octave, 22 dB less at the tone's
// 1 kHz than at 4 kHz.
std::vector<int16_t> NoiseAboveTheTone(size_t count) {
  const std::vector<int16_t> white = WhiteNoise(count + 2, 5000, 11);
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = Saturate16(double(white[i + 2]) - 2.0 * white[i + 1] + white[i]);
  return out;
}

struct FrontEndRun {
  std::vector<short> sent;  // the near frames as the front end delivered them
  int aligned = 0, estimated = -1;
};

FrontEndRun RunFrontEnd() {
  FrontEndRun run;
  const std::vector<int16_t> member = NoiseAboveTheTone(size_t(kFrames - kMemberFrame) * kFrame);
  CEchoPath echo(ExponentialRoomResponse(kRate, 60, 5), kEchoDelayMs * kRate / 1000, 1.0, 1.0, 9);
  CAudProc proc;
  EXPECT_EQ(proc.init(kRate, 20), 1);
  proc.SetCallback(&run.sent, &Collect);
  proc.SetVolumeControl(0);
  CAudioFrame* device = new CAudioFrame(kFrame * 2);
  float heard[kFrame];
  for (int n = 0; n < kFrames; ++n) {
    if (n == kCancellerOnFrame) proc.SetAEC(1);
    // The frame the card has just played, conditioned as the manager does before playing it.
    std::memset(device->data, 0, kFrame * 2);
    if (n >= kMemberFrame) std::memcpy(device->data, member.data() + size_t(n - kMemberFrame) * kFrame, kFrame * 2);
    proc.PreparePlayback(device->data, kFrame * 2);
    echo.Process(device->data, heard, kFrame);
    device->sequence = n;
    device->time = uint32_t(n * 20);
    EXPECT_EQ(proc.PutFarEnd(&device), 1);
    for (int i = 0; i < kFrame; ++i)
      device->data[i] =
          Saturate16(kToneAmplitude * std::sin(2 * M_PI * kToneHz * double(n * kFrame + i) / kRate) + heard[i]);
    device->sequence = n;
    device->time = uint32_t(n * 20 + 1);
    EXPECT_EQ(proc.PutNearEnd(&device), 1);
  }
  delete device;
  run.aligned = proc.AlignedDelay();
  run.estimated = proc.EstimatedDelay();
  return run;
}

// Encodes `pcm` frame by frame as the capture processer does for the format and FEC type and
// decodes every coded frame of the payloads' data blocks (without loss no parity is needed).
std::vector<short> SendAndDecode(const std::vector<short>& pcm, int format, int fecType) {
  AudioProcesser processer;
  processer.Init(MakePcmFormat(kRate));
  EXPECT_EQ(processer.SetParam(10, format), 1);
  EXPECT_EQ(processer.SetParam(7, fecType), 1);
  AudioCodec decoder;
  WAVEFORMATEX decoded{};
  EXPECT_EQ(decoder.OpenById(uint8_t(format), false, decoded), 1);
  const uint32_t coded = FindCodecFormat(uint8_t(format))->codedBytes;
  std::vector<short> out;
  std::vector<uint8_t> payload(4096);
  for (size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
    AUDIO_STREAM_HEAD head{reinterpret_cast<uint8_t*>(const_cast<short*>(pcm.data() + at)), kFrame * 2, 0,
                           payload.data(), uint32_t(payload.size()), 0};
    EXPECT_EQ(processer.Process(head), 1);
    if (head.dwPayloadLength == 0) continue;
    const int frames = PayloadFecMode(payload[0]);
    const uint8_t* frame = payload.data() + 1 + (frames > 0 ? kFecHeadBytes : 0);
    for (int f = 0; f < std::max(frames, 1); ++f, frame += coded) {
      if (size_t(frame + coded - payload.data()) > head.dwPayloadLength) {
        ADD_FAILURE() << "a payload of " << head.dwPayloadLength << " bytes holds fewer frames than its head says";
        return out;
      }
      short samples[kFrame];
      EXPECT_EQ(decoder.Decode(frame, coded, samples, sizeof samples), uint32_t(kFrame * 2));
      out.insert(out.end(), samples, samples + kFrame);
    }
  }
  return out;
}

double LevelDb(const short* samples, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  return 10 * std::log10(sum / count + 1e-9);
}

struct SendPath {
  const char* name;
  int format;
  int fecType;
};

}  // namespace

TEST(SentSound, NoSilentStretchWhenTheCancellerStartsOrFollowsTheEchoDelay) {
  RegisterBuiltInCoders();
  const FrontEndRun run = RunFrontEnd();
  ASSERT_EQ(run.sent.size(), size_t(kFrames) * kFrame) << "every near frame is sent";
  // The front end found the echo and moved the far signal's hold-back onto it during the run.
  ASSERT_GE(run.estimated, 0);
  EXPECT_GT(run.aligned, (kEchoDelayMs - 20) * kRate / 1000);

  const SendPath paths[] = {
      {"Speex", 12, 0},  {"Speex, FEC type 3", 12, 3},  {"AMR-WB", 8, 0},
      {"AMR-WB, FEC type 3", 8, 3}, {"G.722.1", 6, 0}, {"G.722.1, FEC type 3", 6, 3},
  };
  for (const SendPath& path : paths) {
    SCOPED_TRACE(path.name);
    const std::vector<short> decoded = SendAndDecode(run.sent, path.format, path.fecType);
    ASSERT_GE(decoded.size(), size_t(kFrames - 2) * kFrame);
    std::vector<double> level;  // of each 20 ms stretch after the first 100 ms, 5 ms apart
    for (size_t at = kSkipMs * kRate / 1000; at + kWindow <= decoded.size(); at += kStep)
      level.push_back(LevelDb(decoded.data() + at, kWindow));
    std::vector<double> sorted = level;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double typical = sorted[sorted.size() / 2];
    ASSERT_GT(typical, 20 * std::log10(kToneAmplitude / std::sqrt(2.0)) - 3) << "the tone comes through";
    std::string silent;
    for (size_t i = 0; i < level.size(); ++i)
      if (level[i] < typical - kSilentBelowDb)
        silent += " " + std::to_string(kSkipMs + i * kStep * 1000 / kRate) + " ms (" +
                  std::to_string(int(std::lround(level[i] - typical))) + " dB)";
    EXPECT_TRUE(silent.empty()) << "20 ms stretches more than " << kSilentBelowDb << " dB below the tone from"
                                << silent;
  }
}
