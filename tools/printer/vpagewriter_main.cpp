// vpagewriter PDF: writes the pages of PDF where the terminal's virtual-printer block says and
// reports through it (see vprinter_driver.h). Exit code 0 when the job reached 3, 1 when it
// failed, 2 when there was no print to do or the arguments were wrong, 3 when the terminal ended
// the job first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log_writer.h"
#include "program_usage.h"
#include "vprinter_driver.h"

namespace {

const char kUsage[] =
    "usage: vpagewriter [--lock-timeout-ms N] PDF\n"
    "Writes each page of PDF as \"<folder>/<base><n>.jpg\" for the print waiting in the\n"
    "virtual-printer block of this user (status 1), raising the page count as pages are\n"
    "complete; the status ends at 3, or 4 on failure.\n"
    "Exit: 0 done, 1 failed, 2 no print waiting or wrong arguments, 3 ended by the terminal.\n";

}  // namespace

int main(int argc, char** argv) {
  VPrinterDriverOptions options;
  std::string pdf;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return PrintUsage(kUsage);
    if (arg == "--lock-timeout-ms" && i + 1 < argc) {
      options.lockTimeoutMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--lock-timeout-ms") {
      return UsageError(argv[0], arg + " needs a value", kUsage);
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return UsageError(argv[0], "unknown option " + arg, kUsage);
    } else if (pdf.empty()) {
      pdf = arg;
    } else {
      return UsageError(argv[0], "unexpected argument " + arg, kUsage);
    }
  }
  if (pdf.empty()) return UsageError(argv[0], "a PDF is needed", kUsage);
  CLogWriter log(LOG_TO_DEBUGGER, 0, nullptr, false);
  switch (RunVPrinterDriver(pdf, options, &log)) {
    case VPrinterDriverResult::Done: return 0;
    case VPrinterDriverResult::Failed: return 1;
    case VPrinterDriverResult::NotActive: return 2;
    case VPrinterDriverResult::Stopped: return 3;
  }
  return 1;
}
