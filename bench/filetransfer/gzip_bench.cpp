// gzip_bench [MB]: compresses and unpacks one file (default 50 MB, half random, half text-like)
// with CGzipCompressor/CGzipDecompressor and with the system's `gzip -6` / `gzip -d`, in one run,
// and prints MB/s of each and our ratio to gzip.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "gzip_file.h"
#include "scratch_folder.h"

namespace {

// Runs f once on the calling thread and returns the wall-clock seconds it took; main puts each of
// its four runs through here. steady_clock is monotonic, so a change of the system time during a
// run cannot distort the result.
double Seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  CScratchFolder scratch;
  int exitCode = 0;
  if (!StartBenchmark(argc, argv, "gzip_bench", "[MB]", scratch, exitCode)) return exitCode;
  const std::string dir = scratch.Dir();
  const size_t mb = argc > 1 ? static_cast<size_t>(atol(argv[1])) : 50;
  const std::string source = dir + "/page.bmp";
  {
    // The fixed seed gives the same bytes on every run, so results of separate runs can be
    // compared.
    std::mt19937 rng(1);
    std::ofstream out(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < mb; ++i) {
      // Even blocks hold only the letters a to h, about 3 bits of content per byte; odd blocks
      // hold random bytes that hardly shrink. 50 MB gives 25 blocks of each.
      for (size_t j = 0; j < block.size(); ++j)
        block[j] = i % 2 ? static_cast<char>(rng()) : static_cast<char>('a' + (rng() % 8));
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  // The temporary is built and destroyed inside the lambda, so both ends of its life are timed.
  // ours.zip is the input of the next run.
  const double ourZip = Seconds([&] { CGzipCompressor(source.c_str()).Convert((dir + "/ours.zip").c_str()); });
  const double ourUnzip = Seconds([&] { CGzipDecompressor((dir + "/ours.zip").c_str()).Convert((dir + "/ours.out").c_str()); });
  // The time includes starting the shell and the gzip process.
  const double gzZip = Seconds([&] {
    if (system(("gzip -6 -c " + source + " > " + dir + "/theirs.gz").c_str()) != 0) fprintf(stderr, "gzip failed\n");
  });
  const double gzUnzip = Seconds([&] {
    if (system(("gzip -d -c " + dir + "/theirs.gz > " + dir + "/theirs.out").c_str()) != 0) fprintf(stderr, "gzip -d failed\n");
  });
  const double size = static_cast<double>(mb);
  // The ratio is gzip's time over ours, so above 1 we are faster: 50 MB in 0.5 s against 1.0 s
  // prints 100.0, 50.0 and 2.00.
  printf("compress:   CGzipCompressor %.1f MB/s, gzip -6 %.1f MB/s, ratio %.2f\n", size / ourZip, size / gzZip, gzZip / ourZip);
  printf("decompress: CGzipDecompressor %.1f MB/s, gzip -d %.1f MB/s, ratio %.2f\n", size / ourUnzip, size / gzUnzip,
         gzUnzip / ourUnzip);
  return 0;
}
