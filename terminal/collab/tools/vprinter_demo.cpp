// vprinter_demo [--direct] FILE: prints FILE into the virtual printer as the whiteboard does and
// shows the block's status, page count and page files as they change.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "program_usage.h"
#include "paths.h"
#include "virtual_printer.h"

namespace {

// Applies the chosen settings to the object from GetVirtualPrinter, starts one job through the
// VPrinter_ functions and polls it every 100 ms. The order matters: settings first, then
// VPrinter_Init with the page folder, then VPrinter_Print. Wrong arguments exit with 2, and a
// failed start or an unfinished job with 1.
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: vprinter_demo [--direct] [--timeout-s N] FILE\n"
               "Prints FILE (a PDF, or a document LibreOffice opens) into the virtual printer and shows\n"
               "status (1 printing, 3 done, 4 failed), page count and page files as they change.\n"
               "Pages land under the application folder's \"Temp\" (CONFDESK_HOME overrides it).\n"
               "  --direct     run vpagewriter on the PDF instead of the CUPS queue \"%s\"\n"
               "  --timeout-s  give up waiting after N seconds (default 600)\n",
               kVPrinterQueueName);
}

}  // namespace

int main(int argc, char** argv) {
  VPrinterSettings settings;
  std::string file;
  int timeoutS = 600;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    // An option lacking its value falls through to the error branch, because its leading dash bars
    // it from being the file. A lone "-" does count as a file name; a second file name is an
    // error.
    if (arg == "--direct" || arg == "--direct-print") settings.direct = true;
    else if (arg == "--timeout-s" && i + 1 < argc) timeoutS = std::atoi(argv[++i]);
    else if (file.empty() && !(arg.size() > 1 && arg[0] == '-')) file = arg;
    else {
      ReportWrongArgument(argv[0], argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  if (file.empty()) {
    Usage(stderr);
    return 2;
  }
  settings.jobTimeoutMs = static_cast<uint32_t>(timeoutS) * 1000u;
  CVirtualPrinter& printer = GetVirtualPrinter();
  printer.SetSettings(settings);
  const std::string folder = GetAppDataDir() + "Temp";
  if (!VPrinter_Init(kVPrinterAccessString, folder.c_str())) {
    std::fprintf(stderr, "虚拟打印驱动初始化失败\n");
    return 1;
  }
  if (!VPrinter_Print(nullptr, file.c_str())) {
    std::fprintf(stderr, "cannot print %s\n", file.c_str());
    return 1;
  }
  DWORD lastStatus = ~0u;
  int lastCount = -1;
  // Five seconds more than the job's own limit, 605 for the default 600, so that limit can end the
  // job first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS + 5);
  for (;;) {
    const DWORD status = VPrinter_IsBusy();
    const int count = VPrinter_GetPageCount();
    if (status != lastStatus || count != lastCount) {
      std::printf("status %u, pages %d\n", status, count);
      std::fflush(stdout);
      lastStatus = status;
      lastCount = count;
    }
    // Tested after the printout, so the final status is shown and stays in lastStatus for the exit
    // code.
    if (status != VPRINTER_PRINTING || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<std::string> names(kVPrinterMaxPages);
  const int n = VPrinter_GetPageFiles(names.data(), static_cast<int>(names.size()));
  for (int i = 0; i < n; ++i) std::printf("%s\n", names[i].c_str());
  printer.StopJob();
  // A job still printing at the deadline also yields 1.
  return lastStatus == VPRINTER_DONE ? 0 : 1;
}
