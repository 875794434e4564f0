// selfupdate SERVER ARCHIVE: replaces the terminal's files in this program's folder with the
// signed upgrade archive "http://SERVER/Upgrade/ARCHIVE". Wrong arguments: no window, what was
// wrong and the usage on standard error, exit 2.
#include <cstdio>
#include <cstring>

#include "paths.h"
#include "program_usage.h"
#include "upgrade_app.h"
#include "upgrade_args.h"

namespace {

constexpr const char* kUsage =
    "usage: selfupdate SERVER ARCHIVE\n"
    "Downloads http://SERVER/Upgrade/ARCHIVE and ARCHIVE.minisig, checks the signature against\n"
    "selfupdate.pub in the program's folder and puts the archive's files in place there.\n"
    "SERVER is host, host:port or [v6]:port; ARCHIVE a name ending \".zip\" (the program\n"
    "it updates, which is ended first, is the name without \".zip\").\n";

// Why ParseUpgradeArgs refused the arguments.
std::string WhatIsWrong(int argc, char** argv) {
  if (const std::string unknown = UnknownOption(argc, argv, {}); !unknown.empty()) return unknown;
  if (argc != 3) return "two arguments are needed, " + std::to_string(argc - 1) + " given";
  if (!IsValidUpgradeServer(argv[1])) return std::string("not a server address: ") + argv[1];
  if (!IsValidUpgradeArchive(argv[2])) return std::string("not an archive name ending \".zip\": ") + argv[2];
  return "wrong arguments";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return PrintUsage(kUsage);
  UpgradeArgs args;
  if (!ParseUpgradeArgs(argc, argv, args)) return UsageError(argv[0], WhatIsWrong(argc, argv), kUsage);
  std::string folder = GetAppDir();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  CUpgradeApp app(args, folder);
  return AfxWinMain(argc, argv);
}
