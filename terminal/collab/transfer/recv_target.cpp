#include "recv_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "paths.h"

namespace {

// Numbered names tried after the plain one before giving up.
constexpr int kMaxNumberedNames = 999;
// Bytes kept of the offered name; room is left for " (999)" inside a 255-byte name.
constexpr size_t kMaxNameBytes = 200;

std::string Numbered(const std::string& name, int n) {
  if (n == 0) return name;
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && dot > 0;
  const std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : std::string();
  return stem + " (" + std::to_string(n) + ")" + ext;
}

// The reservations the process holds, by path: the file each made (device and inode), so that
// only that empty file is ever removed, never one that arrived whole in its place.
struct Reservation {
  dev_t device;
  ino_t inode;
};
std::mutex g_heldLock;  // guards what Held() holds
std::map<std::string, Reservation>& Held() {
  static auto* held = new std::map<std::string, Reservation>;  // outlives every exit path
  return *held;
}

void RemoveIfStillReserved(const std::string& path, const Reservation& reserved) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_dev == reserved.device &&
      st.st_ino == reserved.inode)
    unlink(path.c_str());
}

}  // namespace

std::string TrimFolder(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

std::string ReserveReceiveTarget(const std::string& folderSetting, const std::string& offeredName, std::string* error,
                                 int* errorNumber) {
  const std::string folder = TrimFolder(folderSetting);
  std::error_code ec;
  if (folder.empty() || (!std::filesystem::create_directories(folder, ec) && ec)) {
    if (error) *error = "cannot create the receive folder \"" + folder + "\": " + ec.message();
    if (errorNumber) *errorNumber = folder.empty() ? ENOENT : ec.value();
    return {};
  }
  const std::string name = SafeFileName(offeredName, kMaxNameBytes);
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    const std::string path = folder + "/" + Numbered(name, n);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      struct stat st {};
      const bool known = fstat(fd, &st) == 0;
      close(fd);
      if (known) {
        std::lock_guard<std::mutex> guard(g_heldLock);
        Held()[path] = Reservation{st.st_dev, st.st_ino};
      }
      return path;
    }
    if (errno != EEXIST) {
      const int failed = errno;
      if (error) *error = "cannot create \"" + path + "\": " + std::strerror(failed);
      if (errorNumber) *errorNumber = failed;
      return {};
    }
  }
  if (error) *error = "every name for \"" + name + "\" is taken in \"" + folder + "\"";
  if (errorNumber) *errorNumber = EEXIST;
  return {};
}

void ReleaseReceiveTarget(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_heldLock);
  const auto it = Held().find(path);
  if (it == Held().end()) return;
  RemoveIfStillReserved(it->first, it->second);
  Held().erase(it);
}

void ReleaseAllReceiveTargets() {
  std::lock_guard<std::mutex> guard(g_heldLock);
  for (const auto& [path, reserved] : Held()) RemoveIfStillReserved(path, reserved);
  Held().clear();
}
