// crashdemo MODE [REPORT_PATH]: installs the crash reporter and crashes the way MODE says.
// Without REPORT_PATH the report goes to "crashdemo.RPT" in the application folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "program_usage.h"
#include "crash_reporter.h"
#include "worker_thread.h"

extern "C" int CrashDemo_FaultInLibrary(volatile int* where);

namespace {

volatile int g_zero = 0;
// Both the pointer and the int it points to are volatile, so the compiler has to load the pointer
// at run time and cannot act on knowing it is null.
volatile int* volatile g_null = nullptr;
volatile bool g_keepGoing = true;

// Without no_sanitize, a build with the undefined-behaviour sanitizer would step in before the
// plain fault happens.
__attribute__((noinline, no_sanitize("undefined"))) int NullDereference() { return *g_null; }

// Points the frame pointer at unmapped memory above the stack, then faults.
__attribute__((noinline)) void BadFramePointer() {
  // The last instruction reads absolute address 0, so the fault comes when rbp is already wrong.
  __asm__ volatile(
      "movq %%rsp, %%rbp\n\t"
      "addq $0x400000, %%rbp\n\t"
      "movl 0, %%eax\n\t" ::: "rax", "memory");
}

__attribute__((noinline, no_sanitize("undefined"))) int DivideByZero() { return 100 / g_zero; }

// Calls itself until the stack runs out. Each frame holds at least the 512 bytes of pad, so an 8
// MiB stack lasts for fewer than 16384 calls.
__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  // The flag is volatile and read on each call, so the compiler cannot treat the recursion as
  // endless.
  if (!g_keepGoing) return pad[0];
  // pad[0] is read after the inner call returns, so this frame has to stay and the call cannot
  // become a jump that reuses it.
  return Recurse(depth + 1) + pad[0];
}

class CFaultThread : public CWorkerThread {
 public:
  CFaultThread() : CWorkerThread("Crash Demo Thread") {}

 protected:
  DWORD Run() override { return static_cast<DWORD>(NullDereference()); }
};

class COverflowThread : public CWorkerThread {
 public:
  COverflowThread() : CWorkerThread("Crash Demo Overflow Thread") {}

 protected:
  DWORD Run() override { return static_cast<DWORD>(Recurse(0)); }
};

void Usage(FILE* out = stderr) {
  fprintf(out,
          "usage: crashdemo MODE [REPORT_PATH]\n"
          "modes: null badframe divzero abort illegal overflow library thread thread-overflow terminate twothreads\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--help"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (argc < 2) {
    Usage();
    return 2;
  }
  const char* mode = argv[1];
  CCrashReporter reporter(argc > 2 ? argv[2] : nullptr);
  fprintf(stderr, "crashdemo: report goes to %s\n", reporter.GetReportPath());

  if (!strcmp(mode, "null")) return NullDereference();
  if (!strcmp(mode, "badframe")) BadFramePointer();
  if (!strcmp(mode, "divzero")) return DivideByZero();
  if (!strcmp(mode, "abort")) abort();
  if (!strcmp(mode, "illegal")) __builtin_trap();
  if (!strcmp(mode, "overflow")) return Recurse(0);
  if (!strcmp(mode, "library")) return CrashDemo_FaultInLibrary(g_null);
  if (!strcmp(mode, "terminate")) std::terminate();
  if (!strcmp(mode, "thread") || !strcmp(mode, "thread-overflow")) {
    std::unique_ptr<CWorkerThread> thread;
    if (!strcmp(mode, "thread")) thread = std::make_unique<CFaultThread>();
    else thread = std::make_unique<COverflowThread>();
    thread->Start();
    // Join holds main here, and the reporter with it. Returning while the thread still ran would
    // destroy the reporter and put the previous signal actions back.
    thread->Join();
    return 0;
  }
  // Both threads do the same null read, so two faults can come close together, in either order.
  if (!strcmp(mode, "twothreads")) {
    CFaultThread a, b;
    a.Start();
    b.Start();
    a.Join();
    b.Join();
    return 0;
  }
  Usage();
  return 2;
}
