// wb_http_bench [PAGES] [MB]: fetches PAGES whiteboard pages of MB each (default 50 of 1 MB) from
// the fake file server's HTTP side through filerelay's download and, as the peer, with one `curl`
// command fetching the same URLs, in one run (best of three rounds each). Prints pages per second
// of each and the ratio. Our download flushes every page to disk before it counts as arrived; curl
// does not.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fake_fileserver.h"
#include "filerelay.h"
#include "scratch_folder.h"

int main(int argc, char** argv) {
  CScratchFolder scratch;
  int exitCode = 0;
  if (!StartBenchmark(argc, argv, "wb_http_bench", "[PAGES] [MB]", scratch, exitCode)) return exitCode;
  const std::string dir = scratch.Dir();
  const int pages = argc > 1 ? atoi(argv[1]) : 50;
  const size_t mb = argc > 2 ? static_cast<size_t>(atol(argv[2])) : 1;
  if (pages <= 0) return 1;
  fakefs::CFakeFileServer server;
  if (!server.Start()) return 1;
  std::mt19937 rng(1);
  std::string page(mb << 20, '\0');
  for (auto& c : page) c = static_cast<char>(rng());
  for (int i = 0; i < pages; ++i) server.AddWbPage(1, "BENCH", static_cast<unsigned>(i), page);
  const std::string host = "127.0.0.1:" + std::to_string(server.HttpPort());

  std::vector<std::string> files;
  std::vector<const char*> names;
  for (int i = 0; i < pages; ++i) files.push_back(dir + "/ours" + std::to_string(i));
  for (const auto& f : files) names.push_back(f.c_str());
  auto ours = [&] {
    const auto start = std::chrono::steady_clock::now();
    uint32_t handle = 0;
    int state = 0;
    if (ZQFTP_StartRecvWBFile(host.c_str(), 0, 1, 0, 0, names.data(), static_cast<uint16_t>(pages), "BENCH", handle)) {
      int p, pp, t;
      while ((state = ZQFTP_GetWBFileRecvProgress(handle, p, pp, t)) == 0) usleep(1000);
      ZQFTP_StopRecvWBFile(handle);
    }
    if (state != 1) fprintf(stderr, "wb_http_bench: the filerelay download failed\n");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::string command = "curl -s -f -H 'Accept: */*'";
  for (int i = 0; i < pages; ++i)
    command += " -o " + dir + "/curl" + std::to_string(i) + " http://" + host + "/WBShare/1/BENCH/BENCH" + std::to_string(i);
  auto theirs = [&] {
    const auto start = std::chrono::steady_clock::now();
    if (system(command.c_str()) != 0) fprintf(stderr, "wb_http_bench: curl failed\n");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // Best of three rounds, the two taking turns, so that a busy moment of the machine does not
  // decide the ratio.
  double bestOurs = 1e9, bestTheirs = 1e9;
  for (int round = 0; round < 3; ++round) {
    bestOurs = std::min(bestOurs, ours());
    bestTheirs = std::min(bestTheirs, theirs());
  }
  const double ourSeconds = bestOurs, theirSeconds = bestTheirs;
  printf("pages of %zu MB: filerelay %.1f pages/s, curl %.1f pages/s, ratio %.2f\n", mb, pages / ourSeconds,
         pages / theirSeconds, theirSeconds / ourSeconds);
  server.Stop();
  return 0;
}
