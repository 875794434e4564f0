/*
 * Carries one PDF through a job waiting in the shared block. The first locked section checks the
 * block and copies out the target names, then WritePdfPages runs without the lock and calls back
 * into `progress`, which takes it briefly to publish the count. `finish` records the end. Since
 * the lock is let go between these steps, each locked section after the first reads the status
 * again before it writes.
 */
#include "vprinter_driver.h"

#include <cstdarg>
#include <cstdio>

#include "log_writer.h"
#include "page_writer.h"
#include "share_memory.h"
#include "vprinter_share_block.h"

namespace {

// The notes of one driver run: to the options' sink when there is one, else to the log.
struct NoteTarget {
  CLogWriter* log;
  const std::function<void(const char*)>* sink;
};

void Note(const NoteTarget& to, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The sink wins over the log, and stderr is used only when neither is there. Text beyond 1023
// characters is cut off.
void Note(const NoteTarget& to, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (to.sink && *to.sink) (*to.sink)(text);
  else if (to.log) to.log->Log(0, "vprinter: %s", text);
  else std::fprintf(stderr, "vprinter: %s\n", text);
}

}  // namespace

VPrinterDriverResult RunVPrinterDriver(CShareMemory& memory, const std::string& pdfPath,
                                       const VPrinterDriverOptions& options, CLogWriter* logWriter) {
  const NoteTarget log{logWriter, &options.noteSink};
  CVPrinterShareBlock block(memory.GetView());
  PageTarget target;
  {
    CShareMemoryLock lock(memory, options.lockTimeoutMs);
    if (!lock.Held()) {
      Note(log, "the shared block stayed locked for %u ms", options.lockTimeoutMs);
      return VPrinterDriverResult::Failed;
    }
    // The tag comes before the status, because in a block of another kind the status field would
    // mean nothing.
    if (!block.HasTag()) {
      Note(log, "the shared block is not the virtual printer's; nothing done");
      return VPrinterDriverResult::NotActive;
    }
    if (block.GetStatus() != VPRINTER_PRINTING) {
      Note(log, "no print is waiting (status %u); nothing done", block.GetStatus());
      return VPrinterDriverResult::NotActive;
    }
    target.folder = block.GetFolder();
    target.base = block.GetBaseName();
    target.extension = block.GetExtension();
  }

  // Ends the job with `status` when it is still this job's (status 1).
  auto finish = [&](DWORD status) {
    CShareMemoryLock lock(memory, options.lockTimeoutMs);
    if (!lock.Held()) {
      Note(log, "the shared block stayed locked for %u ms; the job's end is not recorded", options.lockTimeoutMs);
      return false;
    }
    // Only a status of 1 is overwritten, so an end already recorded by the other side stays as it
    // is.
    if (block.GetStatus() != VPRINTER_PRINTING) return false;
    block.SetStatus(status);
    return true;
  };

  // `progress` returns false both for a lock timeout and for a changed status, and both arrive
  // below as Stopped. This flag tells them apart.
  bool lockLost = false;
  auto progress = [&](int pagesDone) {
    {
      CShareMemoryLock lock(memory, options.lockTimeoutMs);
      if (!lock.Held()) {
        lockLost = true;
        return false;
      }
      if (block.GetStatus() != VPRINTER_PRINTING) return false;
      // With pagesDone 0 the status is checked but the count stays; after the third page the count
      // becomes 3.
      if (pagesDone > 0) block.SetPageCount(static_cast<DWORD>(pagesDone));
    }
    if (pagesDone > 0 && options.afterPage) {
      // Whatever the hook did to the block counts before the next page.
      options.afterPage(pagesDone);
      CShareMemoryLock lock(memory, options.lockTimeoutMs);
      if (!lock.Held()) {
        lockLost = true;
        return false;
      }
      return block.GetStatus() == VPRINTER_PRINTING;
    }
    return true;
  };

  std::string error;
  switch (WritePdfPages(pdfPath, target, static_cast<int>(kVPrinterMaxPages), progress, &error)) {
    case PageWriteResult::Done:
      if (finish(VPRINTER_DONE)) return VPrinterDriverResult::Done;
      Note(log, "the job was ended by the terminal before it was complete");
      return VPrinterDriverResult::Stopped;
    case PageWriteResult::Stopped:
      if (lockLost) {
        Note(log, "the shared block stayed locked for %u ms; printing stops", options.lockTimeoutMs);
        // This tries the lock once more, so with the default 2000 ms the job can wait about 4
        // seconds in all before it gives up.
        finish(VPRINTER_FAILED);
        return VPrinterDriverResult::Failed;
      }
      Note(log, "the status left 1; printing stops");
      return VPrinterDriverResult::Stopped;
    case PageWriteResult::Failed:
      break;
  }
  Note(log, "printing failed: %s", error.c_str());
  // The result is ignored: the run has failed whether or not the block could take the status.
  finish(VPRINTER_FAILED);
  return VPrinterDriverResult::Failed;
}

VPrinterDriverResult RunVPrinterDriver(const std::string& pdfPath, const VPrinterDriverOptions& options,
                                       CLogWriter* logWriter) {
  const NoteTarget log{logWriter, &options.noteSink};
  CShareMemory memory;
  if (!memory.OpenExisting(kVPrinterShareName, kVPrinterShareBlockSize)) {
    Note(log, "cannot open the shared block: %s", memory.GetError().c_str());
    // No status is set here, as there is no block to write it to.
    return VPrinterDriverResult::Failed;
  }
  return RunVPrinterDriver(memory, pdfPath, options, logWriter);
}
