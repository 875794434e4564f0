// Command-line helpers shared by the tools, fakes and benchmarks: "--name value" options and
// "--name" flags, looked up anywhere in argv.
#pragma once

#include <cstring>

// Value of "--name value" in argv, or null.
inline const char* FindOption(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return nullptr;
}

// Value of "--name value" in argv, or the fallback.
inline const char* OptionOr(int argc, char** argv, const char* name, const char* fallback) {
  const char* value = FindOption(argc, argv, name);
  return value ? value : fallback;
}

inline bool HasFlag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

