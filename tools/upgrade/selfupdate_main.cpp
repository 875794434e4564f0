// selfupdate SERVER ARCHIVE: replaces the terminal's files in this program's folder with the
// signed upgrade archive "http://SERVER/Upgrade/ARCHIVE". Wrong arguments: no window, exit 2.
#include <cstdio>
#include <cstring>

#include "paths.h"
#include "upgrade_app.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    printf("usage: selfupdate SERVER ARCHIVE\n"
           "Downloads http://SERVER/Upgrade/ARCHIVE and ARCHIVE.minisig, checks the signature against\n"
           "selfupdate.pub in the program's folder and puts the archive's files in place there.\n"
           "SERVER is host, host:port or [v6]:port; ARCHIVE a name ending \".zip\" (the program\n"
           "it updates, which is ended first, is the name without \".zip\").\n");
    return 0;
  }
  UpgradeArgs args;
  if (!ParseUpgradeArgs(argc, argv, args)) return 2;
  std::string folder = GetAppDir();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  CUpgradeApp app(args, folder);
  return AfxWinMain(argc, argv);
}
