/*
 * Gives tests run by root a second identity: it looks up an account, makes folders the account
 * owns, and forks a child that switches to its uid and holds the shared block open while the test
 * works. Parent and child talk over two pipes: one answer byte after the setup, then two DWORDs
 * once the parent has closed the command pipe. A lock file per uid serialises the test processes
 * that use BlockFolderCleanup.
 */
#include "printer_accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "share_memory.h"
#include "vprinter_backend.h"
#include "vprinter_share_block.h"

namespace printertest {

namespace {

bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // End of file (0) is a failure too: the caller needs exactly `size` bytes, and a child that
    // died early shows up this way.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

Account LookUpAccount(const char* name) {
  Account a;
  if (const struct passwd* pw = ::getpwnam(name)) {
    a.uid = pw->pw_uid;
    a.gid = pw->pw_gid;
    a.name = pw->pw_name;
    a.found = true;
  }
  return a;
}

std::string BlockFolderOf(uid_t uid) {
  const std::string runtime = "/run/user/" + std::to_string(uid);
  struct stat st {};
  // lstat, so a symbolic link at this path does not count as the folder. Mode 0700 passes the 077
  // mask; 0750 leaves 050 and falls through to the /tmp folder.
  if (::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0) {
    return runtime;
  }
  return "/tmp/confdesk-" + std::to_string(uid);
}

AccountFolder::AccountFolder(const Account& account) {
  if (!m_scratch.Create("", "vprinter-test", nullptr)) return;
  m_root = m_scratch.Dir();
  ::chmod(m_root.c_str(), 0755);
  m_pages = m_root + "/pages";
  // Root makes the folder and must hand it over; an empty Pages() marks a failure of either step.
  if (::mkdir(m_pages.c_str(), 0700) != 0 || ::chown(m_pages.c_str(), account.uid, account.gid) != 0) m_pages.clear();
}

std::string AccountFolder::Listing() const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, a folder that cannot be opened gives an empty listing instead of
  // an exception.
  for (const auto& e : std::filesystem::directory_iterator(m_pages, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

BlockHolder::~BlockHolder() {
  // Must come before waitpid: the child sits in read until it sees end of file, so the other order
  // would wait forever. After Finish the three fields are -1 and nothing here runs.
  if (m_toChild >= 0) ::close(m_toChild);
  if (m_pid > 0) {
    int status = 0;
    ::waitpid(m_pid, &status, 0);  // the child leaves once its command pipe closes
  }
  if (m_fromChild >= 0) ::close(m_fromChild);
}

bool BlockHolder::Start(const Account& account, const std::string& folder, const std::string& base, DWORD status) {
  int toChild[2], fromChild[2];
  // Close-on-exec, because a program started by the test would otherwise inherit the write end and
  // keep the child from seeing end of file.
  if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return false;
  }
  m_pid = ::fork();
  if (m_pid < 0) return false;
  if (m_pid == 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    char answer = 'F';
    // The groups go first: once setuid has dropped root, the process may no longer change them.
    if (::initgroups(account.name.c_str(), account.gid) != 0 || ::setgid(account.gid) != 0 ||
        ::setuid(account.uid) != 0) {
      WriteAll(fromChild[1], &answer, 1);
      ::_exit(1);
    }
    SelectUserBlockFolder(account.uid);
    CShareMemory memory;
    if (!memory.Open(kVPrinterShareName, kVPrinterShareBlockSize)) {
      WriteAll(fromChild[1], &answer, 1);
      ::_exit(1);
    }
    {
      // The inner scope releases the lock before the answer is sent, since the parent may then
      // start a backend that works on the same block.
      CShareMemoryLock lock(memory);
      CVPrinterShareBlock block(memory.GetView());
      block.Zero();
      if (block.SetTag(kVPrinterTag) && block.SetFolder(folder) && block.SetBaseName(base) &&
          block.SetExtension(kVPrinterPageExtension)) {
        answer = 'R';
      }
      block.SetPageCount(0);
      block.SetStatus(status);
    }
    WriteAll(fromChild[1], &answer, 1);
    char command;
    // The bytes themselves mean nothing; the loop ends when the parent closes its write end.
    while (::read(toChild[0], &command, 1) > 0) {
    }
    DWORD values[2];
    {
      CShareMemoryLock lock(memory);
      CVPrinterShareBlock block(memory.GetView());
      // Status first, then count: Finish unpacks the two values in this order.
      values[0] = block.GetStatus();
      values[1] = block.GetPageCount();
    }
    WriteAll(fromChild[1], values, sizeof values);
    memory.Close();
    ::_exit(0);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  m_toChild = toChild[1];
  m_fromChild = fromChild[0];
  char answer = 0;
  // Blocks until the child answers or exits. The parent's copy of the write end is closed by now,
  // so a dead child reads as end of file and not as a hang.
  return ReadAll(m_fromChild, &answer, 1) && answer == 'R';
}

bool BlockHolder::Finish(DWORD* status, DWORD* count) {
  if (m_pid <= 0) return false;
  ::close(m_toChild);
  m_toChild = -1;
  // Zeroed because both outputs are assigned even when the read below fails.
  DWORD values[2] = {};
  const bool ok = ReadAll(m_fromChild, values, sizeof values);
  ::close(m_fromChild);
  m_fromChild = -1;
  int waitStatus = 0;
  ::waitpid(m_pid, &waitStatus, 0);
  m_pid = -1;
  *status = values[0];
  *count = values[1];
  return ok;
}

std::string AccountLockFile(uid_t uid) { return "/tmp/confdesk-printer-tests-" + std::to_string(uid) + ".lock"; }

BlockFolderCleanup::BlockFolderCleanup(uid_t uid) : m_folder(BlockFolderOf(uid)) {
  // Root's file in /tmp: no other account can take it over. Waiting is bounded by CTest's time-out.
  m_lock = ::open(AccountLockFile(uid).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_lock >= 0) {
    while (::flock(m_lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  struct stat st {};
  // Checked under the lock, so a folder that another test process made and has yet to remove is
  // not taken for one that was there before.
  m_existed = ::lstat(m_folder.c_str(), &st) == 0;
}

BlockFolderCleanup::~BlockFolderCleanup() {
  std::error_code ignored;
  // Removed while the lock is still held, so the next waiting process does not lose a folder it
  // has just begun to use.
  if (!m_existed) std::filesystem::remove_all(m_folder, ignored);
  if (m_lock >= 0) ::close(m_lock);  // releases the lock
}

bool IsJpegOf(const std::string& path, uid_t uid) {
  struct stat st {};
  // A link to a JPEG fails here, because lstat describes the link itself.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char head[3] = {};
  const bool jpeg = ::read(fd, head, 3) == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  ::close(fd);
  return jpeg;
}

}  // namespace printertest
