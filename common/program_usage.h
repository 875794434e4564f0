// Usage and wrong arguments, the same way in every program: "--help" (or "-h") prints the usage on
// standard output with exit status 0; a wrong argument prints what was wrong and the usage on
// standard error with exit status 2.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "command_line.h"

inline bool WantsHelp(int argc, char** argv) { return HasFlag(argc, argv, "--help") || HasFlag(argc, argv, "-h"); }

// Prints the usage on standard output; returns 0, the exit status after --help.
inline int PrintUsage(const char* usage) {
  std::fputs(usage, stdout);
  return 0;
}

// "<program>: <what>" and the usage on standard error; returns 2, the exit status.
inline int UsageError(const char* program, const std::string& what, const char* usage) {
  const char* slash = program ? std::strrchr(program, '/') : nullptr;
  std::fprintf(stderr, "%s: %s\n%s", slash ? slash + 1 : (program ? program : ""), what.c_str(), usage);
  return 2;
}

// What is wrong with argv when it may hold only the given options (each followed by a value),
// flags and at most `positionals` other arguments: "unknown option --x", "--port needs a value",
// "unexpected argument x"; empty when nothing is wrong.
inline std::string WrongArgument(int argc, char** argv, std::initializer_list<const char*> options,
                                 std::initializer_list<const char*> flags = {}, int positionals = 0) {
  auto among = [](const char* arg, std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (std::strcmp(arg, n) == 0) return true;
    return false;
  };
  int seen = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (among(arg, options)) {
      if (i + 1 >= argc) return std::string(arg) + " needs a value";
      ++i;
    } else if (among(arg, flags)) {
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return std::string("unknown option ") + arg;
    } else if (++seen > positionals) {
      return std::string("unexpected argument ") + arg;
    }
  }
  return {};
}

// "<program>: unknown argument or missing value: <arg>" on standard error, for a parser's last
// branch; the caller then prints its usage and returns 2.
inline void ReportWrongArgument(const char* program, const char* arg) {
  const char* slash = program ? std::strrchr(program, '/') : nullptr;
  std::fprintf(stderr, "%s: unknown argument or missing value: %s\n", slash ? slash + 1 : (program ? program : ""),
               arg ? arg : "");
}

// "<program>: <problem>" on standard error.
inline void ReportProblem(const char* program, const std::string& problem) {
  const char* slash = program ? std::strrchr(program, '/') : nullptr;
  std::fprintf(stderr, "%s: %s\n", slash ? slash + 1 : (program ? program : ""), problem.c_str());
}

// "unknown option --x" for the first argument that starts with "--" and is none of `known`;
// empty when there is none. For parsers that check the rest themselves.
inline std::string UnknownOption(int argc, char** argv, std::initializer_list<const char*> known) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--", 2) != 0) continue;
    bool found = false;
    for (const char* k : known) found = found || std::strcmp(argv[i], k) == 0;
    if (!found) return std::string("unknown option ") + argv[i];
  }
  return {};
}
