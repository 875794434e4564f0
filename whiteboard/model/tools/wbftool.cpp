// wbftool: look into whiteboard (.wbf) files.
//   wbftool info FILE        sub-pages, page size, objects and background sizes
//   wbftool verify FILE      strict check; prints the error and its offset and exits 2 on a fault
//   wbftool dump FILE        every object of every sub-page
//   wbftool roundtrip FILE   loads and saves again; says whether the bytes are the same
//   wbftool sample FILE      writes a small sample document with two sub-pages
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

#include "draw_obj_kinds.h"
#include "paths.h"
#include "wb_document.h"
#include "wb_dump.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: wbftool info|verify|dump|roundtrip|sample FILE\n");
  return 1;
}

// A temporary folder for unpacked backgrounds, removed with its contents at the end.
class CScratchFolder {
 public:
  CScratchFolder() {
    char pattern[] = "/tmp/wbftool.XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_path = std::string(pattern) + "/";
  }
  ~CScratchFolder() {
    if (m_path.empty()) return;
    DeleteFolderContents(m_path.c_str());
    rmdir(m_path.c_str());
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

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

int Sample(const char* path) {
  CWBDocument doc;
  doc.CreateEmptyPages(2, 0);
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
  if (argc != 3) return Usage();
  const std::string cmd = argv[1];
  const char* path = argv[2];
  if (cmd == "sample") return Sample(path);
  CScratchFolder scratch;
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
