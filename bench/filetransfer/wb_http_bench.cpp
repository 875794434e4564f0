// wb_http_bench [PAGES] [MB]: fetches PAGES whiteboard pages of MB each (default 50 of 1 MB) from
// the fake file server's HTTP side through filerelay's download and, as the peer, with one `curl`
// command fetching the same URLs, in one run. Prints pages per second of each and the ratio.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fake_fileserver.h"
#include "filerelay.h"

int main(int argc, char** argv) {
  const int pages = argc > 1 ? atoi(argv[1]) : 50;
  const size_t mb = argc > 2 ? static_cast<size_t>(atol(argv[2])) : 1;
  char tmpl[] = "/tmp/wb-http-bench-XXXXXX";
  if (!mkdtemp(tmpl) || pages <= 0) return 1;
  const std::string dir = tmpl;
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
  auto start = std::chrono::steady_clock::now();
  uint32_t handle = 0;
  int state = 0;
  if (ZQFTP_StartRecvWBFile(host.c_str(), 0, 1, 0, 0, names.data(), static_cast<uint16_t>(pages), "BENCH", handle)) {
    int p, pp, t;
    while ((state = ZQFTP_GetWBFileRecvProgress(handle, p, pp, t)) == 0) usleep(1000);
    ZQFTP_StopRecvWBFile(handle);
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state != 1) fprintf(stderr, "wb_http_bench: the filerelay download failed\n");

  std::string command = "curl -s -f -H 'Accept: */*'";
  for (int i = 0; i < pages; ++i)
    command += " -o " + dir + "/curl" + std::to_string(i) + " http://" + host + "/WBShare/1/BENCH/BENCH" + std::to_string(i);
  start = std::chrono::steady_clock::now();
  if (system(command.c_str()) != 0) fprintf(stderr, "wb_http_bench: curl failed\n");
  const double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("pages of %zu MB: filerelay %.1f pages/s, curl %.1f pages/s, ratio %.2f\n", mb, pages / ours, pages / theirs,
         theirs / ours);
  server.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}
