/*
 * Works out where the running program and its data live, makes and empties folders, and turns
 * foreign text into usable file names. The location helpers build on one another: the link
 * /proc/self/exe gives the program's path, SplitPath takes it apart, and the data folder and the
 * files in it are named from the pieces. Folder creation sits beneath both the data folder lookup
 * and the write check and reports through errno, so a caller must read errno before making another
 * call. Nothing is cached, so each lookup asks the system and the environment again.
 */
#include "paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "thread_util.h"

void SplitPath(std::string& out, const char* path, unsigned mask) {
  out.clear();
  if (!path) return;
  const std::string p(path);
  const size_t slash = p.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  // A dot in first place starts a hidden file's name, not an extension: ".profile" is all name,
  // while "a.tar.gz" splits into "a.tar" and ".gz".
  const bool hasExt = dot != std::string::npos && dot != 0;
  const std::string name = hasExt ? file.substr(0, dot) : file;
  const std::string ext = hasExt ? file.substr(dot) : std::string();
  if (mask & SPLIT_DIR) out += dir;
  if (mask & SPLIT_NAME) out += name;
  if (mask & SPLIT_EXT) out += ext;
}

std::string GetProgramPath() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  return std::string(buf, static_cast<size_t>(n));
}

std::string GetProgramName() {
  std::string out;
  SplitPath(out, GetProgramPath().c_str(), SPLIT_NAME | SPLIT_EXT);
  return out;
}

void GetAppDir(std::string& out) { SplitPath(out, GetProgramPath().c_str(), SPLIT_DRIVE | SPLIT_DIR); }

std::string GetAppDir() {
  std::string out;
  GetAppDir(out);
  return out;
}

namespace {
std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}
}  // namespace

std::string GetAppDataDir() {
  if (const char* home = getenv("CONFDESK_HOME"); home && *home) {
    CreateFolderTree(home);
    return WithSlash(home);
  }
  const std::string own = GetAppDir();
  // An empty folder means the program's path could not be read; the per-user locations below then
  // serve instead.
  if (!own.empty() && access(own.c_str(), W_OK) == 0) return own;
  std::string base;
  // A relative XDG_DATA_HOME is passed over, as the result would otherwise depend on the current
  // folder.
  if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = "/tmp";
  }
  const std::string dir = WithSlash(base) + GetProgramName();
  CreateFolderTree(dir.c_str());
  return WithSlash(dir);
}

std::string GetAppFilePath(std::string_view suffix) {
  return GetAppDataDir() + GetProgramName() + std::string(suffix);
}

namespace {
bool IsFolder(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

BOOL CreateFolderTree(const char* path) {
  if (!path || !*path) {
    errno = ENOENT;
    return FALSE;
  }
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (IsFolder(p)) return TRUE;
  // Starting at 1 skips the leading '/', and running to p.size() takes in the last component:
  // "/a/b" tries "/a" at i = 2 and "/a/b" at i = 4.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i != p.size() && p[i] != '/') continue;
    const std::string part = p.substr(0, i);
    if (IsFolder(part)) continue;
    // Another process may make the folder between the test and mkdir; EEXIST with a folder in
    // place therefore counts as success.
    if (mkdir(part.c_str(), 0755) != 0 && !(errno == EEXIST && IsFolder(part))) {
      if (errno == EEXIST) errno = ENOTDIR;  // a file stands where a folder should be
      return FALSE;
    }
  }
  if (IsFolder(p)) return TRUE;
  errno = ENOTDIR;
  return FALSE;
}

int FolderWriteError(const std::string& folder) {
  if (!CreateFolderTree(folder.c_str())) return errno ? errno : ENOENT;
  // As the process's own (effective) ids would be checked when it creates a file there.
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

namespace {
// Empties the folder open as dirFd; entries are reached relative to it, so a symbolic link met on
// the way is unlinked and never followed.
void EmptyFolderAt(int dirFd) {
  // From here the stream owns dirFd and closedir closes it; only when fdopendir fails must it be
  // closed by hand.
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.') continue;  // ".", ".." and hidden entries stay
    struct stat st{};
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the folder was swapped for a link after the fstatat
      // above.
      const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) EmptyFolderAt(child);
      unlinkat(dirfd(dir), name, AT_REMOVEDIR);  // fails, and is left, when something stayed
    } else {
      unlinkat(dirfd(dir), name, 0);
    }
  }
  closedir(dir);
}
}  // namespace

void DeleteFolderContents(const char* folder) {
  if (!folder || folder[0] != '/') return;
  std::string p(folder);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Tested after the trailing slashes are gone, so "//" is refused as well.
  if (p == "/") return;
  const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  EmptyFolderAt(fd);
}

std::string SafeFileName(std::string_view name, size_t maxBytes) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') out += '_';
    else out += c;
  }
  // Trimming follows the replacement, so "../x" becomes ".._x" and then "_x".
  size_t start = 0;
  while (start < out.size() && (out[start] == '.' || out[start] == '-' || out[start] == ' ')) ++start;
  out.erase(0, start);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (out.size() > maxBytes) {
    // A cut name keeps its extension, so the file still opens with the program meant for it.
    constexpr size_t kMaxKeptExtension = 16;  // bytes, the dot included
    const size_t dot = out.rfind('.');
    const size_t extension = dot == std::string::npos ? 0 : out.size() - dot;
    // The extension may take at most half of maxBytes, which leaves room for the stem: with 200
    // bytes and ".jpeg", the stem keeps up to 195.
    if (dot != std::string::npos && dot > 0 && extension > 1 && extension <= kMaxKeptExtension &&
        extension * 2 <= maxBytes) {
      std::string stem = out.substr(0, dot);
      stem.resize(Utf8PrefixLength(stem, maxBytes - extension));
      out = stem + out.substr(dot);
    } else {
      out.resize(Utf8PrefixLength(out, maxBytes));
    }
  }
  if (out.empty()) return "_";
  return out;
}
