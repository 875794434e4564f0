// Two terminals end to end: two landed video relays (one per sender, as the server runs them) and
// two vidlink_peer processes (offscreen). Thresholds carry margins; no exact frame counts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "fake_media_video.h"
#include "test_pattern.h"
#include "whole_file.h"

extern char** environ;

namespace {

// Seconds of video while every peer of a test runs; each peer's own limit only ends one that is
// never told to stop.
constexpr int kSeconds = 6;
constexpr int kPeerLimitSeconds = 300;
// How long the peers may take to start (a loaded machine with the sanitizers takes seconds each).
constexpr auto kStartBound = std::chrono::seconds(120);

// Starts a program with its standard output in `out`.
pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

QJsonObject ReadReport(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

std::filesystem::path OutDir(const std::string& name) {
  auto dir = std::filesystem::path(VIDLINK_TEST_OUT) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// One terminal pair through its two relays.
struct Pair {
  CFakeVideoRelay relayA, relayB;  // A sends into relayA, B into relayB
  std::filesystem::path dir;
  pid_t a = -1, b = -1;
  QJsonObject ra, rb;
  Pair(const std::string& name, double loss, bool resend, uint32_t seed)
      : relayA(Opt(loss, resend, seed)), relayB(Opt(loss, resend, seed + 1)), dir(OutDir(name)) {}
  static CFakeVideoRelay::Options Opt(double loss, bool resend, uint32_t seed) {
    CFakeVideoRelay::Options o;
    o.loss = loss;
    o.requestResends = resend;
    o.seed = seed;
    return o;
  }
  std::vector<std::string> Args(int user, int remote, uint16_t sendTo, uint16_t receiveFrom, bool shot) {
    std::vector<std::string> args = {VIDLINK_PEER_PATH, "--user", std::to_string(user), "--remote",
                                     std::to_string(remote), "--conf", "7", "--send-to",
                                     "127.0.0.1:" + std::to_string(sendTo), "--receive-from",
                                     "127.0.0.1:" + std::to_string(receiveFrom), "--size", "352x288", "--fps", "15",
                                     "--qp", "30", "--seconds", std::to_string(kPeerLimitSeconds), "--report",
                                     (dir / (user == 1 ? "a.json" : "b.json")).string()};
    if (shot) {
      args.push_back("--shot");
      args.push_back((dir / (user == 1 ? "a.png" : "b.png")).string());
    }
    return args;
  }
  bool Start(bool shot = false) {
    setenv("CONFDESK_HOME", VIDLINK_TEST_OUT, 1);  // the peers' logs
    const uint16_t pa = relayA.Start(), pb = relayB.Start();
    if (!pa || !pb) return false;
    a = Spawn(Args(1, 2, pa, pb, shot), dir / "a.out");
    b = Spawn(Args(2, 1, pb, pa, shot), dir / "b.out");
    return a > 0 && b > 0;
  }
  // A peer says so on its standard output once it sends and receives.
  bool Running() const {
    for (const char* out : {"a.out", "b.out"})
      if (testkit::ReadWholeFile((dir / out).string()).find("vidlink_peer: user") == std::string::npos) return false;
    return true;
  }
  void Stop() const {
    for (pid_t pid : {a, b})
      if (pid > 0) kill(pid, SIGTERM);
  }
  // Every peer of the pairs runs, the same kSeconds for all; then they are told to stop. Each one
  // starts in its own time, so the stretch is counted from the last one's start: a fixed run from
  // each one's own start can leave two peers of a loaded machine overlapping for a moment only.
  static bool RunTogether(std::initializer_list<Pair*> pairs) {
    const auto bound = std::chrono::steady_clock::now() + kStartBound;
    bool running = false;
    while (!(running = std::all_of(pairs.begin(), pairs.end(), [](Pair* p) { return p->Running(); })) &&
           std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running) std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    for (Pair* p : pairs) p->Stop();
    return running;
  }
  ~Pair() {
    // A test that ended early leaves no peer behind.
    for (pid_t* pid : {&a, &b})
      if (*pid > 0) {
        kill(*pid, SIGTERM);
        Wait(*pid);
        *pid = -1;
      }
  }
  bool Finish() {
    const int ea = Wait(a), eb = Wait(b);
    a = b = -1;
    for (const char* out : {"a.out", "b.out"}) std::printf("%s", testkit::ReadWholeFile((dir / out).string()).c_str());
    relayA.Stop();
    relayB.Stop();
    ra = ReadReport((dir / "a.json").string());
    rb = ReadReport((dir / "b.json").string());
    EXPECT_EQ(ea, 0);
    EXPECT_EQ(eb, 0);
    return ea == 0 && eb == 0 && !ra.isEmpty() && !rb.isEmpty();
  }
};

// The sender's frames against what the other side showed.
struct Direction {
  double firstShownAfterStartS = -1;
  size_t encodedAfterFirst = 0;
  size_t shown = 0;
  double psnrMin = 0;
  std::vector<double> latencyMs;  // preview at the sender to display at the receiver, by pattern number
};

Direction Join(const QJsonObject& sender, const QJsonObject& receiver) {
  Direction d;
  const QJsonArray shown = receiver["shown"].toArray();
  for (const QJsonValue& v : shown)
    if (v.toArray()[1].toDouble() <= receiver["end_us"].toDouble()) ++d.shown;
  d.psnrMin = receiver["psnr_y_min"].toDouble();
  if (shown.isEmpty()) return d;
  const double first = shown[0].toArray()[1].toDouble();
  const double start = std::max(sender["start_us"].toDouble(), receiver["start_us"].toDouble());
  d.firstShownAfterStartS = (first - start) / 1e6;
  // Frames coded while the receiver was looking (the peers start and end at their own moments),
  // less the last 300 ms still on their way.
  const double end = receiver["end_us"].toDouble() - 300000;
  for (const QJsonValue& t : sender["encoded_us"].toArray())
    if (t.toDouble() >= first && t.toDouble() <= end) ++d.encodedAfterFirst;
  std::map<long long, double> previewed;
  for (const QJsonValue& v : sender["previewed"].toArray())
    previewed.emplace(static_cast<long long>(v.toArray()[0].toDouble()), v.toArray()[1].toDouble());
  for (const QJsonValue& v : shown) {
    auto it = previewed.find(static_cast<long long>(v.toArray()[0].toDouble()));
    if (it != previewed.end()) d.latencyMs.push_back((v.toArray()[1].toDouble() - it->second) / 1000.0);
  }
  std::sort(d.latencyMs.begin(), d.latencyMs.end());
  return d;
}

double Percentile(const std::vector<double>& sorted, double p) {
  return sorted.empty() ? -1 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
}

// The pattern number inside a rectangle of a screenshot, or -1.
long long NumberAt(const QImage& shot, const QRect& r) {
  const QImage part = shot.copy(r).convertToFormat(QImage::Format_RGB32);
  std::vector<BYTE> luma(static_cast<size_t>(part.width()) * part.height());
  for (int y = 0; y < part.height(); ++y)
    for (int x = 0; x < part.width(); ++x) {
      const QRgb p = part.pixel(x, y);
      BYTE Y, U, V;
      Bt601FromRgb(qRed(p), qGreen(p), qBlue(p), Y, U, V);
      luma[static_cast<size_t>(y) * part.width() + x] = Y;
    }
  uint32_t n = 0;
  return ReadTestPatternNumber(luma.data(), part.width(), part.height(), n) ? n : -1;
}

}  // namespace

TEST(VidlinkPeers, TwoTerminalsWithoutLoss) {
  Pair pair("no_loss", 0.0, false, 11);
  ASSERT_TRUE(pair.Start(true));
  EXPECT_TRUE(Pair::RunTogether({&pair})) << "the peers did not start";
  ASSERT_TRUE(pair.Finish());
  for (auto [sender, receiver, name] : {std::tuple{&pair.ra, &pair.rb, "1 -> 2"}, {&pair.rb, &pair.ra, "2 -> 1"}}) {
    const Direction d = Join(*sender, *receiver);
    ASSERT_GT(d.shown, 0u) << name;
    EXPECT_LT(d.firstShownAfterStartS, 5.0) << name;
    EXPECT_GE(static_cast<double>(d.shown), 0.8 * static_cast<double>(d.encodedAfterFirst)) << name;
    EXPECT_GE(d.psnrMin, 35.0) << name;
    EXPECT_EQ((*receiver)["refused"].toDouble(), 0) << name;
    EXPECT_FALSE(d.latencyMs.empty()) << name;
    std::printf("%s: %zu shown of %zu sent while shown, latency p50 %.1f ms, p95 %.1f ms\n", name,
                d.shown, d.encodedAfterFirst, Percentile(d.latencyMs, 0.5), Percentile(d.latencyMs, 0.95));
  }
  // The grab: the own preview on the left, the remote picture on the right (352 x 288 each, 10 px apart).
  for (const char* file : {"a.png", "b.png"}) {
    QImage shot(QString::fromStdString((pair.dir / file).string()));
    ASSERT_FALSE(shot.isNull()) << file;
    EXPECT_EQ(shot.width(), 3 * 10 + 2 * 352);
    EXPECT_GE(NumberAt(shot, QRect(10, 10, 352, 288)), 0) << file;
    EXPECT_GE(NumberAt(shot, QRect(20 + 352, 10, 352, 288)), 0) << file;
  }
}

TEST(VidlinkPeers, TenPercentLossWithAndWithoutResend) {
  Pair withResend("loss_resend", 0.10, true, 21), without("loss_plain", 0.10, false, 21);
  ASSERT_TRUE(withResend.Start());
  ASSERT_TRUE(without.Start());
  EXPECT_TRUE(Pair::RunTogether({&withResend, &without})) << "the peers did not start";
  ASSERT_TRUE(withResend.Finish());
  ASSERT_TRUE(without.Finish());
  size_t shownWith = 0, shownWithout = 0;
  for (Pair* p : {&withResend, &without})
    for (const QJsonObject* r : {&p->ra, &p->rb}) {
      // After a loss nothing is drawn until a key frame: no frame decoded out of its order, and every
      // picture shown is a good one.
      EXPECT_EQ((*r)["non_key_after_gap"].toDouble(), 0);
      if ((*r)["displayed"].toDouble() > 0) {
        EXPECT_GE((*r)["psnr_y_min"].toDouble(), 30.0);
      }
      (p == &withResend ? shownWith : shownWithout) += static_cast<size_t>((*r)["displayed"].toDouble());
    }
  EXPECT_GT(withResend.ra["resend_requests"].toDouble() + withResend.rb["resend_requests"].toDouble(), 0);
  EXPECT_EQ(without.ra["resend_requests"].toDouble() + without.rb["resend_requests"].toDouble(), 0);
  EXPECT_GT(without.ra["key_waits_ms"].toArray().size() + without.rb["key_waits_ms"].toArray().size(), 0);
  EXPECT_GT(shownWith, shownWithout);
  std::printf("10%% loss: %zu pictures shown with resend, %zu without\n", shownWith, shownWithout);
}
