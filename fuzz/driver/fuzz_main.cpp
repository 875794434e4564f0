// Seeded mutation driver for a fuzz entry, for builds without libFuzzer (the CI loops run it
// under AddressSanitizer and UndefinedBehaviorSanitizer).
//
// Every corpus file and built-in seed runs once as it is; then `--runs N` inputs (or as many as
// fit in `--seconds S`) are made by mutating a seed: bit flips, bytes and little-endian lengths of
// telling values, inserts, cuts, copies and splices. The same seed gives the same inputs.
//
// A failing input — a crash, a sanitizer report, an input running longer than `--timeout`, or
// the process growing past `--rss-limit-mb` — is printed as hex on stderr and, with
// `--crash-dir`, written to a file there; the driver then exits non-zero.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz_entry.h"

// Weak: an entry may leave out its seeds, and the sanitizer runtime may be absent.
__attribute__((weak)) std::vector<std::string> FuzzSeeds();
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace {

namespace fs = std::filesystem;

struct Options {
  long runs = 10000;
  double seconds = 0;  // 0: no time bound
  unsigned seed = 1;
  size_t maxLen = 4096;
  unsigned timeoutSeconds = 10;
  long rssLimitMb = 2048;
  std::string crashDir;
  std::string writeSeedsDir;
  std::vector<std::string> inputs;
};

// The input under test, for the failure handlers (which may run in a signal handler).
const uint8_t* g_current = nullptr;
size_t g_currentSize = 0;
char g_crashPath[4096] = "";
const char* g_name = "fuzz";

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, strlen(text)); }

void WriteNumber(int fd, size_t value) {
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value && at > 0);
  WriteAll(fd, digits + at, sizeof digits - at);
}

// Async-signal-safe: only write(2) and open(2).
void ReportCurrentInput(const char* what) {
  WriteText(2, "\n");
  WriteText(2, g_name);
  WriteText(2, ": ");
  WriteText(2, what);
  WriteText(2, "; failing input (");
  WriteNumber(2, g_currentSize);
  WriteText(2, " bytes), hex:\n");
  static const char kHex[] = "0123456789abcdef";
  char line[129];
  size_t filled = 0;
  for (size_t i = 0; i < g_currentSize; ++i) {
    line[filled++] = kHex[g_current[i] >> 4];
    line[filled++] = kHex[g_current[i] & 15];
    if (filled == 128 || i + 1 == g_currentSize) {
      line[filled++] = '\n';
      WriteAll(2, line, filled);
      filled = 0;
    }
  }
  if (g_crashPath[0]) {
    const int fd = open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      WriteAll(fd, reinterpret_cast<const char*>(g_current), g_currentSize);
      close(fd);
      WriteText(2, "written to ");
      WriteText(2, g_crashPath);
      WriteText(2, "\n");
    }
  }
}

void OnSanitizerDeath() {
  if (g_current) ReportCurrentInput("sanitizer report");
}

void OnFatalSignal(int sig) {
  if (g_current) ReportCurrentInput(sig == SIGALRM ? "input timed out" : "fatal signal");
  if (sig == SIGALRM) _exit(3);
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandlers() {
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(OnSanitizerDeath);
  struct sigaction action = {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  // Under a sanitizer its own handlers report SEGV and friends and then call the death callback;
  // installing ours would hide their report.
  std::vector<int> signals = {SIGALRM, SIGABRT};
  if (!__sanitizer_set_death_callback) signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL});
  for (int sig : signals) sigaction(sig, &action, nullptr);
}

long PeakRssMb() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Usage(const char* program) {
  std::printf(
      "usage: %s [options] [FILE|DIR]...\n"
      "Runs every file (and every file in each DIR) once, then mutated inputs.\n"
      "  --runs N          mutated inputs to run (default 10000)\n"
      "  --seconds S       stop after S seconds instead (with --runs: whichever comes first)\n"
      "  --seed S          seed of the mutations (default 1)\n"
      "  --max-len L       longest input made (default 4096)\n"
      "  --timeout S       seconds one input may take (default 10)\n"
      "  --rss-limit-mb M  fail when the process grows past M MiB (default 2048)\n"
      "  --crash-dir D     write a failing input into D\n"
      "  --write-seeds D   write the built-in seeds into D and exit\n",
      program);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", g_name, name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      Usage(argv[0]);
      std::exit(0);
    } else if (arg == "--runs") {
      options.runs = std::atol(value("--runs"));
    } else if (arg == "--seconds") {
      options.seconds = std::atof(value("--seconds"));
      if (options.runs == 10000) options.runs = -1;
    } else if (arg == "--seed") {
      options.seed = static_cast<unsigned>(std::strtoul(value("--seed"), nullptr, 10));
    } else if (arg == "--max-len") {
      options.maxLen = std::strtoul(value("--max-len"), nullptr, 10);
    } else if (arg == "--timeout") {
      options.timeoutSeconds = static_cast<unsigned>(std::strtoul(value("--timeout"), nullptr, 10));
    } else if (arg == "--rss-limit-mb") {
      options.rssLimitMb = std::atol(value("--rss-limit-mb"));
    } else if (arg == "--crash-dir") {
      options.crashDir = value("--crash-dir");
    } else if (arg == "--write-seeds") {
      options.writeSeedsDir = value("--write-seeds");
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", g_name, arg.c_str());
      return false;
    } else {
      options.inputs.push_back(arg);
    }
  }
  return true;
}

// Mutations of one input. Lengths and counts of the formats are little-endian 16- and 32-bit
// fields, so telling values are also written at random places in those widths.
class Mutator {
 public:
  Mutator(unsigned seed, size_t maxLen) : m_rng(seed), m_maxLen(maxLen) {}

  std::string Make(const std::vector<std::string>& pool) {
    std::string bytes;
    if (pool.empty() || Below(8) == 0) {
      bytes.resize(Below(m_maxLen + 1));
      for (auto& b : bytes) b = static_cast<char>(Below(7) == 0 ? (Below(2) ? 0xFF : 0) : Below(256));
      return bytes;
    }
    bytes = pool[Below(pool.size())];
    const size_t count = 1 + Below(Below(4) == 0 ? 32 : 6);
    for (size_t i = 0; i < count; ++i) MutateOnce(bytes, pool);
    if (bytes.size() > m_maxLen) bytes.resize(m_maxLen);
    return bytes;
  }

 private:
  size_t Below(size_t n) { return n ? static_cast<size_t>(m_rng() % n) : 0; }

  void PutLE(std::string& bytes, size_t at, uint32_t value, size_t width) {
    for (size_t i = 0; i < width && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  }

  uint32_t TellingValue(const std::string& bytes) {
    static const uint32_t kValues[] = {0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF,
                                       0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    switch (Below(3)) {
      case 0: return static_cast<uint32_t>(bytes.size() + Below(9)) - 4;  // near the input's length
      case 1: return static_cast<uint32_t>(Below(64));
      default: return kValues[Below(std::size(kValues))];
    }
  }

  void MutateOnce(std::string& bytes, const std::vector<std::string>& pool) {
    const size_t size = bytes.size();
    switch (Below(11)) {
      case 0:  // flip a bit
        if (size) bytes[Below(size)] ^= static_cast<char>(1 << Below(8));
        break;
      case 1:  // a random byte
        if (size) bytes[Below(size)] = static_cast<char>(Below(256));
        break;
      case 2:  // a telling byte
      case 3:  // a telling 16-bit value
      case 4:  // a telling 32-bit value
        if (size) {
          static const size_t kWidths[] = {1, 2, 4};
          PutLE(bytes, Below(size), TellingValue(bytes), kWidths[Below(3)]);
        }
        break;
      case 5: {  // insert random bytes
        std::string extra(1 + Below(Below(4) == 0 ? 256 : 8), '\0');
        for (auto& b : extra) b = static_cast<char>(Below(256));
        bytes.insert(Below(size + 1), extra);
        break;
      }
      case 6:  // cut a range out
        if (size) {
          const size_t at = Below(size);
          bytes.erase(at, 1 + Below(size - at));
        }
        break;
      case 7:  // cut the end off
        bytes.resize(Below(size + 1));
        break;
      case 8:  // repeat a range
        if (size) {
          const size_t at = Below(size);
          const std::string piece = bytes.substr(at, 1 + Below(std::min<size_t>(size - at, 512)));
          bytes.insert(Below(size + 1), piece);
        }
        break;
      case 9:  // copy a range over another place
        if (size > 1) {
          const size_t from = Below(size), to = Below(size);
          const size_t length = 1 + Below(std::min(size - from, size - to));
          bytes.replace(to, length, bytes.substr(from, length));
        }
        break;
      default: {  // splice with another seed
        const std::string& other = pool[Below(pool.size())];
        const size_t keep = Below(size + 1);
        const size_t from = Below(other.size() + 1);
        bytes = bytes.substr(0, keep) + other.substr(from);
        break;
      }
    }
  }

  std::mt19937 m_rng;
  size_t m_maxLen;
};

bool RunOne(const std::string& bytes, const Options& options) {
  g_current = reinterpret_cast<const uint8_t*>(bytes.data());
  g_currentSize = bytes.size();
  alarm(options.timeoutSeconds);
  // A copy on the heap of exactly the input's size, so a read past the end is caught.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
  alarm(0);
  if (options.rssLimitMb > 0 && PeakRssMb() > options.rssLimitMb) {
    ReportCurrentInput("memory above the bound");
    std::fprintf(stderr, "%s: peak resident memory %ld MiB, bound %ld MiB\n", g_name, PeakRssMb(), options.rssLimitMb);
    return false;
  }
  g_current = nullptr;
  g_currentSize = 0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  g_name = argv[0];
  if (const char* slash = std::strrchr(argv[0], '/')) g_name = slash + 1;
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;

  std::vector<std::string> pool;
  if (FuzzSeeds) pool = FuzzSeeds();
  if (!options.writeSeedsDir.empty()) {
    fs::create_directories(options.writeSeedsDir);
    for (size_t i = 0; i < pool.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "seed-%02zu", i + 1);
      std::ofstream(fs::path(options.writeSeedsDir) / name, std::ios::binary) << pool[i];
    }
    std::printf("%s: %zu seeds written to %s\n", g_name, pool.size(), options.writeSeedsDir.c_str());
    return 0;
  }
  if (!options.crashDir.empty()) {
    std::error_code error;
    fs::create_directories(options.crashDir, error);
    std::snprintf(g_crashPath, sizeof g_crashPath, "%s/%s-seed%u", options.crashDir.c_str(), g_name, options.seed);
  }
  InstallHandlers();

  std::vector<std::string> files;
  for (const auto& input : options.inputs) {
    std::error_code error;
    if (fs::is_directory(input, error)) {
      for (const auto& entry : fs::recursive_directory_iterator(input))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    } else if (fs::is_regular_file(input, error)) {
      files.push_back(input);
    } else {
      std::fprintf(stderr, "%s: no such file or folder: %s\n", g_name, input.c_str());
      return 2;
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string bytes = ReadFile(file);
    if (std::find(pool.begin(), pool.end(), bytes) == pool.end()) pool.push_back(std::move(bytes));
  }
  for (const auto& bytes : pool)
    if (!RunOne(bytes, options)) return 4;

  Mutator mutator(options.seed, options.maxLen);
  const auto start = std::chrono::steady_clock::now();
  long done = 0;
  for (; options.runs < 0 || done < options.runs; ++done) {
    if (options.seconds > 0 && (done & 15) == 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= options.seconds)
      break;
    if (!RunOne(mutator.Make(pool), options)) return 4;
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu seeds and %ld mutated inputs (seed %u) in %.1f s, peak %ld MiB, no fault\n", g_name,
              pool.size(), done, options.seed, took, PeakRssMb());
  return 0;
}
