// Loopback throughput of 32 KB frames through CTcpStream against raw send/recv of the same bytes,
// and ping-pong latency of small frames against raw socket calls. Compare the pairs in one run.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "framed_peer.h"
#include "tcp_stream.h"

namespace {

// Measures CTcpStream and plain sockets over loopback, in one-way throughput and in round trips.
// Each benchmark connects a client to a listener and runs the far end on a helper thread, while
// the timed loop drives the near end. The client is closed after the loop so that the helper's
// blocking call fails and its thread can be joined.
constexpr size_t kFrame = 32 * 1024;

void RecvAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    // recv may deliver fewer bytes than asked for, so the loop advances until n reaches 0; end of
    // stream or an error ends it early without telling the caller.
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return;
    p += r;
    n -= static_cast<size_t>(r);
  }
}

void SendAllRaw(int fd, const uint8_t* p, size_t n) {
  while (n) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the process.
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return;
    p += r;
    n -= static_cast<size_t>(r);
  }
}

void BM_StreamThroughput32K(benchmark::State& state) {
  testkit::CLoopbackListener listener;
  CTcpStream sender(2);
  sender.Connect("127.0.0.1", listener.Port());
  auto peer = listener.Accept();
  std::vector<uint8_t> data(kFrame, 0x42);
  std::thread reader([&] {
    for (;;) {
      auto f = peer->ReadFrame(2000);
      if (!f) break;
    }
  });
  for (auto _ : state) sender.Send(data.data(), kFrame);
  sender.Close();
  reader.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}

void BM_StreamRecvThroughput32K(benchmark::State& state) {
  testkit::CLoopbackListener listener;
  CTcpStream receiver(2);
  receiver.Connect("127.0.0.1", listener.Port());
  auto peer = listener.Accept();
  // The frame is built once, before the loop, so the writer thread only repeats the write.
  testkit::Bytes frame = testkit::MakeFrame(2, testkit::Bytes(kFrame, 0x42));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop && peer->WriteRaw(frame)) {
    }
  });
  std::vector<uint8_t> buf(kFrame);
  for (auto _ : state) benchmark::DoNotOptimize(receiver.Recv(buf.data(), kFrame));
  // The flag is set before the closes, so a writer released from a blocked write does not begin
  // another.
  stop = true;
  receiver.Close();
  peer->Close();
  writer.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}

void BM_RawThroughput32K(benchmark::State& state) {
  testkit::CLoopbackListener listener;
  auto client = testkit::CFramedPeer::Connect(listener.Port());
  auto server = listener.Accept();
  // The 6 extra bytes match the stream's framing on the wire; the rate below still counts only the
  // 32768 payload bytes.
  std::vector<uint8_t> data(kFrame + 6, 0x42);
  std::thread reader([&] {
    std::vector<uint8_t> buf(kFrame + 6);
    while (server->ReadRaw(buf.data(), buf.size(), 2000)) {
    }
  });
  for (auto _ : state) SendAllRaw(client->Fd(), data.data(), data.size());
  client->Close();
  reader.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}

void BM_StreamPingPong(benchmark::State& state) {
  testkit::CLoopbackListener listener;
  CTcpStream a(2);
  a.Connect("127.0.0.1", listener.Port());
  auto peer = listener.Accept();
  std::thread echo([&] {
    for (;;) {
      auto f = peer->ReadFrame(2000);
      if (!f || !peer->WriteFrame(*f)) break;
    }
  });
  uint8_t msg[16] = {1}, buf[64];
  for (auto _ : state) {
    a.Send(msg, sizeof msg);
    benchmark::DoNotOptimize(a.Recv(buf, sizeof buf));
  }
  a.Close();
  echo.join();
}

void BM_RawPingPong(benchmark::State& state) {
  testkit::CLoopbackListener listener;
  auto client = testkit::CFramedPeer::Connect(listener.Port());
  auto server = listener.Accept();
  std::thread echo([&] {
    uint8_t b[22];
    while (server->ReadRaw(b, sizeof b, 2000) && server->WriteRaw(b, sizeof b)) {
    }
  });
  // 22 bytes is the 16-byte message of the stream ping-pong plus 6 of framing.
  uint8_t msg[22] = {1}, buf[22];
  for (auto _ : state) {
    SendAllRaw(client->Fd(), msg, sizeof msg);
    RecvAll(client->Fd(), buf, sizeof buf);
  }
  client->Close();
  echo.join();
}

}  // namespace

// Wall-clock time is used because the timed thread spends much of its time blocked on the socket,
// which its CPU time would leave out.
BENCHMARK(BM_StreamThroughput32K)->UseRealTime();
BENCHMARK(BM_StreamRecvThroughput32K)->UseRealTime();
BENCHMARK(BM_RawThroughput32K)->UseRealTime();
BENCHMARK(BM_StreamPingPong)->UseRealTime();
BENCHMARK(BM_RawPingPong)->UseRealTime();
BENCHMARK_MAIN();
