/*
 * Handles a benchmark's command line ahead of the scratch folder's creation. StartBenchmark looks
 * for a help request first, so asking for help creates nothing on disk; FromArgs then strips the
 * output option and makes the folder.
 */
#include "scratch_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

bool CScratchFolder::FromArgs(int& argc, char** argv, const char* name, CScratchFolder& out, std::string* error) {
  std::string outDir;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--out-dir") == 0) {
      if (i + 1 >= argc) {
        if (error) *error = "--out-dir needs a folder";
        return false;
      }
      outDir = argv[++i];
    } else if (strncmp(arg, "--out-dir=", 10) == 0) {
      outDir = arg + 10;
    } else {
      // Compacts argv in place; kept never passes i, so no unread entry is overwritten. {bench,
      // --out-dir, d, 200} becomes {bench, 200} with argc 2. When the option is repeated, the last
      // one wins.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return out.Create(outDir, name, error);
}

bool StartBenchmark(int& argc, char** argv, const char* name, const char* arguments, CScratchFolder& scratch,
                    int& exitCode) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      printf("usage: %s %s%s[--out-dir DIR]\n", name, arguments, *arguments ? " " : "");
      exitCode = 0;
      return false;
    }
  }
  std::string error;
  if (!CScratchFolder::FromArgs(argc, argv, name, scratch, &error)) {
    fprintf(stderr, "%s: %s\n", name, error.c_str());
    exitCode = 1;
    return false;
  }
  return true;
}
