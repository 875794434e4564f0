// shmcli: the shared login block from a shell (run two at once to see them meet).
//   shmcli open SECONDS              keep the block open (so that other runs meet its data)
//   shmcli show                      open the block and print its fields
//   shmcli write FIELD VALUE         conference | userid | user | password | server | samelogin
//   shmcli hold SECONDS              open, take the block's lock and keep it for a while
//   shmcli printer show              the virtual-printer block's fields
//   shmcli printer print FOLDER BASE set what the terminal sets at a print (status 1), then keep
//                                    the block and print count and status as they change until
//                                    the status leaves 1 (print with `lp` meanwhile)
// The block stays open while shmcli runs; the last program to leave removes it. The password
// field is shown as set or empty, never in clear.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "program_usage.h"
#include "login_share_block.h"
#include "vprinter_share_block.h"

namespace {

int Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: shmcli open SECONDS | show | write FIELD VALUE | hold SECONDS\n"
               "       shmcli printer show | printer print FOLDER BASE\n");
  return 2;
}

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

void ShowPrinter(CShareMemory& memory) {
  CShareMemoryLock lock(memory);
  CVPrinterShareBlock b(memory.GetView());
  std::printf("file: %s (%s)\n", memory.GetPath().c_str(), memory.Existed() ? "existed" : "new");
  std::printf("tag: %s\nfolder: %s\nbase: %s\nextension: %s\ncount: %u\nstatus: %u\n", b.GetTag().c_str(),
              b.GetFolder().c_str(), b.GetBaseName().c_str(), b.GetExtension().c_str(), b.GetPageCount(),
              b.GetStatus());
}

// Sets up a print as the terminal does and follows it until the status leaves 1 (or SIGINT or
// SIGTERM). Exit 0 when the pages were all written (status 3), 1 otherwise.
int PrinterPrint(const std::string& folderArg, const std::string& base) {
  std::error_code ec;
  std::filesystem::create_directories(folderArg, ec);
  std::error_code statError;
  if (!std::filesystem::is_directory(folderArg, statError)) {
    std::fprintf(stderr, "shmcli: cannot create the folder %s: %s\n", folderArg.c_str(), ec.message().c_str());
    return 1;
  }
  std::string folder = std::filesystem::absolute(folderArg, ec).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  CShareMemory memory;
  if (!memory.Open(kVPrinterShareName, kVPrinterShareBlockSize)) {
    std::fprintf(stderr, "shmcli: %s\n", memory.GetError().c_str());
    return 1;
  }
  {
    CShareMemoryLock lock(memory);
    CVPrinterShareBlock b(memory.GetView());
    b.Zero();
    if (!b.SetTag(kVPrinterTag) || !b.SetFolder(folder) || !b.SetBaseName(base) ||
        !b.SetExtension(kVPrinterPageExtension)) {
      b.Zero();
      std::fprintf(stderr, "shmcli: the folder or base name does not fit the block\n");
      return 1;
    }
    b.SetPageCount(0);
    b.SetStatus(VPRINTER_PRINTING);
  }
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  std::printf("printing into %s/%s<n>.%s; block %s\n", folder.c_str(), base.c_str(), kVPrinterPageExtension,
              memory.GetPath().c_str());
  std::fflush(stdout);
  DWORD lastCount = ~0u, lastStatus = ~0u;
  while (!g_stop) {
    DWORD count, status;
    {
      CShareMemoryLock lock(memory);
      CVPrinterShareBlock b(memory.GetView());
      count = b.GetPageCount();
      status = b.GetStatus();
    }
    if (count != lastCount || status != lastStatus) {
      std::printf("count %u status %u\n", count, status);
      std::fflush(stdout);
      lastCount = count;
      lastStatus = status;
    }
    if (status != VPRINTER_PRINTING) return status == VPRINTER_DONE ? 0 : 1;
    usleep(100 * 1000);
  }
  return 1;
}

void Show(CShareMemory& memory) {
  CShareMemoryLock lock(memory);
  CLoginShareBlock b(memory.GetView());
  std::printf("file: %s (%s)\n", memory.GetPath().c_str(), memory.Existed() ? "existed" : "new");
  std::printf("conference: %u\nuser id: %u\nuser: %s\npassword: %s\nserver: %s\n", b.GetConference(), b.GetUserId(),
              b.GetUserName().c_str(), b.GetPassword().empty() ? "(empty)" : "(set)", b.GetServerAddress().c_str());
  std::printf("presence pid: %u\nterminal pid: %u\nsame login: %u\n", b.GetPresencePid(), b.GetTerminalPid(),
              b.GetSameLogin());
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--help"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "printer") {
    if (argc == 3 && std::strcmp(argv[2], "show") == 0) {
      CShareMemory memory;
      if (!memory.OpenExisting(kVPrinterShareName, kVPrinterShareBlockSize)) {
        std::fprintf(stderr, "shmcli: %s\n", memory.GetError().c_str());
        return 1;
      }
      ShowPrinter(memory);
      return 0;
    }
    if (argc == 5 && std::strcmp(argv[2], "print") == 0) return PrinterPrint(argv[3], argv[4]);
    return Usage();
  }
  CShareMemory memory;
  if (!memory.Open(kLoginShareName, kLoginShareBlockSize)) {
    std::fprintf(stderr, "shmcli: %s\n", memory.GetError().c_str());
    return 1;
  }
  if (command == "show") {
    Show(memory);
    return 0;
  }
  if (command == "write" && argc == 4) {
    const std::string field = argv[2], value = argv[3];
    CShareMemoryLock lock(memory);
    CLoginShareBlock b(memory.GetView());
    bool ok = true;
    if (field == "conference") b.SetConference(static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)));
    else if (field == "userid") b.SetUserId(static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)));
    else if (field == "user") ok = b.SetUserName(value);
    else if (field == "password") ok = b.SetPassword(value);
    else if (field == "server") ok = b.SetServerAddress(value);
    else if (field == "samelogin") b.SetSameLogin(static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)));
    else return Usage();
    if (!ok) {
      std::fprintf(stderr, "shmcli: the value does not fit the field\n");
      return 1;
    }
    b.SetTerminalPid(static_cast<DWORD>(getpid()));
    return 0;
  }
  if (command == "open" && argc == 3) {
    std::printf("block open (%s) for %s s\n", memory.Existed() ? "existed" : "new", argv[2]);
    std::fflush(stdout);
    sleep(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (command == "hold" && argc == 3) {
    CShareMemoryLock lock(memory);
    std::printf("holding the lock for %s s\n", argv[2]);
    std::fflush(stdout);
    sleep(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  return Usage();
}
