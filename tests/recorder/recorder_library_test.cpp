// The two recorder libraries: the same exports, their own logs, crash reports only from tapedeck.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "paths.h"
#include "smr_reader.h"
#include "smr_test_util.h"

namespace {

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(RecorderLibraries, ExportTheSameSymbols) {
  const std::string filter = " | awk '$2 == \"T\" {print $3}' | sort";
  const std::string tapedeck = Output("nm -D --defined-only " TAPEDECK_LIB + filter);
  const std::string old = Output("nm -D --defined-only " OLDTAPEDECK_LIB + filter);
  EXPECT_EQ(tapedeck, old);
  for (const char* name : {"MTR_StartRecord", "MTR_WriteCommadnData", "MTR_GetErrorMsg", "MTR_ResetError"})
    EXPECT_NE(tapedeck.find(name), std::string::npos) << name;
  EXPECT_EQ(tapedeck.find("CRecFileWriter"), std::string::npos) << "only the MTR_ family is exported";
}

// Loads a library in a child process with its own application folder, then crashes the child.
struct ChildRun {
  std::string logName;
  bool reported;
};
ChildRun LoadAndCrash(const char* lib, const CScratchFolder& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("CONFDESK_HOME", dir.Dir().c_str(), 1);
    if (!dlopen(lib, RTLD_NOW)) _exit(3);
    raise(SIGSEGV);
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildRun r;
  for (const auto& e : std::filesystem::directory_iterator(dir.Dir()))
    if (e.path().extension() == ".log") r.logName = e.path().filename();
  r.reported = std::filesystem::exists(dir.Path(GetProgramName() + ".RPT"));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's own handler comes after ours and ends the child with an exit code instead.
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3 &&
                                      WEXITSTATUS(status) != 4))
      << lib;
#else
  EXPECT_TRUE(WIFSIGNALED(status)) << lib;
#endif
  return r;
}

TEST(RecorderLibraries, OwnLogsAndCrashReportsOnlyFromTapedeck) {
  CScratchFolder a{"confdesk-test"}, b{"confdesk-test"};
  const ChildRun tapedeck = LoadAndCrash(TAPEDECK_LIB, a);
  const ChildRun old = LoadAndCrash(OLDTAPEDECK_LIB, b);
  EXPECT_EQ(tapedeck.logName, "tapedeck.log");
  EXPECT_EQ(old.logName, "oldtapedeck.log");
  EXPECT_TRUE(tapedeck.reported);
  EXPECT_FALSE(old.reported);
}

}  // namespace
