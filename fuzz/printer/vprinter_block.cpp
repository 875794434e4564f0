// Fuzz entry over the virtual printer's shared block as the terminal (or anything else of the
// user) left it, and the PDF the page writer is given: the block driver reads tag, status,
// folder, base name and extension, checks them and renders the pages. Input: the block's 2196
// bytes, then the PDF (a built-in one-page PDF when nothing follows). A folder field that begins
// with "@" names the entry's temporary folder, so seeds reach the writer.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "log_writer.h"
#include "share_memory.h"
#include "vprinter_driver.h"
#include "vprinter_share_block.h"

namespace {

// One 72 x 72 point page with a filled square; small, so that it renders fast.
std::string TinyPdf() {
  const std::string content = "0.2 0.4 0.8 rg 10 10 50 50 re f\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string Block(const char* folder, const char* base, const char* ext, DWORD status) {
  std::vector<BYTE> view(kVPrinterShareBlockSize);
  CVPrinterShareBlock block(view.data());
  block.SetTag(kVPrinterTag);
  block.SetFolder(folder);
  block.SetBaseName(base);
  block.SetExtension(ext);
  block.SetStatus(status);
  return FuzzBytes(view.data(), view.size());
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  return {Block("@", "report", "jpg", VPRINTER_PRINTING),
          Block("@", "\xe6\x8a\xa5\xe5\x91\x8a", "jpg", VPRINTER_PRINTING) + TinyPdf(),
          Block("@", "..", "jpg", VPRINTER_PRINTING), Block("relative", "a", "emf", VPRINTER_PRINTING),
          Block("@", "report", "jpg", VPRINTER_DONE)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool runtime = (setenv("XDG_RUNTIME_DIR", FuzzTempFolder().c_str(), 1), true);
  (void)runtime;
  static const std::string tiny = TinyPdf();
  static const std::string pdfPath = FuzzTempFolder() + "input.pdf";
  static const std::string pages = FuzzTempFolder() + "pages";
  static CShareMemory memory;
  if (!memory.IsOpened() && !memory.Open(kVPrinterShareName, kVPrinterShareBlockSize)) return 0;
  const size_t blockBytes = std::min<size_t>(size, kVPrinterShareBlockSize);
  std::memset(memory.GetView(), 0, kVPrinterShareBlockSize);
  if (blockBytes > 0) std::memcpy(memory.GetView(), data, blockBytes);
  CVPrinterShareBlock block(memory.GetView());
  if (block.GetFolder().rfind("@", 0) == 0) {
    ::mkdir(pages.c_str(), 0700);
    block.SetFolder(pages);
  }
  if (size > kVPrinterShareBlockSize) {
    FuzzWriteFile(pdfPath, data + kVPrinterShareBlockSize, size - kVPrinterShareBlockSize);
  } else {
    FuzzWriteFile(pdfPath, reinterpret_cast<const uint8_t*>(tiny.data()), tiny.size());
  }
  VPrinterDriverOptions options;
  options.lockTimeoutMs = 100;
  // A log writer with no output keeps the driver's refusals off standard error.
  static CLogWriter quiet(0, 0, nullptr, false);
  RunVPrinterDriver(memory, pdfPath, options, &quiet);
  return 0;
}
