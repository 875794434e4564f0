// wbrender: paints one sub-page of a whiteboard (.wbf) file into a PNG, offscreen.
//   wbrender FILE.wbf SUBPAGE OUT.png [--zoom N/D] [--handles]
// The background picture (or white) first, then the objects in list order, at the page size times
// the zoom. A file that does not load exits 2 with the reason `wbftool verify` gives; a picture
// above 100 Mpixel is refused.
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "program_usage.h"
#include "draw_obj.h"
#include "paths.h"
#include "tool_scratch_folder.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "wb_document.h"
#include "wb_paint.h"
#include "wb_picture.h"

namespace {

// Compared with a product computed in 64 bits.
constexpr int64_t kMaxOutputPixels = int64_t{100} * 1000 * 1000;

// Help that was asked for counts as success; the same text on stderr reports a wrong command line
// with 1.
int Usage(FILE* to) {
  std::fprintf(to,
               "usage: wbrender FILE.wbf SUBPAGE OUT.png [--zoom N/D] [--handles]\n"
               "Paints sub-page SUBPAGE (0 is the first) of a whiteboard file into a PNG: the background\n"
               "picture or white, then the objects in order, at the page size times N/D (default 1/1).\n"
               "--handles also marks every object's handle points. Exit 2: the file does not load.\n");
  return to == stdout ? 0 : 1;
}

// Accepts a whole decimal number within lo..hi. Comparing `end` with `s` rejects text without
// digits, and the check for the terminator rejects "12x". `out` is left alone on failure.
bool ParseInt(const char* s, long long lo, long long hi, int& out) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like an error.
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// "3/2" gives n = 3 and d = 2. The lower limit of 1 keeps a zero out of the division in main. A
// bad denominator can leave `n` already changed, so the values count only when the result is true.
bool ParseZoom(const char* s, int& n, int& d) {
  const char* slash = std::strchr(s, '/');
  if (slash == nullptr) return false;
  const std::string num(s, slash);
  return ParseInt(num.c_str(), 1, 1000, n) && ParseInt(slash + 1, 1, 1000, d);
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--handles", "--help", "--zoom"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Usage(stdout);
  if (argc < 4) return Usage(stderr);
  const char* file = argv[1];
  const char* out = argv[3];
  int subPage = 0, n = 1, d = 1;
  bool handles = false;
  // Only the form and a coarse limit are checked here; whether the sub-page exists is known after
  // the load.
  if (!ParseInt(argv[2], 0, 1 << 20, subPage)) return Usage(stderr);
  for (int i = 4; i < argc; ++i) {
    // For --zoom the extra step of `i` skips its value. A missing or malformed value falls through
    // to the usage text.
    if (std::strcmp(argv[i], "--handles") == 0) handles = true;
    else if (std::strcmp(argv[i], "--zoom") == 0 && i + 1 < argc && ParseZoom(argv[i + 1], n, d)) ++i;
    else return Usage(stderr);
  }
  // Must come before QGuiApplication, which picks its platform plugin when constructed. A value
  // already in the environment is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  RegisterWhiteboardIcons();

  // Declared before the document so that it is destroyed after it, and the folder outlives the
  // pages that refer to files in it.
  CToolScratchFolder scratch("wbrender");
  CWBDocument doc;
  doc.SetTempFolder(scratch.Path());
  if (!doc.Load(file)) {
    const WbfStatus& st = doc.GetLoadStatus();
    std::printf("%s: error %d (%s) at offset %llu\n", file, static_cast<int>(st.error), WbfErrorName(st.error),
                static_cast<unsigned long long>(st.offset));
    return 2;
  }
  WBSubPage* page = doc.GetSubPage(subPage);
  if (page == nullptr) {
    std::fprintf(stderr, "wbrender: %s has %d sub-pages, no sub-page %d\n", file, doc.GetSubPageCount(), subPage);
    return 1;
  }
  WBSize size;
  doc.GetPageSize(&size);
  // Multiplied in 64 bits before dividing, and rounded down: a width of 801 at 1/2 gives 400.
  const int64_t w = int64_t{size.cx} * n / d, h = int64_t{size.cy} * n / d;
  // Both sides are at least 1 and their product is at most 100 million, so each fits an int and
  // the casts below lose nothing. A small zoom can bring a side down to 0, which is refused as
  // well.
  if (w <= 0 || h <= 0 || w * h > kMaxOutputPixels) {
    std::fprintf(stderr, "wbrender: a %lldx%lld picture is refused (at most 100 Mpixel)\n",
                 static_cast<long long>(w), static_cast<long long>(h));
    return 1;
  }
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, static_cast<int>(w), static_cast<int>(h));
  CBitmap* old = dc.SelectObject(&bitmap);
  // The white ground shows where no picture is set or where the picture leaves pixels uncovered.
  dc.FillSolidRect(0, 0, static_cast<int>(w), static_cast<int>(h), RGB(255, 255, 255));
  if (!page->picturePath.empty()) DrawPicture(&dc, page->picturePath.c_str(), 0, 0, static_cast<int>(w), static_cast<int>(h));
  for (const auto& obj : page->objects) {
    // Any equal pair, such as 2/2, takes the unscaled path.
    if (n == d) obj->Draw(&dc);
    else obj->DrawScaled(&dc, n, d);
  }
  // A second pass, so that no object painted later covers the handles of an earlier one.
  if (handles) {
    for (const auto& obj : page->objects) {
      if (n == d) obj->DrawHandles(&dc);
      else obj->DrawHandlesScaled(&dc, n, d);
    }
  }
  const QImage image = *bitmap.Image();
  // The former bitmap goes back in before `bitmap` is destroyed, which happens ahead of `dc`.
  dc.SelectObject(old);
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(out).parent_path();
  // An error here is not reported by itself; the save below then fails and names the file.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (!image.save(QString::fromLocal8Bit(out), "PNG")) {
    std::fprintf(stderr, "wbrender: cannot write %s\n", out);
    return 1;
  }
  std::printf("%s: sub-page %d, %lldx%lld, %zu objects\n", out, subPage, static_cast<long long>(w),
              static_cast<long long>(h), page->objects.size());
  return 0;
}
