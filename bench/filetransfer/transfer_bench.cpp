// transfer_bench [MB]: uploads and downloads one file (default 200 MB) over loopback through
// filerelay and, as the peer, through a raw framed copy with the same chunking (the same requests
// and 32768-byte data frames on a bare CTcpStream), both against the fake file server, in one run.
// Prints MB/s and process CPU milliseconds per MB of each (best of three rounds), and the ratios.
// Our download flushes the file to disk before it counts as arrived; the raw copy does not.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fake_fileserver.h"
#include "filerelay.h"
#include "ftp_protocol.h"
#include "tcp_stream.h"
#include "scratch_folder.h"

namespace {

// What one run took: elapsed time and the processor time spent meanwhile. The two differ when the
// run waits, or when several threads work at once.
struct Cost {
  double seconds = 0;
  double cpuMs = 0;
};

// Adds user and system time of the whole process, all its threads included, not just the caller's.
// 1 s and 250000 us come out as 1250 ms. Only the difference of two readings means anything to
// Measure.
double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The CPU reading is taken before the clock starts and again after it has been read, so the cost
// of getrusage stays out of the seconds.
Cost Measure(const std::function<bool()>& f) {
  const double cpu = CpuMs();
  const auto start = std::chrono::steady_clock::now();
  if (!f()) fprintf(stderr, "transfer_bench: a run failed\n");
  Cost c;
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.cpuMs = CpuMs() - cpu;
  return c;
}

// Polls once per millisecond until the state is no longer 0, which stands for a transfer still
// going on; the callers take 1 as success. There is no time limit here, and the sleep can add
// about a millisecond to a measured run.
int WaitState(const std::function<int()>& poll) {
  for (;;) {
    const int state = poll();
    if (state != 0) return state;
    usleep(1000);
  }
}

// Plays the client side of an upload by hand: request, acknowledgement, data frames, then a wait
// for the server. Each step hangs on ok, so a failure skips the remaining ones and still reaches
// TcpStream_Destroy.
bool RawUpload(uint16_t port, const std::string& file, uint32_t size, fakefs::CFakeFileServer& server) {
  CTcpStream* stream = TcpStream_Create(2);
  std::vector<uint8_t> buffer(ftp::kMessageBuffer);
  // The builder writes the request into buffer and returns its length. It is an argument of the
  // send, so the bytes are in place before the send begins.
  bool ok = TcpStream_Connect(stream, "127.0.0.1", port) &&
            TcpStream_Send(stream, buffer.data(), static_cast<DWORD>(ftp::BuildSendFileReq(buffer.data(), 1, size)));
  uint32_t id = 0;
  // The receive is nested as the length argument and therefore fills buffer before the parser
  // looks at it. The acknowledgement supplies the id that WaitComplete needs later.
  ok = ok && ftp::ParseFileAck(buffer.data(), TcpStream_ReceiveTimeout(stream, buffer.data(), 65536, 10),
                               ftp::FTP_SENDFILE_ACK, &id);
  std::ifstream in(file, std::ios::binary);
  // The payload is read straight to offset 2, behind the frame type, so no second copy is needed.
  // The last read may be short, and n carries the true count. If the file ends before size bytes,
  // n is 0 and the loop stops instead of spinning.
  for (uint32_t sent = 0; ok && sent < size;) {
    in.read(reinterpret_cast<char*>(buffer.data() + 2), ftp::kMaxChunk);
    const auto n = static_cast<DWORD>(in.gcount());
    PutU16(buffer.data(), ftp::FTP_DATA);
    ok = n > 0 && TcpStream_Send(stream, buffer.data(), n + 2);
    sent += n;
  }
  // Bytes handed to the socket have not necessarily reached the server, so the timed run ends only
  // when the server reports the file complete, as it does in the filerelay upload.
  ok = ok && server.WaitComplete(id, 600000);
  TcpStream_Destroy(&stream);
  return ok;
}

bool RawDownload(uint16_t port, uint32_t id, const std::string& out) {
  CTcpStream* stream = TcpStream_Create(2);
  std::vector<uint8_t> buffer(ftp::kMessageBuffer);
  bool ok = TcpStream_Connect(stream, "127.0.0.1", port) &&
            TcpStream_Send(stream, buffer.data(), static_cast<DWORD>(ftp::BuildRecvFileReq(buffer.data(), 1, id)));
  uint32_t size = 0;
  // Here the acknowledgement carries the file size, which decides when the receive loop ends.
  ok = ok && ftp::ParseFileAck(buffer.data(), TcpStream_ReceiveTimeout(stream, buffer.data(), 65536, 10),
                               ftp::FTP_RECVFILE_ACK, &size);
  std::ofstream file(out, std::ios::binary);
  // got counts file bytes only; the two-byte type in front of the data is neither written nor
  // counted.
  for (uint32_t got = 0; ok && got < size;) {
    const DWORD n = TcpStream_Recv(stream, buffer.data(), 65536);
    ok = n > 2;
    file.write(reinterpret_cast<const char*>(buffer.data() + 2), n - 2);
    got += n - 2;
  }
  TcpStream_Destroy(&stream);
  return ok;
}

// Speed ratio is raw time over filerelay time, so above 1 filerelay is faster. 200 MB in 0.5 s
// with 100 ms of CPU prints 400.0 MB/s and 0.50 CPU ms/MB.
void Print(const char* what, double mb, const Cost& ours, const Cost& raw) {
  printf("%s: filerelay %.1f MB/s %.2f CPU ms/MB; raw framed copy %.1f MB/s %.2f CPU ms/MB; speed ratio %.2f\n", what,
         mb / ours.seconds, ours.cpuMs / mb, mb / raw.seconds, raw.cpuMs / mb, raw.seconds / ours.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  CScratchFolder scratch;
  int exitCode = 0;
  if (!StartBenchmark(argc, argv, "transfer_bench", "[MB]", scratch, exitCode)) return exitCode;
  const std::string dir = scratch.Dir();
  const size_t mb = argc > 1 ? static_cast<size_t>(atol(argv[1])) : 200;
  const std::string file = dir + "/data.bin";
  std::string bytes(mb << 20, '\0');
  std::mt19937 rng(1);
  for (auto& c : bytes) c = static_cast<char>(rng());
  // The temporary stream closes at the end of this statement, so the whole file is written out
  // before an upload reads it. The server gets the same bytes below.
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The protocol calls take a 32-bit size, so 4095 MB is the largest whole count that fits.
  const auto size = static_cast<uint32_t>(bytes.size());

  fakefs::CFakeFileServer server;
  if (!server.Start()) return 1;
  const uint32_t id = server.AddFile(bytes);
  const double total = static_cast<double>(mb);

  // The handle from the start call also names the file on the server, which is why WaitComplete
  // takes it. The stop call follows whatever the state was, so a started transfer is always ended.
  auto upOursRun = [&] { return Measure([&] {
    uint32_t handle = 0;
    if (!ZQFTP_StartSendFile("127.0.0.1", server.Port(), 1, file.c_str(), handle)) return false;
    int percent = 0;
    const int state = WaitState([&] { return ZQFTP_GetFileSendProgress(handle, percent); });
    const bool stored = server.WaitComplete(handle, 600000);
    ZQFTP_StopSendFile(handle);
    return state == 1 && stored;
  }); };
  auto upRawRun = [&] { return Measure([&] { return RawUpload(server.Port(), file, size, server); }); };
  // A download is known by the file id, the same in every round, so it is stopped before the next
  // round starts it again.
  auto downOursRun = [&] { return Measure([&] {
    if (!ZQFTP_StartRecvFile("127.0.0.1", server.Port(), 1, id, (dir + "/ours.bin").c_str())) return false;
    int percent = 0;
    const int state = WaitState([&] { return ZQFTP_GetFileRecvProgress(id, percent); });
    ZQFTP_StopRecvFile(id);
    return state == 1;
  }); };
  auto downRawRun = [&] { return Measure([&] { return RawDownload(server.Port(), id, dir + "/raw.bin"); }); };
  // Best of three rounds, ours and the peer taking turns, so that a busy moment of the machine does
  // not decide the ratio.
  Cost upOurs{1e9, 0}, upRaw{1e9, 0}, downOurs{1e9, 0}, downRaw{1e9, 0};
  // Compares seconds alone and keeps the whole Cost, so the CPU figure belongs to the fastest
  // round and is not a minimum of its own. The starting 1e9 seconds gives way to the first real
  // run.
  auto keepBest = [](Cost& best, const Cost& c) {
    if (c.seconds < best.seconds) best = c;
  };
  for (int round = 0; round < 3; ++round) {
    keepBest(upOurs, upOursRun());
    keepBest(upRaw, upRawRun());
    keepBest(downOurs, downOursRun());
    keepBest(downRaw, downRawRun());
  }
  Print("upload", total, upOurs, upRaw);
  Print("download", total, downOurs, downRaw);
  server.Stop();
  return 0;
}
