#include "upgrade_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CUniqueFd OpenFolder(const std::string& path) {
  return CUniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

CUniqueFd OpenFolderChain(int root, const std::vector<std::string>& dirs, bool create,
                          std::vector<std::string>* created, std::string& error) {
  CUniqueFd current(fcntl(root, F_DUPFD_CLOEXEC, 0));
  std::string path;
  for (const std::string& dir : dirs) {
    path += (path.empty() ? "" : "/") + dir;
    int fd = openat(current.Get(), dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (mkdirat(current.Get(), dir.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot make folder " + path + ": " + strerror(errno);
        return CUniqueFd();
      }
      if (created) created->push_back(path);
      fd = openat(current.Get(), dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      const int saved = errno;
      error = (saved == ENOTDIR || saved == ELOOP) ? path + " is not a folder" : "cannot open " + path + ": " + strerror(saved);
      errno = saved;
      return CUniqueFd();
    }
    current.Reset(fd);
  }
  return current;
}

std::vector<std::string> SplitRelative(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

void RemoveTree(int parent, const std::string& name) {
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlinkat(parent, name.c_str(), 0);
    return;
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  for (const std::string& child : names) RemoveTree(dirfd(dir), child);
  closedir(dir);
  unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}


FsStep CFsSteps::Next(const char* what, const std::string& path, bool mayCrashLater) {
  const FsStep step = m_hook ? m_hook(m_count, what, path) : FsStep::Go;
  ++m_count;
  if (step == FsStep::Crash && !mayCrashLater) throw CUpgradeCrash{};
  if (step == FsStep::Fail) errno = EIO;
  return step;
}

bool CFsSteps::Rename(int fromDir, int toDir, const std::string& name, const std::string& path) {
  if (Next("rename", path) != FsStep::Go) return false;
  return renameat(fromDir, name.c_str(), toDir, name.c_str()) == 0;
}

bool CFsSteps::Unlink(int dir, const std::string& name, const std::string& path, int flags) {
  if (Next(flags & AT_REMOVEDIR ? "rmdir" : "unlink", path) != FsStep::Go) return false;
  return unlinkat(dir, name.c_str(), flags) == 0;
}

bool CFsSteps::Mkdir(int dir, const std::string& name, const std::string& path) {
  if (Next("mkdir", path) != FsStep::Go) return false;
  return mkdirat(dir, name.c_str(), 0755) == 0;
}

void CFsSteps::RemoveTree(int parent, const std::string& name) {
  if (Next("remove", name) == FsStep::Go) ::RemoveTree(parent, name);
}
