// vprinter: the virtual printer's CUPS backend (see vprinter_backend.h). Installed root-owned with
// mode 0700 as <ServerBin>/backend/vprinter, so that cupsd runs it as root; queues use the device
// URI "vprinter:/".
#include <cstdio>
#include <cstring>

#include "vprinter_backend.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: vprinter [job-id user title copies options [file]]\n"
        "The virtual printer's CUPS backend. Without arguments it prints its device line for\n"
        "cupsd's discovery. Run by cupsd (as root, for a job created through the local socket on\n"
        "a queue with printer-op-policy authenticated) it becomes the job's user (AUTH_UID) and\n"
        "writes the PDF's pages where that user's virtual-printer block says, while its status\n"
        "is 1; the status ends at 3, or 4 on failure. A job over CONFDESK_VPRINTER_MAX_JOB_MIB\n"
        "(default 256) MiB fails.\n");
    return 0;
  }
  std::string note;
  const BackendOptions options = BackendOptionsFromEnvironment(&note);
  if (!note.empty()) std::fprintf(stderr, "WARNING: %s\n", note.c_str());
  return RunVPrinterBackend(argc, argv, options);
}
