// Crash reports from real crashes: each case runs crashdemo as a child process and reads the
// report it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crash_reporter.h"
#include "paths.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

std::string DemoPath() {
  // The name is appended directly, so the folder must come with its closing slash.
  std::string dir;
  GetAppDir(dir);
  return dir + "crashdemo";
}

// How the child ended: status counts only when exited is true, and signal is nonzero only when a
// signal ended it. A child killed after the time limit keeps the defaults, so a test expecting a
// signal fails too.
struct ChildResult {
  bool exited = false;
  int signal = 0;
  int status = 0;
};

// Runs crashdemo; the wait is bounded so a hanging child fails the test instead of the run.
ChildResult RunDemo(const std::vector<std::string>& args, const char* home = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (home) setenv("CONFDESK_HOME", home, 1);
    // Under the sanitizers the reporter's own handlers must see the signals.
    setenv("ASAN_OPTIONS",
           "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:allow_user_segv_handler=1", 1);
    // execv wants writable char pointers; exe and copy own the text and must live until the call.
    std::vector<char*> argv;
    std::string exe = DemoPath();
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Keep core files out of the way of the run.
    struct rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails. The child then exits normally with 127, which leaves signal
    // at 0 and fails the caller's signal check.
    _exit(127);
  }
  ChildResult result;
  int status = 0;
  for (int i = 0; i < 3000; ++i) {  // up to 30 s
    // WNOHANG returns 0 while the child still runs, so the loop sleeps 10 ms and asks again.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exited = WIFEXITED(status);
      result.status = result.exited ? WEXITSTATUS(status) : 0;
      result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return result;
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  // Reaps the killed child so that it does not stay behind as a zombie.
  waitpid(pid, &status, 0);
  ADD_FAILURE() << "crashdemo did not end";
  return result;
}

// A missing file gives an empty string, so a test that finds no report fails on its searches.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moving on by one character would count overlapping matches, but the texts searched for here
  // cannot overlap themselves.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_scratch.Dir().empty());
    m_dir = m_scratch.Dir();
    // The same name the reporter chooses by itself, which the default report test depends on.
    m_report = m_dir + "/crashdemo.RPT";
  }
  CScratchFolder m_scratch{"crashrpt"};
  std::string m_dir;
  std::string m_report;
};

struct ModeCase {
  const char* mode;
  int signal;
  // Includes the line end, so the exception name must match to its last letter and not just begin
  // alike.
  const char* codeLine;
  bool faultInProgram;  // abort and terminate fault inside the C library
};

// The signal alone does not tell the modes apart: null and overflow both end with SIGSEGV and
// differ in the code, C0000005 against C00000FD. Abort and terminate share even the code and
// differ only in the name after it.
const ModeCase kModes[] = {
    {"null", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\r\n", true},
    {"divzero", SIGFPE, "Exception code: C0000094 INT_DIVIDE_BY_ZERO\r\n", true},
    {"abort", SIGABRT, "Exception code: E0000001 ABORT\r\n", false},
    {"illegal", SIGILL, "Exception code: C000001D ILLEGAL_INSTRUCTION\r\n", true},
    {"overflow", SIGSEGV, "Exception code: C00000FD STACK_OVERFLOW\r\n", true},
    {"thread", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\r\n", true},
    {"thread-overflow", SIGSEGV, "Exception code: C00000FD STACK_OVERFLOW\r\n", true},
    {"terminate", SIGABRT, "Exception code: E0000001 TERMINATE\r\n", false},
};

TEST_F(CrashReporterTest, EachModeWritesItsReportAndEndsWithItsSignal) {
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(c.mode);
    // Reports are appended, so one left by the previous mode would stand at the start of the file
    // and could satisfy the searches below.
    fs::remove(m_report);
    const ChildResult r = RunDemo({c.mode, m_report});
    EXPECT_EQ(r.signal, c.signal);
    const std::string report = ReadAll(m_report);
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // opening line.
    EXPECT_EQ(report.rfind("//=====================================================\r\n", 0), 0u);
    EXPECT_NE(report.find(c.codeLine), std::string::npos) << report;
    EXPECT_NE(report.find("\r\nRegisters:\r\nRAX:"), std::string::npos);
    EXPECT_NE(report.find("CS:RIP:"), std::string::npos);
    EXPECT_NE(report.find("Call stack:\r\n"), std::string::npos);
    // The fault address line names the module, and at least one stack line follows the header.
    const size_t faultLine = report.find("Fault address:  ");
    ASSERT_NE(faultLine, std::string::npos);
    const std::string fault = report.substr(faultLine, report.find("\r\n", faultLine) - faultLine);
    if (c.faultInProgram) EXPECT_NE(fault.find(DemoPath()), std::string::npos) << report;
    else EXPECT_NE(fault.find(" /"), std::string::npos) << report;
    const size_t header = report.find("Logical addr");
    ASSERT_NE(header, std::string::npos);
    // Adding 2 steps over the CR LF of the header line to the first character after it.
    const size_t firstFrame = report.find("\r\n", header) + 2;
    // With no frame, the closing empty line would follow at once and the next line end would be at
    // firstFrame itself, 0 characters on instead of more than 36.
    EXPECT_GT(report.find("\r\n", firstFrame), firstFrame + 36) << report;
    EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(stat(m_report.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(CrashReporterTest, FaultInALibraryNamesTheLibraryAndItsCodeSection) {
  const ChildResult r = RunDemo({"library", m_report});
  EXPECT_EQ(r.signal, SIGSEGV);
  const std::string report = ReadAll(m_report);
  const size_t line = report.find("Fault address:  ");
  ASSERT_NE(line, std::string::npos) << report;
  const std::string fault = report.substr(line, report.find("\r\n", line) - line);
  EXPECT_NE(fault.find("libcrashdemo_fault.so"), std::string::npos) << fault;
  // "Fault address:  <16 hex> SS:<16 hex> path": the section must be a real one (not 00).
  ASSERT_GT(fault.size(), 36u);
  // The label takes 16 characters, the address 16 and a space 1, so the section starts at 33. The
  // size check above keeps substr within the line.
  EXPECT_NE(fault.substr(33, 3), "00:") << fault;
}

TEST_F(CrashReporterTest, CorruptedFramePointerEndsTheStackAfterTheFirstLine) {
  const ChildResult r = RunDemo({"badframe", m_report});
  EXPECT_EQ(r.signal, SIGSEGV);
  const std::string report = ReadAll(m_report);
  // A second fault while following the bad frame pointer must not start another report.
  EXPECT_EQ(Count(report, "Exception code: "), 1u);
  const size_t header = report.find("Logical addr");
  ASSERT_NE(header, std::string::npos) << report;
  // Everything after the header line, so the line ends counted next belong to the stack alone.
  const std::string stack = report.substr(report.find("\r\n", header) + 2);
  EXPECT_EQ(Count(stack, "\r\n"), 2u) << stack;  // one frame line and the closing empty line
  EXPECT_EQ(stack.substr(stack.size() - 4), "\r\n\r\n");
}

TEST_F(CrashReporterTest, TwoCrashesAppendTwoReports) {
  RunDemo({"null", m_report});
  RunDemo({"divzero", m_report});
  const std::string report = ReadAll(m_report);
  EXPECT_EQ(Count(report, "Exception code: "), 2u);
  // Each report has two of these rule lines, so two reports make four.
  EXPECT_EQ(Count(report, "//=====================================================\r\n"), 4u);
  // The older report comes first: the second run adds to the end and does not overwrite.
  EXPECT_LT(report.find("ACCESS_VIOLATION"), report.find("INT_DIVIDE_BY_ZERO"));
}

TEST_F(CrashReporterTest, TwoThreadsCrashingGiveOneCompleteReport) {
  const ChildResult r = RunDemo({"twothreads", m_report});
  EXPECT_EQ(r.signal, SIGSEGV);
  const std::string report = ReadAll(m_report);
  // Whichever thread crashes second must neither write a report of its own nor end the process
  // before the first is finished, which the closing empty line shows.
  EXPECT_EQ(Count(report, "Exception code: "), 1u) << report;
  EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");
}

TEST_F(CrashReporterTest, UnwritableReportPathStillEndsWithTheSignal) {
  // The folder does not exist, so the report cannot be opened; the reporter must not create it and
  // must still let the signal end the process.
  const std::string path = m_dir + "/missing-folder/crashdemo.RPT";
  const ChildResult r = RunDemo({"null", path});
  EXPECT_EQ(r.signal, SIGSEGV);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(CrashReporterTest, DefaultReportIsNamedAfterTheProgramInTheApplicationFolder) {
  // No path is passed; CONFDESK_HOME makes the scratch folder the application folder, so the
  // report has to turn up at m_report.
  const ChildResult r = RunDemo({"abort"}, m_dir.c_str());
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_NE(ReadAll(m_report).find("E0000001 ABORT"), std::string::npos);
}

TEST(CrashReporterInProcess, DestructorRestoresPreviousHandlersAndNestedReportersChain) {
  struct sigaction before {};
  // With a null new action, sigaction only reads the current one. Handlers belong to the whole
  // process, so this test must leave them as it found them.
  sigaction(SIGSEGV, nullptr, &before);
  const std::terminate_handler terminateBefore = std::get_terminate();
  {
    // Nothing crashes in this test, so neither path is written.
    CCrashReporter outer("/tmp/never-written-outer.RPT");
    struct sigaction installed {};
    sigaction(SIGSEGV, nullptr, &installed);
    EXPECT_TRUE(installed.sa_flags & SA_SIGINFO);
    // After a stack overflow the thread's own stack has no room for a handler, so it must run on
    // the alternate one.
    EXPECT_TRUE(installed.sa_flags & SA_ONSTACK);
    {
      CCrashReporter inner("/tmp/never-written-inner.RPT");
    }
    struct sigaction afterInner {};
    sigaction(SIGSEGV, nullptr, &afterInner);
    EXPECT_EQ(afterInner.sa_sigaction, installed.sa_sigaction);  // the outer reporter is still active
  }
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  // Linux keeps sa_handler and sa_sigaction in the same storage, so this compares the handler
  // whichever form was installed.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(std::get_terminate(), terminateBefore);
}

TEST(CrashReporterInProcess, ExceptionCodesOfSignals) {
  // SIGFPE covers several faults, and the signal's si_code picks among them: integer overflow
  // gives C0000095, floating-point division by zero C000008E.
  EXPECT_EQ(CCrashReporter::ExceptionCode(SIGFPE, FPE_INTOVF, false), 0xC0000095u);
  EXPECT_EQ(CCrashReporter::ExceptionCode(SIGFPE, FPE_FLTDIV, false), 0xC000008Eu);
  EXPECT_STREQ(CCrashReporter::ExceptionName(CCrashReporter::ExceptionCode(SIGBUS, 0, false)), "DATATYPE_MISALIGNMENT");
  EXPECT_STREQ(CCrashReporter::ExceptionName(CCrashReporter::ExceptionCode(SIGTRAP, 0, false)), "BREAKPOINT");
  // A code without a name gives an empty string and not a null pointer, which EXPECT_STREQ would
  // treat as different.
  EXPECT_STREQ(CCrashReporter::ExceptionName(0xE06D7363u), "");
}

}  // namespace
