// Record file writer: throughput against a plain loop of write(256 KiB) + fdatasync on the same
// disk (nine rounds, taking turns; min/median/max), as the recorder runs it and with one job buffer
// (a flush for every chunk, as in the loop), then the time a caller blocks in
// QueueChunk at the terminal's load (16 audio sources at 50 packets/s, 16 videos at 384 kbit/s;
// chunks handed over as the stream writers fill them), with 3 and 8 job buffers. Usage: bench_rec_writer [--out-dir DIR] (a folder on the disk to measure;
// default: the temporary folder).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rec_file_writer.h"
#include "scratch_folder.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 256 * 1024;
constexpr int kChunks = 256;  // 64 MiB per run

double PlainLoopMBps(const std::string& dir) {
  const std::string path = dir + "/bench-plain.bin";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> data(kChunk, 'v');
  const auto t0 = Clock::now();
  for (int i = 0; i < kChunks; ++i) {
    if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) break;
    fdatasync(fd);
  }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  close(fd);
  unlink(path.c_str());
  return kChunks * (kChunk / 1048576.0) / s;
}

// The writer as the recorder runs it (three job buffers: chunks that wait together share a flush),
// or with one job buffer, so that every chunk has a flush of its own as in the loop.
double WriterMBps(const std::string& dir, DWORD jobs) {
  CRecFileWriter::Options o;
  o.jobCount = jobs;
  CRecFileWriter writer(o);
  if (!writer.Open("bench", dir)) return 0;
  std::vector<uint8_t> data(kChunk, 'v');
  const auto t0 = Clock::now();
  for (int i = 0; i < kChunks; ++i) writer.QueueChunk(data.data(), data.size(), 2, i);
  writer.Stop();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::filesystem::remove(writer.GetFilePath());
  return kChunks * (kChunk / 1048576.0) / s;
}

void BlockingAtTerminalLoad(const std::string& dir, DWORD jobs) {
  CRecFileWriter::Options o;
  o.jobCount = jobs;
  CRecFileWriter writer(o);
  if (!writer.Open("bench", dir)) return;
  // Bytes per second of each stream: audio 16 x 50 x (16 record + extra header + ~60 payload),
  // video 16 x 384 kbit/s plus record headers; a chunk goes to the writer when its buffer is full.
  const double audioRate = 16 * 50 * (8 + 8 + 60), videoRate = 16 * (384000 / 8.0 + 25 * 12);
  const double seconds = 6.0, speedUp = 4.0;  // six seconds at four times the load
  std::vector<uint8_t> audio(0x20000, 'a'), video(0x40000, 'v');
  std::vector<double> waits;
  double audioFill = 0, videoFill = 0;
  const auto t0 = Clock::now();
  auto last = t0;
  while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto now = Clock::now();
    const double dt = std::chrono::duration<double>(now - last).count() * speedUp;
    last = now;
    audioFill += audioRate * dt;
    videoFill += videoRate * dt;
    auto hand = [&](double& fill, std::vector<uint8_t>& chunk, uint32_t kind) {
      while (fill >= chunk.size()) {
        fill -= chunk.size();
        const auto a = Clock::now();
        writer.QueueChunk(chunk.data(), chunk.size(), kind, 0);
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
      }
    };
    hand(audioFill, audio, 1);
    hand(videoFill, video, 2);
  }
  writer.Stop();
  std::filesystem::remove(writer.GetFilePath());
  std::sort(waits.begin(), waits.end());
  if (waits.empty()) return;
  printf("%u job buffers: %zu hand-overs, blocking p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", jobs, waits.size(),
         waits[waits.size() / 2], waits[std::min(waits.size() - 1, waits.size() * 99 / 100)], waits.back());
}

// Smallest, middle and largest of the values.
std::string Spread(std::vector<double> v, const char* format) {
  std::sort(v.begin(), v.end());
  char buf[96];
  snprintf(buf, sizeof buf, (std::string(format) + "/" + format + "/" + format).c_str(), v.front(), v[v.size() / 2],
           v.back());
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  CScratchFolder scratch;
  int exitCode = 0;
  if (!StartBenchmark(argc, argv, "bench_rec_writer", "", scratch, exitCode)) return exitCode;
  const std::string dir = scratch.Dir();
  // Rounds in which the two take turns going first; before each run the disk is brought to rest,
  // so that no run pays for the writeback of the one before.
  constexpr int kRounds = 9;
  std::vector<double> plain, ours, single, ratio, singleRatio;
  for (int round = 0; round < kRounds; ++round) {
    double p = 0, o = 0, one = 0;
    for (int turn = 0; turn < 3; ++turn) {
      sync();
      switch ((round + turn) % 3) {
        case 0: p = PlainLoopMBps(dir); break;
        case 1: o = WriterMBps(dir, 3); break;
        default: one = WriterMBps(dir, 1); break;
      }
    }
    plain.push_back(p);
    ours.push_back(o);
    single.push_back(one);
    ratio.push_back(o / p);
    singleRatio.push_back(one / p);
    printf("round %d: writer %.1f MB/s, with one job buffer %.1f MB/s, write+fdatasync loop %.1f MB/s, ratios %.2f, %.2f\n",
           round + 1, o, one, p, o / p, one / p);
  }
  printf("throughput (min/median/max of %d rounds): writer %s MB/s, write+fdatasync loop %s MB/s, ratio %s\n", kRounds,
         Spread(ours, "%.1f").c_str(), Spread(plain, "%.1f").c_str(), Spread(ratio, "%.2f").c_str());
  printf("a flush per chunk (one job buffer): writer %s MB/s, ratio %s\n", Spread(single, "%.1f").c_str(),
         Spread(singleRatio, "%.2f").c_str());
  BlockingAtTerminalLoad(dir, 3);
  BlockingAtTerminalLoad(dir, 8);
  return 0;
}
