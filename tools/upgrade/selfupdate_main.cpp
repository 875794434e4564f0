// selfupdate SERVER ARCHIVE: replaces the terminal's files in this program's folder with the
// signed upgrade archive "http://SERVER/Upgrade/ARCHIVE". Wrong arguments: no window, what was
// wrong and the usage on standard error, exit 2.
// selfupdate --recover: only puts right what an interrupted upgrade left in this program's folder
// (the terminal runs it when it finds the journal at its start), without a window: exit 0 when the
// folder holds the old files or the new ones, 1 when it could not be put right.
#include <cstdio>
#include <cstring>

#include "paths.h"
#include "program_usage.h"
#include "upgrade_app.h"
#include "upgrade_args.h"
#include "upgrade_job.h"

namespace {

constexpr const char* kUsage =
    "usage: selfupdate SERVER ARCHIVE\n"
    "       selfupdate --recover\n"
    "Downloads http://SERVER/Upgrade/ARCHIVE.minisig, checks the signature against\n"
    "selfupdate.pub in the program's folder, then downloads ARCHIVE, checks it against the\n"
    "signature and puts the archive's files in place there.\n"
    "SERVER is host, host:port or [v6]:port; ARCHIVE a name ending \".zip\" (the program\n"
    "it updates, which is ended first, is the name without \".zip\").\n"
    "--recover only puts right what an interrupted upgrade left in the program's folder\n"
    "(no window; exit status 0 when it holds the old files or the new ones).\n";

// Why ParseUpgradeArgs refused the arguments.
std::string WhatIsWrong(int argc, char** argv) {
  if (const std::string unknown = UnknownOption(argc, argv, {"--recover"}); !unknown.empty()) return unknown;
  if (argc != 3) return "two arguments are needed, " + std::to_string(argc - 1) + " given";
  if (!IsValidUpgradeServer(argv[1])) return std::string("not a server address: ") + argv[1];
  if (!IsValidUpgradeArchive(argv[2])) return std::string("not an archive name ending \".zip\": ") + argv[2];
  return "wrong arguments";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return PrintUsage(kUsage);
  std::string folder = GetAppDir();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (argc == 2 && std::strcmp(argv[1], "--recover") == 0) {
    UpgradeOptions options;
    options.programFolder = folder;
    const UpgradeReport report = CUpgradeJob(options).Recover();
    if (report.outcome != UpgradeOutcome::Completed) {
      std::fprintf(stderr, "selfupdate: %s\n", report.message.c_str());
      return 1;
    }
    return 0;
  }
  UpgradeArgs args;
  if (!ParseUpgradeArgs(argc, argv, args)) return UsageError(argv[0], WhatIsWrong(argc, argv), kUsage);
  CUpgradeApp app(args, folder);
  return AfxWinMain(argc, argv);
}
