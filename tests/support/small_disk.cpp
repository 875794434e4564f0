#include "small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr size_t kPage = 4096;

// Entered before main, while the process has one thread: threads started later share the
// namespace, so a download thread writes to the same small disk the test mounted. Mounts made in
// it are private to it (never propagated to the system's).
std::string EnterOwnMountNamespace() {
  if (geteuid() != 0) return "the tests of a full disk mount a tmpfs, which needs root";
  if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace of its own: ") + std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("the mounts cannot be made private: ") + std::strerror(errno);
  return {};
}

const std::string g_unavailable = EnterOwnMountNamespace();

}  // namespace

bool CSmallDisk::Available(std::string* why) {
  if (why) *why = g_unavailable;
  return g_unavailable.empty();
}

bool CSmallDisk::Mount(const std::string& folder, size_t bytes, std::string* error) {
  Unmount();
  if (!Available(error)) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string options = "size=" + std::to_string((bytes + kPage - 1) / kPage * kPage) + ",mode=0777";
  if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    if (error) *error = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
    return false;
  }
  m_folder = folder;
  m_mounted = true;
  return true;
}

void CSmallDisk::Unmount() {
  if (!m_mounted) return;
  umount2(m_folder.c_str(), MNT_DETACH);
  m_mounted = false;
}

bool CSmallDisk::Fill(size_t leaveBytes, std::string* error) {
  const std::string filler = m_folder + "/.filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot create " + filler + ": " + std::strerror(errno);
    return false;
  }
  const std::vector<char> page(kPage, 'f');
  for (;;) {
    const ssize_t n = write(fd, page.data(), page.size());
    if (n == static_cast<ssize_t>(page.size())) continue;
    if (n >= 0 || errno == ENOSPC) break;
    if (error) *error = "cannot fill " + m_folder + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  // Pages given back: the room left is that many whole pages.
  const off_t size = lseek(fd, 0, SEEK_END);
  const off_t keep = size / static_cast<off_t>(kPage) * static_cast<off_t>(kPage) -
                     static_cast<off_t>((leaveBytes + kPage - 1) / kPage * kPage);
  const bool ok = ftruncate(fd, keep > 0 ? keep : 0) == 0;
  if (!ok && error) *error = "cannot give room back on " + m_folder + ": " + std::strerror(errno);
  close(fd);
  return ok;
}

void CSmallDisk::Free() { unlink((m_folder + "/.filler").c_str()); }
