// docpress .EXT SOURCE PAGE BLOCK: see docpress.h.
#include <cstdio>
#include <cstring>

#include "docpress.h"

// Help is answered only when it is the single argument. Everything else goes unchanged to
// RunDocPress, whose result becomes the exit code; the converter, timeout and page limit always
// keep their defaults here.
int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: docpress .EXT SOURCE PAGE BLOCK\n"
        "Converts SOURCE (of type .EXT) into the web page PAGE with its parts in \"<PAGE less its\n"
        "extension>.files\", then writes 1 into the terminal's 4-byte result block BLOCK.\n"
        "Office documents become page<n>.jpg (LibreOffice), .txt text, pictures and media files\n"
        "are shown or linked. Exit 0 converted, 1 failed, 2 usage, 3 no block.\n");
    return 0;
  }
  return RunDocPress(argc, argv, DocPressOptions{});
}
