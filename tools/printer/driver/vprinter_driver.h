// The virtual printer's block driver: writes the pages of one PDF where the terminal's shared
// block (CVPrinterShareBlock) says, and reports through the block. It acts only while the status
// is 1 (printing): it raises the count to n under the lock once page n is complete, sets 3 when
// every page is written and 4 on any failure, and stops as soon as the status leaves 1. A block
// without the printer tag is not touched. Every lock is taken with a bounded wait.
#pragma once
#include <functional>
#include <string>

#include "win32_types.h"

class CShareMemory;
class CLogWriter;

struct VPrinterDriverOptions {
  DWORD lockTimeoutMs = 2000;
  // Test hook: called outside the lock after the count rose to pagesDone.
  std::function<void(int pagesDone)> afterPage;
  // Where the driver's notes go instead of the log (a printer backend prefixes them for CUPS).
  std::function<void(const char* note)> noteSink;
};

enum class VPrinterDriverResult {
  Done,       // status 3
  Failed,     // status 4 (or the lock could not be had to say so)
  NotActive,  // not the printer's block, or its status was not 1 (nothing written)
  Stopped,    // the status left 1 during the job
};

// Drives an open block.
VPrinterDriverResult RunVPrinterDriver(CShareMemory& memory, const std::string& pdfPath,
                                       const VPrinterDriverOptions& options, CLogWriter* log);
// Opens the terminal's block (kVPrinterShareName; never creates it) and drives it.
VPrinterDriverResult RunVPrinterDriver(const std::string& pdfPath, const VPrinterDriverOptions& options,
                                       CLogWriter* log);
