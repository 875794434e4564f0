#include "crash_reporter.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "paths.h"

const int CCrashReporter::kSignals[kSignalCount] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

namespace {

constexpr unsigned kCodeAbort = 0xE0000001u;
constexpr int kMaxFrames = 64;
constexpr size_t kAltStackSize = 64 * 1024;

// State the handler reads; prepared outside it.
std::mutex g_installLock;
std::atomic<CCrashReporter*> g_active{nullptr};
std::atomic<long> g_tzOffsetSeconds{0};
std::atomic<uintptr_t> g_stackLimit{8u << 20};
int g_probe[2] = {-1, -1};  // pipe used to read memory that may not be mapped
std::atomic<pid_t> g_reportOwner{0};

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// ---- formatting without the C library's formatted output ----

struct LineBuffer {
  char text[1024];
  size_t length = 0;

  void Char(char c) {
    if (length < sizeof(text)) text[length++] = c;
  }
  void Str(const char* s) {
    while (s && *s) Char(*s++);
  }
  void Bytes(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Char(s[i]);
  }
  void Hex(uint64_t value, int width) {
    char digits[16];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value & 0xF];
      value >>= 4;
    } while (value != 0 && n < 16);
    for (int i = n; i < width; ++i) Char('0');
    while (n > 0) Char(digits[--n]);
  }
  // Decimal, right-aligned in width with spaces, like "%2d".
  void Dec(long value, int width) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (negative) digits[n++] = '-';
    for (int i = n; i < width; ++i) Char(' ');
    while (n > 0) Char(digits[--n]);
  }
  void Flush(int fd) {
    size_t done = 0;
    while (done < length) {
      const ssize_t n = write(fd, text + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    length = 0;
  }
};

// Reads 8 bytes that may not be mapped: the kernel reports EFAULT instead of faulting.
bool SafeRead(uintptr_t address, uint64_t* out) {
  if (g_probe[0] < 0) return false;
  if (write(g_probe[1], reinterpret_cast<const void*>(address), sizeof(*out)) != static_cast<ssize_t>(sizeof(*out)))
    return false;
  return read(g_probe[0], out, sizeof(*out)) == static_cast<ssize_t>(sizeof(*out));
}

// ---- module and section of an address ----

// /proc/self/maps, read once per report.
char g_maps[256 * 1024];
size_t g_mapsLength = 0;

void LoadMaps() {
  g_mapsLength = 0;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (;;) {
    if (g_mapsLength >= sizeof(g_maps)) break;
    const ssize_t n = read(fd, g_maps + g_mapsLength, sizeof(g_maps) - g_mapsLength);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_mapsLength += static_cast<size_t>(n);
  }
  close(fd);
}

struct MapLine {
  uintptr_t start = 0, end = 0, offset = 0;
  const char* path = nullptr;
  size_t pathLength = 0;
};

uintptr_t ParseHex(const char*& p, const char* end) {
  uintptr_t v = 0;
  while (p < end) {
    const char c = *p;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = (v << 4) | static_cast<uintptr_t>(d);
    ++p;
  }
  return v;
}

void SkipField(const char*& p, const char* end) {
  while (p < end && *p != ' ') ++p;
  while (p < end && *p == ' ') ++p;
}

// Walks the lines of the maps text; the callback returns false to stop.
template <typename F>
void ForEachMap(F&& f) {
  const char* p = g_maps;
  const char* const end = g_maps + g_mapsLength;
  while (p < end) {
    const char* eol = p;
    while (eol < end && *eol != '\n') ++eol;
    MapLine line;
    const char* q = p;
    line.start = ParseHex(q, eol);
    if (q < eol && *q == '-') ++q;
    line.end = ParseHex(q, eol);
    while (q < eol && *q == ' ') ++q;
    SkipField(q, eol);  // permissions
    line.offset = ParseHex(q, eol);
    while (q < eol && *q == ' ') ++q;
    SkipField(q, eol);  // device
    SkipField(q, eol);  // inode
    line.path = q;
    line.pathLength = static_cast<size_t>(eol - q);
    if (!f(line)) return;
    p = eol + 1;
  }
}

struct ModuleInfo {
  const char* path = nullptr;
  size_t pathLength = 0;
  uintptr_t base = 0;  // start of the module's mapping at file offset 0
};

bool FindModule(uintptr_t address, ModuleInfo* module) {
  MapLine hit;
  ForEachMap([&](const MapLine& line) {
    if (address >= line.start && address < line.end) {
      hit = line;
      return false;
    }
    return true;
  });
  if (!hit.path || hit.pathLength == 0 || hit.path[0] != '/') return false;
  // The image's base is the first mapping of the run of consecutive mappings of this file that
  // holds the address. Linkers that pack small segments into one file page (mold) map several
  // segments at file offset 0, so "the nearest mapping at offset 0" would name a later segment.
  bool found = false;
  bool inRun = false;
  uintptr_t runBase = 0;
  bool runStartsAtZero = false;
  ForEachMap([&](const MapLine& line) {
    const bool same = line.pathLength == hit.pathLength && memcmp(line.path, hit.path, hit.pathLength) == 0;
    if (!same) {
      inRun = false;
      return line.start <= address;
    }
    if (!inRun) {
      inRun = true;
      runBase = line.start;
      runStartsAtZero = line.offset == 0;
    }
    if (address >= line.start && address < line.end) {
      found = runStartsAtZero;
      module->base = runBase;
      return false;
    }
    return true;
  });
  if (!found) return false;
  module->path = hit.path;
  module->pathLength = hit.pathLength;
  return true;
}

char g_elfPath[4096];
Elf64_Phdr g_phdrs[64];
Elf64_Shdr g_shdrs[128];

// ELF section (its index, counted from 1 as section 0 is the null section) holding the address.
bool FindSection(const ModuleInfo& module, uintptr_t address, unsigned* section, uint64_t* offset) {
  if (module.pathLength >= sizeof(g_elfPath)) return false;
  memcpy(g_elfPath, module.path, module.pathLength);
  g_elfPath[module.pathLength] = '\0';
  const int fd = open(g_elfPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  Elf64_Ehdr eh;
  if (pread(fd, &eh, sizeof(eh), 0) == static_cast<ssize_t>(sizeof(eh)) && memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_phentsize == sizeof(Elf64_Phdr) &&
      eh.e_shentsize == sizeof(Elf64_Shdr)) {
    // Load bias: where the first loadable segment sits compared with its link-time address.
    uintptr_t firstVaddr = 0;
    bool haveLoad = false;
    const unsigned phnum = eh.e_phnum < 64 ? eh.e_phnum : 64;
    const ssize_t phBytes = static_cast<ssize_t>(phnum * sizeof(Elf64_Phdr));
    if (pread(fd, g_phdrs, static_cast<size_t>(phBytes), static_cast<off_t>(eh.e_phoff)) == phBytes) {
      for (unsigned i = 0; i < phnum; ++i) {
        if (g_phdrs[i].p_type == PT_LOAD) {
          firstVaddr = (g_phdrs[i].p_vaddr - g_phdrs[i].p_offset) & ~static_cast<uintptr_t>(0xFFF);
          haveLoad = true;
          break;
        }
      }
    }
    if (haveLoad) {
      const uintptr_t rva = address - (module.base - firstVaddr);
      for (unsigned first = 1; first < eh.e_shnum && !ok; first += 128) {
        const unsigned count = (eh.e_shnum - first) < 128 ? (eh.e_shnum - first) : 128;
        const ssize_t bytes = static_cast<ssize_t>(count * sizeof(Elf64_Shdr));
        if (pread(fd, g_shdrs, static_cast<size_t>(bytes),
                  static_cast<off_t>(eh.e_shoff + uint64_t{first} * sizeof(Elf64_Shdr))) != bytes)
          break;
        for (unsigned i = 0; i < count; ++i) {
          const Elf64_Shdr& sh = g_shdrs[i];
          if (!(sh.sh_flags & SHF_ALLOC) || sh.sh_addr == 0) continue;
          if (rva >= sh.sh_addr && rva <= sh.sh_addr + sh.sh_size) {
            *section = first + i;
            *offset = rva - sh.sh_addr;
            ok = true;
            break;
          }
        }
      }
    }
  }
  close(fd);
  return ok;
}

// "SS:OOOOOOOOOOOOOOOO path" part of a line: section, offset and module path of an address.
void AppendLogical(LineBuffer& line, uintptr_t address, int sectionWidth) {
  ModuleInfo module;
  unsigned section = 0;
  uint64_t offset = 0;
  const bool haveModule = FindModule(address, &module);
  if (haveModule && !FindSection(module, address, &section, &offset)) {
    section = 0;
    offset = 0;
  }
  line.Hex(section, sectionWidth);
  line.Char(':');
  line.Hex(offset, 16);
  line.Char(' ');
  if (haveModule) line.Bytes(module.path, module.pathLength);
}

// ---- time ----

// Civil date of a day count since 1970-01-01 (the days-from-civil inverse of H. Hinnant's
// public-domain date algorithms).
void CivilFromDays(long z, long* y, unsigned* m, unsigned* d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yy + (*m <= 2 ? 1 : 0);
}

// ---- the report ----

const char kSeparator[] = "//=====================================================\r\n";

struct Registers {
  uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, rip, flags;
  uint64_t r[8];  // r8..r15
  unsigned cs, ss, ds, es, fs, gs;
};

Registers RegistersOf(const ucontext_t* uc) {
  Registers r{};
  const greg_t* g = uc->uc_mcontext.gregs;
  r.rax = static_cast<uint64_t>(g[REG_RAX]);
  r.rbx = static_cast<uint64_t>(g[REG_RBX]);
  r.rcx = static_cast<uint64_t>(g[REG_RCX]);
  r.rdx = static_cast<uint64_t>(g[REG_RDX]);
  r.rsi = static_cast<uint64_t>(g[REG_RSI]);
  r.rdi = static_cast<uint64_t>(g[REG_RDI]);
  r.rbp = static_cast<uint64_t>(g[REG_RBP]);
  r.rsp = static_cast<uint64_t>(g[REG_RSP]);
  r.rip = static_cast<uint64_t>(g[REG_RIP]);
  r.flags = static_cast<uint64_t>(g[REG_EFL]);
  const int extra[8] = {REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
  for (int i = 0; i < 8; ++i) r.r[i] = static_cast<uint64_t>(g[extra[i]]);
  // cs, gs, fs and (kernels that save it) ss share one 64-bit slot.
  const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
  r.cs = segments & 0xFFFF;
  r.gs = (segments >> 16) & 0xFFFF;
  r.fs = (segments >> 32) & 0xFFFF;
  r.ss = (segments >> 48) & 0xFFFF;
  unsigned short seg = 0;
  if (r.ss == 0) {
    __asm__ volatile("mov %%ss, %0" : "=r"(seg));
    r.ss = seg;
  }
  __asm__ volatile("mov %%ds, %0" : "=r"(seg));
  r.ds = seg;
  __asm__ volatile("mov %%es, %0" : "=r"(seg));
  r.es = seg;
  return r;
}

void WriteReport(const char* path, unsigned code, const char* name, const Registers& regs) {
  if (!path || !path[0]) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_SYNC, 0600);
  if (fd < 0) return;
  LoadMaps();
  LineBuffer line;

  line.Str(kSeparator);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long local = static_cast<long>(now.tv_sec) + g_tzOffsetSeconds.load();
  long days = local / 86400;
  long secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  long year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  line.Dec(year, 4);
  line.Str("年");
  line.Dec(month, 2);
  line.Str("月");
  line.Dec(day, 2);
  line.Str("日 ");
  line.Dec(secs / 3600, 2);
  line.Char(':');
  line.Dec(secs / 60 % 60, 2);
  line.Char(':');
  line.Dec(secs % 60, 2);
  line.Str("\r\n");
  line.Flush(fd);
  line.Str(kSeparator);
  line.Flush(fd);

  line.Str("Exception code: ");
  line.Hex(code, 8);
  line.Char(' ');
  line.Str(name);
  line.Str("\r\n");
  line.Flush(fd);

  line.Str("Fault address:  ");
  line.Hex(regs.rip, 16);
  line.Char(' ');
  AppendLogical(line, regs.rip, 2);
  line.Str("\r\n");
  line.Flush(fd);

  line.Str("\r\nRegisters:\r\n");
  const struct {
    const char* name;
    uint64_t value;
  } general[] = {{"RAX", regs.rax}, {"RBX", regs.rbx}, {"RCX", regs.rcx}, {"RDX", regs.rdx},
                 {"RSI", regs.rsi}, {"RDI", regs.rdi}, {"R8", regs.r[0]}, {"R9", regs.r[1]},
                 {"R10", regs.r[2]}, {"R11", regs.r[3]}, {"R12", regs.r[4]}, {"R13", regs.r[5]},
                 {"R14", regs.r[6]}, {"R15", regs.r[7]}};
  for (const auto& reg : general) {
    line.Str(reg.name);
    line.Char(':');
    line.Hex(reg.value, 16);
    line.Str("\r\n");
  }
  line.Flush(fd);
  line.Str("CS:RIP:");
  line.Hex(regs.cs, 4);
  line.Char(':');
  line.Hex(regs.rip, 16);
  line.Str("\r\nSS:RSP:");
  line.Hex(regs.ss, 4);
  line.Char(':');
  line.Hex(regs.rsp, 16);
  line.Str("  RBP:");
  line.Hex(regs.rbp, 16);
  line.Str("\r\nDS:");
  line.Hex(regs.ds, 4);
  line.Str("  ES:");
  line.Hex(regs.es, 4);
  line.Str("  FS:");
  line.Hex(regs.fs, 4);
  line.Str("  GS:");
  line.Hex(regs.gs, 4);
  line.Str("\r\nFlags:");
  line.Hex(regs.flags, 8);
  line.Str("\r\n");
  line.Flush(fd);

  line.Str("\r\nCall stack:\r\n");
  line.Str("Address           Frame             Logical addr          Module\r\n");
  line.Flush(fd);

  // Frame-pointer chain, kept inside the stack above the faulting stack pointer; every word is
  // read through the probe so a corrupted chain ends the walk instead of faulting again.
  uintptr_t pc = regs.rip;
  uintptr_t frame = regs.rbp;
  const uintptr_t low = regs.rsp;
  const uintptr_t high = regs.rsp + g_stackLimit.load();
  for (int depth = 0; depth < kMaxFrames; ++depth) {
    line.Hex(pc, 16);
    line.Str("  ");
    line.Hex(frame, 16);
    line.Str("  ");
    AppendLogical(line, pc, 4);
    line.Str("\r\n");
    line.Flush(fd);
    if (frame % 8 != 0 || frame < low || frame > high - 16) break;
    uint64_t nextFrame = 0, nextPc = 0;
    if (!SafeRead(frame, &nextFrame) || !SafeRead(frame + 8, &nextPc)) break;
    if (nextFrame <= frame || nextPc == 0) break;
    pc = nextPc;
    frame = nextFrame;
  }
  line.Str("\r\n");
  line.Flush(fd);
  close(fd);
}

// Ends the process with the signal's default action, so the exit status still shows it.
[[noreturn]] void DieWithDefault(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// Only one thread writes a report; a second thread faulting meanwhile waits for the first to end
// the process. A fault on the reporting thread itself (inside the report, or the abort after a
// terminate report) ends the process at once.
bool TakeReportLock() {
  const pid_t self = CurrentTid();
  pid_t expected = 0;
  if (g_reportOwner.compare_exchange_strong(expected, self)) return true;
  if (expected == self) return false;
  for (;;) {
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

unsigned CCrashReporter::ExceptionCode(int sig, int siCode, bool stackOverflow) {
  switch (sig) {
    case SIGSEGV:
      return stackOverflow ? 0xC00000FDu : 0xC0000005u;
    case SIGBUS:
      return 0x80000002u;
    case SIGILL:
      return 0xC000001Du;
    case SIGTRAP:
      return 0x80000003u;
    case SIGFPE:
      switch (siCode) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTSUB: return 0xC000008Cu;
        default: return 0xC0000090u;
      }
    default:
      return kCodeAbort;
  }
}

const char* CCrashReporter::ExceptionName(unsigned code) {
  switch (code) {
    case 0x80000001u: return "GUARD_PAGE";
    case 0x80000002u: return "DATATYPE_MISALIGNMENT";
    case 0x80000003u: return "BREAKPOINT";
    case 0x80000004u: return "SINGLE_STEP";
    case 0xC0000005u: return "ACCESS_VIOLATION";
    case 0xC0000006u: return "IN_PAGE_ERROR";
    case 0xC0000008u: return "INVALID_HANDLE";
    case 0xC000001Du: return "ILLEGAL_INSTRUCTION";
    case 0xC0000025u: return "NONCONTINUABLE_EXCEPTION";
    case 0xC0000026u: return "INVALID_DISPOSITION";
    case 0xC000008Cu: return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008Du: return "FLT_DENORMAL_OPERAND";
    case 0xC000008Eu: return "FLT_DIVIDE_BY_ZERO";
    case 0xC000008Fu: return "FLT_INEXACT_RESULT";
    case 0xC0000090u: return "FLT_INVALID_OPERATION";
    case 0xC0000091u: return "FLT_OVERFLOW";
    case 0xC0000092u: return "FLT_STACK_CHECK";
    case 0xC0000093u: return "FLT_UNDERFLOW";
    case 0xC0000094u: return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095u: return "INT_OVERFLOW";
    case 0xC0000096u: return "PRIV_INSTRUCTION";
    case 0xC00000FDu: return "STACK_OVERFLOW";
    case kCodeAbort: return "ABORT";
    default: return "";
  }
}

void CCrashReporter::SignalHandler(int sig, siginfo_t* info, void* context) {
  CCrashReporter* self = g_active.load();
  if (!TakeReportLock() || !self) DieWithDefault(sig);
  const Registers regs = RegistersOf(static_cast<const ucontext_t*>(context));
  // A fault right beside the stack pointer is the guard page below an exhausted stack.
  bool overflow = false;
  if (sig == SIGSEGV && info) {
    const uintptr_t fault = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t sp = regs.rsp;
    overflow = fault + 65536 >= sp && fault <= sp + 65536;
  }
  const unsigned code = ExceptionCode(sig, info ? info->si_code : 0, overflow);
  WriteReport(self->m_path, code, ExceptionName(code), regs);

  // Chain to a handler that was there before us and is not this reporter's own.
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] != sig) continue;
    const struct sigaction& prev = self->m_previous[i];
    if (prev.sa_flags & SA_SIGINFO) {
      if (prev.sa_sigaction && prev.sa_sigaction != &CCrashReporter::SignalHandler) prev.sa_sigaction(sig, info, context);
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
      prev.sa_handler(sig);
    }
  }
  DieWithDefault(sig);
}

void CCrashReporter::TerminateHandler() {
  CCrashReporter* self = g_active.load();
  if (self && TakeReportLock()) {
    ucontext_t uc;
    if (getcontext(&uc) == 0) WriteReport(self->m_path, kCodeAbort, "TERMINATE", RegistersOf(&uc));
    // The previous handler (the library's verbose one prints the exception) ends in abort; the
    // abort finds the report written by this thread and ends the process without a second one.
    if (self->m_previousTerminate && self->m_previousTerminate != &CCrashReporter::TerminateHandler)
      self->m_previousTerminate();
  }
  DieWithDefault(SIGABRT);
}

CCrashReporter::CAltStack::CAltStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // the thread has one
  void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t st{};
  st.ss_sp = mem;
  st.ss_size = kAltStackSize;
  if (sigaltstack(&st, nullptr) != 0) {
    munmap(mem, kAltStackSize);
    return;
  }
  m_mem = mem;
  m_size = kAltStackSize;
  m_installed = true;
}

CCrashReporter::CAltStack::~CAltStack() {
  if (!m_installed) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != m_mem || (current.ss_flags & SS_ONSTACK)) {
    return;  // another thread's stack or in use: leave the mapping rather than pull it away
  }
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(m_mem, m_size);
}

CCrashReporter::CCrashReporter(const char* reportPath) {
  std::string path = reportPath ? std::string(reportPath) : GetAppFilePath(".RPT");
  if (path.size() < sizeof(m_path)) memcpy(m_path, path.c_str(), path.size() + 1);

  std::lock_guard<std::mutex> guard(g_installLock);
  // Local time offset, taken now: the handler may not call localtime.
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local)) g_tzOffsetSeconds = local.tm_gmtoff;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
    g_stackLimit = static_cast<uintptr_t>(limit.rlim_cur < (256u << 20) ? limit.rlim_cur : (256u << 20));
  if (g_probe[0] < 0 && pipe2(g_probe, O_CLOEXEC | O_NONBLOCK) != 0) g_probe[0] = g_probe[1] = -1;

  m_altStack = new CAltStack();
  struct sigaction action {};
  action.sa_sigaction = &CCrashReporter::SignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &m_previous[i]);
  m_previousTerminate = std::set_terminate(&CCrashReporter::TerminateHandler);
  m_outer = g_active.exchange(this);
}

CCrashReporter::~CCrashReporter() {
  {
    std::lock_guard<std::mutex> guard(g_installLock);
    if (g_active.load() == this) {
      for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &m_previous[i], nullptr);
      std::set_terminate(m_previousTerminate);
      g_active = m_outer;
    } else {
      // Destroyed before a reporter installed after it: that one inherits what this one kept, so
      // its own destruction still puts back the state from before either.
      for (CCrashReporter* r = g_active.load(); r; r = r->m_outer) {
        if (r->m_outer != this) continue;
        r->m_outer = m_outer;
        for (int i = 0; i < kSignalCount; ++i) r->m_previous[i] = m_previous[i];
        r->m_previousTerminate = m_previousTerminate;
        break;
      }
    }
  }
  delete m_altStack;
}
