// End to end through libtapedeck.so at speed 1, offscreen: a 4-s recording of smrrec with eight
// pattern videos, sound and a .wbf document, played by smrplay --window with a screenshot at 3 s.
// The screenshot shows split 9 with the whiteboard top left (its objects over its background) and
// video cells whose pattern barcode reads a time near 3 s.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_fixtures.h"
#include "pattern_picture.h"

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// The playing time smrplay held the picture at for a screenshot ("screenshot PNG at MS ms"), or
// `asked` when it printed none (at speed max the picture is that of the asked time). At speed 1 a
// busy machine may pass the asked time by more than a frame before the player is paused.
long PausedAt(const std::string& out, const std::string& png, long asked) {
  const std::string head = "screenshot " + png + " at ";
  const size_t at = out.find(head);
  if (at == std::string::npos) return asked;
  return std::atol(out.c_str() + at + head.size());
}

TEST(PlayerEndToEnd, SplitNineWithTheWhiteboardAndPatternVideosAtThreeSeconds) {
  CScratchFolder dir{"confdesk-test"};
  ASSERT_EQ(std::system((std::string(WBFTOOL) + " sample " + dir.Path("doc.wbf") + " > /dev/null").c_str()), 0);
  std::string file = RunCommand(std::string(SMRREC) + " --dir " + dir.Path("rec") + " --seconds 4 --audio 1 --video 8 --wbf " +
                         dir.Path("doc.wbf"));
  while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
  ASSERT_FALSE(file.empty());
  const std::string out = RunCommand("QT_QPA_PLATFORM=offscreen SNDIO_BACKEND=null " + std::string(SMRPLAY) + " " + file +
                              " --window --size 960x540 --screenshot 3000:" + dir.Path("shot.png") + " 2>&1");
  ASSERT_NE(out.find("end: 0x465"), std::string::npos) << out;
  QImage shot(QString::fromStdString(dir.Path("shot.png")));
  ASSERT_FALSE(shot.isNull()) << out;
  ASSERT_EQ(shot.size(), QSize(960, 540));
  // The whiteboard in the top-left cell: light background and the document's green objects.
  int green = 0, light = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 300; ++x) {
      const QRgb p = shot.pixel(x, y);
      if (qGreen(p) > 100 && qRed(p) < 60 && qBlue(p) < 60) ++green;
      if (qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) > 180) ++light;
    }
  EXPECT_GT(green, 100);
  EXPECT_GT(light, 5000);
  // The eight video cells of the 3 x 3 grid.
  int read = 0;
  for (int slot = 1; slot < 9; ++slot) {
    const QImage cell = shot.copy((slot % 3) * 320, (slot / 3) * 180, 320, 180);
    const long long n = PatternNumberOf(cell);
    if (n < 0) continue;
    ++read;
    // The cell has moved past the first picture and never runs ahead of the clock. How far it lags
    // depends on the machine: at speed 1 a renderer that fell behind drops frames and shows nothing
    // new until a later key frame (smrrec writes one every 2 s), and a loaded two-core machine under
    // the sanitizers has been seen a whole key interval late.
    EXPECT_LE(n, PausedAt(out, dir.Path("shot.png"), 3000) + 1000) << "cell " << slot;
    EXPECT_GT(n, 0) << "cell " << slot;
  }
  EXPECT_GE(read, 6);
}

// The pictures follow the clock at both speeds: a 9-s recording of four pattern videos (split 4,
// 15 frames a second, a key frame every 2 s; each picture's number is its time in ms) with
// screenshots at 3, 5.5 and 8 s. At speed max every frame is decoded in order, so each cell shows
// the last picture before the shot's time; in real time a renderer that fell behind on a loaded
// machine may show nothing new until a key frame, so it may lag by more, but never run ahead.
TEST(PlayerEndToEnd, ShownPicturesFollowTheClockAtBothSpeeds) {
  CScratchFolder dir{"confdesk-test"};
  std::string file = RunCommand(std::string(SMRREC) + " --dir " + dir.Path("rec") + " --seconds 9 --video 4");
  while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
  ASSERT_FALSE(file.empty());
  const long shots[] = {3000, 5500, 8000};
  struct Case {
    const char* speed;
    long lagMs;   // how far a cell may be behind the shot's time
    long leadMs;  // and ahead of it (at speed 1 the shot is taken once the clock has passed its time)
  } cases[] = {{"max", 1000, 0}, {"1", 3500, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("speed ") + c.speed);
    std::string command = "QT_QPA_PLATFORM=offscreen SNDIO_BACKEND=null " + std::string(SMRPLAY) + " " + file +
                          " --window --speed " + c.speed + " --size 960x540";
    for (long t : shots) command += " --screenshot " + std::to_string(t) + ":" + dir.Path(c.speed + std::to_string(t) + ".png");
    const std::string out = RunCommand(command + " 2>&1");
    ASSERT_NE(out.find("end: 0x465"), std::string::npos) << out;
    std::vector<long long> previous(4, -1);
    for (long t : shots) {
      SCOPED_TRACE(t);
      QImage shot(QString::fromStdString(dir.Path(c.speed + std::to_string(t) + ".png")));
      ASSERT_EQ(shot.size(), QSize(960, 540)) << out;
      int read = 0;
      for (int cell = 0; cell < 4; ++cell) {
        const long long n = PatternNumberOf(shot.copy((cell % 2) * 480, (cell / 2) * 270, 480, 270));
        if (n < 0) continue;
        ++read;
        EXPECT_LE(n, PausedAt(out, dir.Path(c.speed + std::to_string(t) + ".png"), t) + c.leadMs) << "cell " << cell;
        EXPECT_GE(n, t - c.lagMs) << "cell " << cell;
        EXPECT_GT(n, previous[cell]) << "cell " << cell << " moved on since the shot before";
        previous[cell] = n;
      }
      EXPECT_GE(read, 3);
    }
  }
}

// The player's sound card runs at 48 kHz (the waveIn/waveOut device manager the player resets the
// sound library to): the file back end writes its periods at that rate.
constexpr double kCardRate = 48000;

// Power of one frequency in card-rate samples (Goertzel).
double Power(const int16_t* s, size_t n, double hz) {
  const double w = 2 * M_PI * hz / kCardRate, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (size_t i = 0; i < n; ++i) {
    const double next = s[i] + c * a - b;
    b = a;
    a = next;
  }
  return a * a + b * b - c * a * b;
}

// A 3-s recording of a 1 kHz tone as the player's sound card plays it. smrrec records on its fake
// clock, so the record times are the schedule's however loaded the machine is; smrplay plays in
// real time into the file back end, which takes periods at the card's rate as a card does. A record
// that reaches the sound late costs a gap of silence and delays the rest: the tone comes out clean
// and whole but for what was still queued when play ended (the delay a loaded machine gathered,
// allowed up to 1 s here).
TEST(PlayerEndToEnd, TheRecordedToneComesOutOfTheFileBackend) {
  CScratchFolder dir{"confdesk-test"};
  const std::string home = "CONFDESK_HOME=" + dir.Path("home") + " ";
  std::string file =
      RunCommand(home + std::string(SMRREC) + " --dir " + dir.Path("rec") + " --seconds 3 --audio 1 --fake-clock");
  while (!file.empty() && file.back() == '\n') file.pop_back();
  ASSERT_FALSE(file.empty());
  const std::string out = RunCommand(home + "QT_QPA_PLATFORM=offscreen SNDIO_BACKEND=file SNDIO_FILE_OUT=" +
                                     dir.Path("out.raw") + " " + std::string(SMRPLAY) + " " + file +
                                     " --window --size 320x240 2>&1");
  ASSERT_NE(out.find("end: 0x465"), std::string::npos) << out;
  std::ifstream in(dir.Path("out.raw"), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  // As long as play took, no more: periods served faster than the card's rate would hold the
  // tone in pieces among minutes of silence.
  EXPECT_LT(samples.size(), 10 * kCardRate) << out;
  // Each millisecond (a whole period of the tone) is tone (the recorder's level control and noise
  // suppression keep it between -48 dB and full scale) or the faint noise the device plays for
  // silence (below -56 dB).
  const size_t perMs = kCardRate / 1000;
  int toneMs = 0;
  for (size_t at = 0; at + perMs <= samples.size(); at += perMs) {
    double energy = 0;
    for (size_t i = at; i < at + perMs; ++i) energy += double(samples[i]) * samples[i];
    if (energy / perMs > 50.0 * 50.0) ++toneMs;
  }
  // The player's log says how late records came.
  const std::string log = ReadFile(dir.Path("home/tapedeck.log"));
  EXPECT_GE(toneMs, 2000) << "at least 2 s of the 3-s tone; " << log;
  // The edges of a gap of silence may add a millisecond of the card's resampling filter each.
  EXPECT_LE(toneMs, 3000 + 50) << "no more tone than was recorded; " << log;
  const double tone = Power(samples.data(), samples.size(), 1000), other = Power(samples.data(), samples.size(), 2500);
  EXPECT_GT(tone, 100 * other) << "1 kHz " << tone << ", 2.5 kHz " << other;
}

}  // namespace
