// wbrec: whiteboard page records by hand.
//   wbrec share FILE.wbf > recs.bin     a new-page record for the document and its objects as
//                                       add-objects operations wrapped in page records
//   wbrec apply [recs.bin] --dump       applies records (a file, or standard input) to a page set
//                                       and prints the pages and their objects
// `wbrec share doc.wbf | wbrec apply --dump` lists, per sub-page, the same objects as
// `wbftool dump doc.wbf`.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "program_usage.h"
#include "draw_obj.h"
#include "paths.h"
#include "wb_dump.h"
#include "wb_page_set.h"
#include "wb_records.h"

namespace {

int Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: wbrec share FILE.wbf > recs.bin | wbrec apply [recs.bin] --dump\n");
  return 1;
}

// mkdtemp replaces the X characters in the local array, so the result is built from the array
// after the call. An empty result means that no folder was made, and RemoveFolder then does
// nothing.
std::string TempFolder() {
  char pattern[] = "/tmp/wbrec.XXXXXX";
  return mkdtemp(pattern) ? std::string(pattern) + "/" : std::string();
}

void RemoveFolder(const std::string& folder) {
  if (folder.empty()) return;
  DeleteFolderContents(folder.c_str());
  rmdir(folder.c_str());
}

// Errors go to stderr because stdout carries the binary records. Both failures set `rc` and still
// run through the cleanup at the end.
int Share(const char* path) {
  const std::string temp = TempFolder();
  CWBDocument doc;
  doc.SetTempFolder(temp);
  const bool loaded = doc.Load(path);
  int rc = 0;
  if (!loaded) {
    std::fprintf(stderr, "wbrec: %s: %s at offset %llu\n", path, WbfErrorName(doc.GetLoadStatus().error),
                 static_cast<unsigned long long>(doc.GetLoadStatus().offset));
    rc = 2;
  } else {
    WBNewPageInfo info;
    // Every operation record below repeats this id, which ties the objects to the page announced
    // first.
    info.pageId = NewDrawObjId();
    doc.GetPageSize(&info.size);
    info.subPageCount = doc.GetSubPageCount();
    info.pictureCount = doc.GetBackgroundCount();
    std::string name;
    SplitPath(name, path, SPLIT_NAME);
    info.title = name;
    const std::string newPage = BuildNewPageRecord(info);
    // Nothing has been written to stdout yet, so a failure here leaves the output empty.
    if (newPage.empty()) {
      rc = 2;
    } else {
      std::fwrite(newPage.data(), 1, newPage.size(), stdout);
      SplitPageObjects(doc, [&](const std::string& op) {
        const std::string rec = BuildViewOpRecord(info.pageId, op);
        std::fwrite(rec.data(), 1, rec.size(), stdout);
      });
    }
  }
  // The document drops its pages before the folder holding their unpacked backgrounds is deleted;
  // its destructor would run only afterwards.
  doc.RemoveAll();
  RemoveFolder(temp);
  return rc;
}

// A null `path` means standard input. Without `dump` the records are still applied, and only the
// exit code tells the outcome.
int Apply(const char* path, bool dump) {
  std::string bytes;
  if (path != nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "wbrec: cannot open %s\n", path);
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  const std::string temp = TempFolder();
  // Declared outside the block because the exit code needs it after the page set is gone.
  size_t used = 0;
  {
    // The inner block ends the page set's life before RemoveFolder deletes the folder it unpacks
    // to.
    CWBPageSet pages(WBPagePolicy::Terminal);
    pages.SetTempFolder(temp);
    used = pages.OnReceiveRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Pages built from the accepted part are still dumped. With 80 of 100 bytes used, the message
    // says so and the exit code is 2.
    if (used < bytes.size()) std::fprintf(stderr, "wbrec: %zu of %zu bytes used\n", used, bytes.size());
    if (dump) {
      for (const auto& page : pages.GetPages()) {
        std::printf("page 0x%08x \"%s\" %dx%d, %d sub-pages%s\n", page->id, page->title.c_str(), page->size.cx,
                    page->size.cy, page->doc->GetSubPageCount(), page.get() == pages.GetActivePage() ? " (shown)" : "");
        std::fputs(DescribeSubPages(*page->doc).c_str(), stdout);
      }
    }
  }
  RemoveFolder(temp);
  return used == bytes.size() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--dump", "--help"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (argc == 3 && std::strcmp(argv[1], "share") == 0) return Share(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "apply") == 0) {
    // Stays null for `wbrec apply --dump`, which selects standard input. Options and file may come
    // in either order, and of several file names the last one counts.
    const char* file = nullptr;
    bool dump = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--dump") == 0) dump = true;
      else file = argv[i];
    }
    return Apply(file, dump);
  }
  return Usage();
}
