// Load and save of a whiteboard document with 100000 objects, against a plain read and write of
// the same bytes (read(2)/write(2) of the file, the peer). Prints ms, MB/s and the ratio.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "draw_obj_kinds.h"
#include "wb_document.h"

namespace {

double BestMs(const std::function<void()>& run, int rounds = 5) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

void Report(const char* what, double ms, double peerMs, size_t bytes) {
  std::printf("%-6s %8.2f ms %8.1f MB/s | plain %8.2f ms %8.1f MB/s | ratio %.2f\n", what, ms,
              bytes / 1e6 / (ms / 1e3), peerMs, bytes / 1e6 / (peerMs / 1e3), ms / peerMs);
}

}  // namespace

int main() {
  CWBDocument doc;
  doc.CreateEmptyPages(4, 0);
  std::mt19937 rng(1);
  for (int i = 0; i < 100000; ++i) {
    const int type = 1 + i % 13;
    auto obj = CreateDrawObj(type, i);
    if (type == WBOBJ_ICON) {
      static_cast<CIconObj*>(obj.get())->SetIcon(136, {i, i});
    } else if (type == WBOBJ_POLY || type == WBOBJ_PEN || type == WBOBJ_PENCIL || type <= 2) {
      WBPoint pts[12];
      for (auto& p : pts) p = {static_cast<int32_t>(rng() % 2000), static_cast<int32_t>(rng() % 2000)};
      obj->SetPoints(pts, type <= 2 ? 2 : 12);
    } else {
      obj->SetRect({i % 500, i % 700, i % 500 + 40, i % 700 + 30});
    }
    if (type == WBOBJ_TEXT) obj->SetText("whiteboard text");
    doc.AddObject(i % 4, std::move(obj));
  }
  char folder[] = "/tmp/wbbench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string path = std::string(folder) + "/doc.wbf", plain = std::string(folder) + "/plain.bin";
  doc.Save(path.c_str());
  const std::string bytes = doc.SaveToBytes();

  const double saveMs = BestMs([&] { doc.Save(path.c_str()); });
  const double writeMs = BestMs([&] {
    const int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
    fsync(fd);
    close(fd);
  });
  CWBDocument back;
  back.SetTempFolder(std::string(folder) + "/");
  const double loadMs = BestMs([&] { back.Load(path.c_str()); });
  const double readMs = BestMs([&] {
    std::string in(bytes.size(), '\0');
    const int fd = open(plain.c_str(), O_RDONLY);
    if (read(fd, in.data(), in.size()) < 0) std::perror("read");
    close(fd);
  });
  std::printf("100000 objects, %zu bytes\n", bytes.size());
  Report("save", saveMs, writeMs, bytes.size());
  Report("load", loadMs, readMs, bytes.size());
  unlink(path.c_str());
  unlink(plain.c_str());
  rmdir(folder);
  return 0;
}
