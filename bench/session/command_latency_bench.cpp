// Push-to-dequeue latency: the fake server pushes a small message and the consumer takes it from
// the command manager's queue (polling as the terminal's timer does, here without a pause), against
// a bare reader thread of the same frames (CTcpStream, a mutex-guarded queue polled the same way).
// Prints p50 and p99 of both and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "command_manager.h"
#include "fake_mcu.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 2000;

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1))];
}

std::vector<double> ThroughManager() {
  fakemcu::CFakeMcu mcu;
  mcu.Start();
  LoginInfo info;
  CMemberTable table(info);
  CCommandManager manager(info, table);
  info.serverAddress = "127.0.0.1";
  info.serverPort = mcu.Port();
  info.userName = "bench";
  info.password = "pw";
  std::string error;
  if (!manager.Login(&info, error)) {
    std::fprintf(stderr, "login failed: %s\n", error.c_str());
    return {};
  }
  mcu.WaitForClients(1);
  std::vector<double> us;
  testkit::Bytes msg = {0x21, 0x08, 4, 0, 1, 2, 3, 4};
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    mcu.Push(info.ownUserId, msg);
    CDataBuffer* b = nullptr;
    while (!(b = manager.GetFull(0))) {
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    manager.PutFree(b);
  }
  manager.Close();
  return us;
}

// The peer: the same frames read by a thread of its own with a bare CTcpStream and handed to the
// consumer through a mutex-guarded queue, which the consumer polls without a pause, as it polls the
// manager's queue.
std::vector<double> BareReaderThread() {
  testkit::CLoopbackListener listener;
  CTcpStream stream(2);
  stream.Connect("127.0.0.1", listener.Port());
  auto peer = listener.Accept();
  std::mutex lock;
  std::deque<std::vector<uint8_t>> queue;
  std::thread reader([&] {
    std::vector<uint8_t> buf(32768);
    for (;;) {
      const DWORD n = stream.Recv(buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) break;
      std::lock_guard<std::mutex> guard(lock);
      queue.emplace_back(buf.begin(), buf.begin() + n);
    }
  });
  std::vector<double> us;
  testkit::Bytes msg = {0x21, 0x08, 4, 0, 1, 2, 3, 4};
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    peer->WriteFrame(msg);
    for (bool got = false; !got;) {
      std::lock_guard<std::mutex> guard(lock);
      if (!queue.empty()) {
        queue.pop_front();
        got = true;
      }
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  stream.Close();
  reader.join();
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::printf("usage: bench_command_latency\n");
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 1;
  }
  auto managed = ThroughManager();
  auto bare = BareReaderThread();
  if (managed.empty() || bare.empty()) return 1;
  double m50 = Percentile(managed, 0.5), m99 = Percentile(managed, 0.99);
  double b50 = Percentile(bare, 0.5), b99 = Percentile(bare, 0.99);
  std::printf("command manager queue: p50 %.1f us  p99 %.1f us\n", m50, m99);
  std::printf("bare reader thread:    p50 %.1f us  p99 %.1f us\n", b50, b99);
  std::printf("ratio (manager / bare): p50 %.2f  p99 %.2f\n", m50 / b50, m99 / b99);
  return 0;
}
