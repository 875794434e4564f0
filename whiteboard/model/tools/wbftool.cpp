// wbftool: look into whiteboard (.wbf) files.
//   wbftool info FILE        sub-pages, page size, objects and background sizes
//   wbftool verify FILE      strict check; prints the error and its offset and exits 2 on a fault
//   wbftool dump FILE        every object of every sub-page
//   wbftool roundtrip FILE   loads and saves again; says whether the bytes are the same
//   wbftool sample FILE      writes a small sample document with three sub-pages (the third
//                            holds every kind over a PNG background)
// Backgrounds are unpacked to a private temporary folder that is removed at the end; the file
// itself is never changed (except by `sample`).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <QImage>

#include "program_usage.h"
#include "draw_obj_kinds.h"
#include "paths.h"
#include "tool_scratch_folder.h"
#include "wb_document.h"
#include "wb_dump.h"
#include "wb_paint.h"

namespace {

int Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: wbftool info|verify|dump|roundtrip|sample FILE\n");
  return 1;
}

bool LoadFile(CWBDocument& doc, const char* path) {
  if (doc.Load(path)) return true;
  const WbfStatus& st = doc.GetLoadStatus();
  std::printf("%s: error %d (%s) at offset %llu\n", path, static_cast<int>(st.error), WbfErrorName(st.error),
              static_cast<unsigned long long>(st.offset));
  return false;
}

int Info(CWBDocument& doc, const char* path) {
  if (!LoadFile(doc, path)) return 2;
  WBSize size;
  doc.GetPageSize(&size);
  std::printf("%s: %d sub-pages, page %dx%d, %d objects, %u blob bytes\n", path, doc.GetSubPageCount(), size.cx,
              size.cy, doc.GetObjectCount(), doc.GetTotalDataSize());
  for (int i = 0; i < doc.GetSubPageCount(); ++i) {
    const WBSubPage* page = doc.GetSubPage(i);
    struct stat st {};
    const long long bytes = !page->picturePath.empty() && stat(page->picturePath.c_str(), &st) == 0 ? st.st_size : 0;
    std::printf("  sub-page %d: %zu objects, background %lld bytes\n", i, page->objects.size(), bytes);
  }
  return 0;
}

int Roundtrip(CWBDocument& doc, const char* path) {
  if (!LoadFile(doc, path)) return 2;
  std::ifstream in(path, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string again = doc.SaveToBytes();
  if (again == original) {
    std::printf("%s: %zu bytes, identical after load and save\n", path, original.size());
    return 0;
  }
  size_t at = 0;
  while (at < original.size() && at < again.size() && original[at] == again[at]) ++at;
  std::printf("%s: differs after load and save at offset %zu (%zu bytes, now %zu)\n", path, at, original.size(),
              again.size());
  return 3;
}

// Sub-page 2 of the sample: every kind, styled pens, all hatches, CJK text and the stamp, over a
// small PNG background (written to `folder`).
void AddKindsPage(CWBDocument& doc, const std::string& folder) {
  QImage background(30, 40, QImage::Format_RGB32);
  for (int y = 0; y < background.height(); ++y)
    for (int x = 0; x < background.width(); ++x) background.setPixel(x, y, qRgb(235 - x, 240 - y, 250));
  const std::string png = folder + "background.png";
  if (!folder.empty() && background.save(QString::fromStdString(png), "PNG")) doc.GetSubPage(2)->picturePath = png;
  DWORD id = 0x200;
  auto add = [&](int type) -> CDrawObj& {
    auto obj = CreateDrawObj(type, id++);
    CDrawObj& ref = *obj;
    doc.AddObject(2, std::move(obj));
    return ref;
  };
  // Lines in the five pen styles at width 1, and a styled wide line (drawn solid).
  for (int style = 0; style <= 4; ++style) {
    CDrawObj& line = add(WBOBJ_LINE);
    const WBPoint pts[] = {{20, 20 + style * 12}, {200, 20 + style * 12}};
    line.SetPoints(pts, 2);
    line.SetPenStyle(static_cast<BYTE>(style));
    line.SetColor(RGB(0, 0, 160));
  }
  CDrawObj& wide = add(WBOBJ_LINE);
  const WBPoint widePts[] = {{20, 90}, {200, 90}};
  wide.SetPoints(widePts, 2);
  wide.SetPenStyle(1);
  wide.SetWidth(4);
  CDrawObj& arrow = add(WBOBJ_ARROW);
  const WBPoint arrowPts[] = {{230, 30}, {380, 90}};
  arrow.SetPoints(arrowPts, 2);
  arrow.SetWidth(2);
  arrow.SetColor(RGB(200, 0, 0));
  // The six hatches and the solid fill.
  for (int fill = 0; fill <= 6; ++fill) {
    CDrawObj& box = add(fill % 3 == 0 ? WBOBJ_RECTFILL : fill % 3 == 1 ? WBOBJ_ROUNDRECTFILL : WBOBJ_ELLIPSEFILL);
    box.SetRect({20 + fill * 80, 120, 90 + fill * 80, 190});
    box.SetFillStyle(static_cast<BYTE>(fill));
    box.SetColor(RGB(0, 120, 0));
  }
  const int outlines[] = {WBOBJ_RECT, WBOBJ_ROUNDRECT, WBOBJ_ELLIPSE};
  for (int i = 0; i < 3; ++i) {
    CDrawObj& shape = add(outlines[i]);
    shape.SetRect({20 + i * 130, 220, 130 + i * 130, 300});
    shape.SetPenStyle(static_cast<BYTE>(i));
    shape.SetWidth(static_cast<BYTE>(i == 0 ? 3 : 1));
    shape.SetColor(RGB(120, 0, 120));
  }
  CDrawObj& poly = add(WBOBJ_POLY);
  const WBPoint polyPts[] = {{30, 330}, {150, 330}, {90, 420}};
  poly.SetPoints(polyPts, 3);
  poly.SetWidth(2);
  CDrawObj& pen = add(WBOBJ_PEN);
  const WBPoint penPts[] = {{180, 330}, {240, 420}, {300, 330}, {360, 420}};
  pen.SetPoints(penPts, 4);
  pen.SetColor(RGB(0, 100, 200));
  CDrawObj& pencil = add(WBOBJ_PENCIL);
  WBPoint curve[40];
  for (int i = 0; i < 40; ++i) curve[i] = {390 + i * 4, 380 + ((i * 7) % 20) - 10};
  pencil.SetPoints(curve, 40);
  pencil.SetWidth(3);
  pencil.SetColor(RGB(220, 120, 0));
  CDrawObj& text = add(WBOBJ_TEXT);
  text.SetRect({30, 450, 330, 520});
  text.SetText("白板 sample\r\n第二行");
  text.SetFaceName("宋体");
  WBLogFont font;
  text.GetLogFont(font);
  font.lfHeight = 24;
  text.SetLogFont(font);
  auto stamp = std::make_unique<CIconObj>(id++);
  stamp->SetIcon(kStampIconId, {400, 460});
  doc.AddObject(2, std::move(stamp));
}

int Sample(const char* path) {
  CToolScratchFolder scratch("wbftool");
  CWBDocument doc;
  doc.CreateEmptyPages(3, 0);
  AddKindsPage(doc, scratch.Path());
  auto line = CreateDrawObj(WBOBJ_LINE, 0x101);
  const WBPoint lp[] = {{20, 20}, {300, 120}};
  line->SetPoints(lp, 2);
  line->SetColor(0x0000FF);
  line->SetWidth(3);
  doc.AddObject(0, std::move(line));
  auto box = CreateDrawObj(WBOBJ_RECTFILL, 0x102);
  box->SetRect({50, 200, 250, 300});
  box->SetColor(0x00FF00);
  box->SetFillStyle(2);
  doc.AddObject(0, std::move(box));
  auto text = CreateDrawObj(WBOBJ_TEXT, 0x103);
  text->SetRect({40, 40, 240, 60});
  text->SetText("白板 sample");
  text->SetFaceName("宋体");
  doc.AddObject(1, std::move(text));
  auto curve = CreateDrawObj(WBOBJ_PENCIL, 0x104);
  const WBPoint cp[] = {{10, 10}, {20, 30}, {40, 35}, {60, 20}};
  curve->SetPoints(cp, 4);
  doc.AddObject(1, std::move(curve));
  if (!doc.Save(path)) {
    std::fprintf(stderr, "wbftool: cannot write %s\n", path);
    return 1;
  }
  std::printf("%s: written\n", path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--help"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (argc != 3) return Usage();
  const std::string cmd = argv[1];
  const char* path = argv[2];
  if (cmd == "sample") return Sample(path);
  CToolScratchFolder scratch("wbftool");
  CWBDocument doc;
  doc.SetTempFolder(scratch.Path());
  if (cmd == "info") return Info(doc, path);
  if (cmd == "verify") {
    if (!LoadFile(doc, path)) return 2;
    std::printf("%s: ok, %d sub-pages, %d objects\n", path, doc.GetSubPageCount(), doc.GetObjectCount());
    return 0;
  }
  if (cmd == "dump") {
    if (!LoadFile(doc, path)) return 2;
    std::fputs(DescribeSubPages(doc).c_str(), stdout);
    return 0;
  }
  if (cmd == "roundtrip") return Roundtrip(doc, path);
  return Usage();
}
