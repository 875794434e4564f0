/*
 * Runs as a CUPS backend that hands a user's PDF print job to the virtual printer's shared block.
 * It starts as root, matches the job to a local account, opens the spool file, and then gives up
 * root for good before touching the document or the block. The document is copied into an
 * anonymous file and passed to the driver by path. The block's status decides whether a job may
 * start, and once it has started, failures found here are recorded there. The return codes tell
 * cupsd whether the job was done, failed or cancelled.
 */
#include "vprinter_backend.h"

#include <cups/backend.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "share_memory.h"
#include "vprinter_driver.h"
#include "vprinter_share_block.h"

namespace {

// One line on standard error with a CUPS prefix ("ERROR", "INFO", "DEBUG"); cupsd logs it.
void Say(const char* prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Say(const char* prefix, const char* format, ...) {
  // Longer messages are cut at 1023 characters.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "%s: %s\n", prefix, text);
  std::fflush(stderr);
}

// cupsd cancels a job with SIGTERM: the job then ends after the page being written.
volatile sig_atomic_t g_cancelled = 0;
// Only sets a flag, as little else is allowed in a signal handler. The flag is looked at before
// printing starts and after each page.
void OnTerm(int) { g_cancelled = 1; }

// Closes a descriptor at scope end.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    // Descriptors 0 to 2 are left open, since the job may arrive on standard input as descriptor
    // 0.
    if (fd > 2) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::string TooLarge(uint64_t limit) {
  return "the document is larger than the job limit of " + std::to_string(limit >> 20) + " MiB (" + kMaxJobVariable +
         "); job failed";
}

// Copies the job's document from `from` (opened before privileges were dropped) into an anonymous
// file of this user, so the page writer reads it by a path without the spool file's rights. A
// document over `limit` bytes is not kept.
int CopyDocument(int from, uint64_t limit, std::string* why) {
  // Refuses an oversized regular file before copying anything. A pipe has no size to ask for, so
  // the running total below enforces the limit there.
  struct stat st {};
  if (::fstat(from, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) {
    *why = TooLarge(limit);
    return -1;
  }
  // The file has no name on disk and vanishes with its last descriptor, so no exit path needs to
  // delete it.
  const int to = ::memfd_create("vprinter-job", MFD_CLOEXEC);
  if (to < 0) {
    *why = std::string("no room for the document: ") + std::strerror(errno);
    return -1;
  }
  std::vector<char> buffer(1 << 16);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = std::string("cannot read the document: ") + std::strerror(errno);
      ::close(to);
      return -1;
    }
    total += static_cast<uint64_t>(n);
    // Counted before writing, so the copy never holds more than `limit` bytes.
    if (total > limit) {
      *why = TooLarge(limit);
      ::close(to);
      return -1;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *why = std::string("cannot keep the document: ") + std::strerror(errno);
        ::close(to);
        return -1;
      }
      done += w;
    }
  }
  return to;
}

// The document starts the way every PDF does.
bool StartsAsPdf(int fd) {
  // pread at offset 0 is needed because the copying left the file position at the end.
  char head[5] = {};
  return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "%PDF-", 5) == 0;
}

// Ends a job that is still this job's (status 1) with status 4.
void FailBlock(CShareMemory& memory, unsigned lockTimeoutMs) {
  CShareMemoryLock lock(memory, lockTimeoutMs);
  if (!lock.Held()) {
    Say("ERROR", "the shared block stayed locked for %u ms; the failure is not recorded", lockTimeoutMs);
    return;
  }
  CVPrinterShareBlock block(memory.GetView());
  // A status that has already moved on is left alone.
  if (block.GetStatus() == VPRINTER_PRINTING) block.SetStatus(VPRINTER_FAILED);
}

}  // namespace

bool ParseAuthUid(const char* text, uid_t* uid) {
  if (!text || !*text) return false;
  unsigned long long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Checked after each digit, so the value before the next multiplication is at most UINT_MAX
    // and cannot overflow 64 bits.
    if (value > UINT_MAX) return false;
  }
  // Root is refused, and so is uid_t(-1), which system calls such as setreuid read as "leave
  // unchanged".
  if (value == 0 || value == static_cast<uid_t>(-1)) return false;
  *uid = static_cast<uid_t>(value);
  return true;
}

// The uid and the user name come from two sources and must describe the same account. The
// submitter is filled in only on success.
bool ResolveSubmitter(const char* authUid, const char* userName, BackendSubmitter* submitter, std::string* why) {
  uid_t uid = 0;
  if (!ParseAuthUid(authUid, &uid)) {
    *why = authUid ? "AUTH_UID is not a user's uid" : "no AUTH_UID";
    return false;
  }
  if (!userName || !*userName) {
    *why = "no user name";
    return false;
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 for "no fixed size"; 16384 is then the starting size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int rc;
  // ERANGE means the entry did not fit. The buffer doubles until it does or has reached 1 MiB.
  while ((rc = ::getpwnam_r(userName, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || !found) {
    *why = "the job's user has no account here";
    return false;
  }
  if (found->pw_uid != uid) {
    *why = "the job's user name is not the account of AUTH_UID";
    return false;
  }
  submitter->uid = found->pw_uid;
  submitter->gid = found->pw_gid;
  submitter->name = found->pw_name;
  return true;
}

bool DropPrivileges(const BackendSubmitter& submitter, std::string* why) {
  if (submitter.uid == 0) {
    *why = "refusing to print as root";
    return false;
  }
  // The order is fixed: groups, then gid, then uid. After setuid the process would lack the right
  // to change its groups, and root's would remain.
  if (::initgroups(submitter.name.c_str(), submitter.gid) != 0) {
    *why = std::string("initgroups: ") + std::strerror(errno);
    return false;
  }
  if (::setgid(submitter.gid) != 0) {
    *why = std::string("setgid: ") + std::strerror(errno);
    return false;
  }
  if (::setuid(submitter.uid) != 0) {
    *why = std::string("setuid: ") + std::strerror(errno);
    return false;
  }
  // Tries to become root again; success there means the drop was not permanent, so the job is
  // refused.
  if (::setuid(0) == 0 || ::geteuid() != submitter.uid || ::getuid() != submitter.uid ||
      ::getegid() != submitter.gid) {
    *why = "root could be had back after dropping privileges";
    return false;
  }
  return true;
}

// The folder is used only if it is a real directory of this user with no rights for others: mode
// 0700 passes, 0750 leaves 050 and does not. Otherwise the variable is removed, so an inherited
// value cannot point elsewhere.
void SelectUserBlockFolder(uid_t uid) {
  const std::string runtime = "/run/user/" + std::to_string(uid);
  struct stat st {};
  if (::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0) {
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

BackendOptions BackendOptionsFromEnvironment(std::string* note) {
  BackendOptions options;
  const char* text = std::getenv(kMaxJobVariable);
  if (!text) return options;
  uint64_t mib = 0;
  bool ok = *text != '\0';
  for (const char* p = text; ok && *p; ++p) {
    // Testing mib before the multiplication keeps a long digit string from overflowing; the final
    // range check follows the loop.
    ok = *p >= '0' && *p <= '9' && mib <= (1u << 20);
    mib = mib * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (ok && mib >= 1 && mib <= (1u << 20)) {
    // "256" gives 256 << 20, which is 268435456 bytes.
    options.maxJobBytes = mib << 20;
  } else {
    *note = std::string(kMaxJobVariable) + " \"" + text + "\" is not a number of MiB from 1 to 1048576; the limit stays " +
            std::to_string(kDefaultMaxJobMiB) + " MiB";
  }
  return options;
}

int RunVPrinterBackend(int argc, char** argv, const BackendOptions& options) {
  // cupsd calls a backend without arguments to list its devices.
  if (argc == 1) {
    std::printf("%s\n", kVPrinterDiscoveryLine);
    return CUPS_BACKEND_OK;
  }
  // Six entries mean the document comes on standard input, seven that the last one names its file.
  if (argc < 6 || argc > 7) {
    Say("ERROR", "usage: %s job-id user title copies options [file]", argv[0]);
    return CUPS_BACKEND_FAILED;
  }
  if (::geteuid() != 0) {
    Say("ERROR", "%s", kInstallHintLine);
    return CUPS_BACKEND_FAILED;
  }
  struct sigaction term {};
  term.sa_handler = OnTerm;
  ::sigaction(SIGTERM, &term, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  const char* job = argv[1];
  BackendSubmitter submitter;
  std::string why;
  if (!ResolveSubmitter(std::getenv("AUTH_UID"), argv[2], &submitter, &why)) {
    Say("DEBUG", "job %s: %s", job, why.c_str());
    Say("ERROR", "%s", kUnauthenticatedJobLine);
    return CUPS_BACKEND_CANCEL;
  }
  // The spool file is readable by root and cupsd only: it is opened now and read as the user.
  Fd spool(argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : 0);
  if (spool.fd < 0) {
    Say("ERROR", "job %s: cannot open the job's file: %s", job, std::strerror(errno));
    return CUPS_BACKEND_FAILED;
  }
  if (!DropPrivileges(submitter, &why)) {
    Say("ERROR", "job %s: %s", job, why.c_str());
    return CUPS_BACKEND_FAILED;
  }
  ::umask(077);
  SelectUserBlockFolder(submitter.uid);

  CShareMemory memory;
  if (!memory.OpenExisting(kVPrinterShareName, kVPrinterShareBlockSize)) {
    Say("ERROR", "job %s: no virtual-printer block of %s (%s); job cancelled", job, submitter.name.c_str(),
        memory.GetError().c_str());
    return CUPS_BACKEND_CANCEL;
  }
  {
    // The inner scope gives the lock back before the long copy and print, and before FailBlock
    // asks for it again.
    CShareMemoryLock lock(memory, options.lockTimeoutMs);
    if (!lock.Held()) {
      Say("ERROR", "job %s: the shared block stayed locked for %u ms", job, options.lockTimeoutMs);
      return CUPS_BACKEND_FAILED;
    }
    CVPrinterShareBlock block(memory.GetView());
    // The tag is tested first, because the status means nothing in a block without it.
    if (!block.HasTag() || block.GetStatus() != VPRINTER_PRINTING) {
      Say("ERROR", "job %s: %s has no print waiting (status %u); job cancelled", job, submitter.name.c_str(),
          block.HasTag() ? block.GetStatus() : 0u);
      return CUPS_BACKEND_CANCEL;
    }
  }

  // From here on the job has started: every failure ends the block's status at 4.
  const char* type = std::getenv("CONTENT_TYPE");
  Say("DEBUG", "job %s for %s, CONTENT_TYPE %s", job, submitter.name.c_str(), type ? type : "(none)");
  Fd document(CopyDocument(spool.fd, options.maxJobBytes, &why));
  if (document.fd < 0 || !StartsAsPdf(document.fd)) {
    Say("ERROR", "job %s: %s", job, document.fd < 0 ? why.c_str() : "the document is not a PDF");
    FailBlock(memory, options.lockTimeoutMs);
    return CUPS_BACKEND_FAILED;
  }

  VPrinterDriverOptions driver;
  driver.lockTimeoutMs = options.lockTimeoutMs;
  driver.noteSink = [](const char* note) { Say("ERROR", "%s", note); };
  bool cancelled = false;
  // Called after each page. On cancellation it sets the status to 4 and notes the reason, so the
  // Stopped case below can tell a cancelled job from one the terminal ended.
  driver.afterPage = [&](int pagesDone) {
    Say("INFO", "page %d written", pagesDone);
    if (!g_cancelled) return;
    cancelled = true;
    FailBlock(memory, options.lockTimeoutMs);
  };
  // Catches a SIGTERM that came during the checks or the copy, before any page is written.
  if (g_cancelled) {
    Say("INFO", "job %s cancelled", job);
    FailBlock(memory, options.lockTimeoutMs);
    return CUPS_BACKEND_CANCEL;
  }
  // Opening this path gives a fresh read position at the start. It works only while `document`
  // stays open, so that must outlive the driver call.
  const std::string path = "/proc/self/fd/" + std::to_string(document.fd);
  switch (RunVPrinterDriver(memory, path, driver, nullptr)) {
    case VPrinterDriverResult::Done:
      Say("INFO", "job %s: every page written", job);
      return CUPS_BACKEND_OK;
    case VPrinterDriverResult::NotActive:
      return CUPS_BACKEND_CANCEL;
    case VPrinterDriverResult::Stopped:
      Say("INFO", "job %s %s", job, cancelled ? "cancelled" : "ended by the terminal");
      return CUPS_BACKEND_CANCEL;
    case VPrinterDriverResult::Failed:
      break;
  }
  return CUPS_BACKEND_FAILED;
}
