/*
 * Opens a file by walking its resolved path from "/" one entry at a time, each opened relative to
 * the descriptor of the folder before it. Owner and mode are read from those open descriptors, so
 * swapping a name during the walk cannot separate what was checked from what is returned.
 */
#include "backend_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

int OpenTrustedBackend(const std::string& path, std::string* why) {
  // Links are resolved here, so the O_NOFOLLOW below refuses only a link that appears afterwards.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    const int saved = errno;
    *why = "cannot read " + path + ": " + std::strerror(saved);
    errno = saved;
    return -1;
  }
  const std::string real = resolved;
  std::free(resolved);
  std::vector<std::string> parts;
  // Starting at 1 skips the leading slash: "/opt/vp" gives "opt" and "vp", while "/" gives no
  // parts and is turned down below.
  for (size_t start = 1; start < real.size();) {
    size_t end = real.find('/', start);
    if (end == std::string::npos) end = real.size();
    if (end > start) parts.push_back(real.substr(start, end - start));
    start = end + 1;
  }
  int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string walked = "/";
  struct stat dirStat {};
  if (dir < 0 || parts.empty() || ::fstat(dir, &dirStat) != 0) {
    if (dir >= 0) ::close(dir);
    *why = "cannot read " + path;
    errno = EACCES;
    return -1;
  }
  // Closes whatever folder `dir` holds at that moment; an entry already open in `next` must be
  // closed before the call.
  auto refuse = [&](const std::string& text) {
    ::close(dir);
    *why = "refusing to install the printer backend from " + path + ": " + text +
           "; install it from a file and folders only root can write";
    errno = EPERM;
    return -1;
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (!TrustedOwner(dirStat.st_uid)) return refuse(walked + " belongs to uid " + std::to_string(dirStat.st_uid));
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
    const int next = ::openat(dir, parts[i].c_str(), flags);
    if (next < 0) {
      const int saved = errno;
      ::close(dir);
      *why = "cannot read " + path + ": " + std::strerror(saved);
      errno = saved;
      return -1;
    }
    struct stat st {};
    if (::fstat(next, &st) != 0) {
      ::close(next);
      return refuse("cannot examine " + parts[i]);
    }
    // Others may write this folder: only its sticky bit with a root's entry keeps them from
    // putting another entry in its place.
    if ((dirStat.st_mode & 022) != 0 && !((dirStat.st_mode & S_ISVTX) && TrustedOwner(st.st_uid))) {
      ::close(next);
      // A folder of mode 1777 passes when the entry belongs to uid 0; one of mode 0777 ends here
      // whoever owns the entry.
      return refuse(walked + " can be written by others (mode " + Mode(dirStat.st_mode) + ")");
    }
    walked += (walked.size() > 1 ? "/" : "") + parts[i];
    ::close(dir);
    // The entry becomes the folder of the next round. After the last round `dir` and `dirStat`
    // describe the file itself.
    dir = next;
    dirStat = st;
  }
  // The loop judged the owner and mode of the folders only, so the file's own are checked here,
  // with no sticky-bit exception.
  if (!S_ISREG(dirStat.st_mode)) return refuse(walked + " is not a regular file");
  if (!TrustedOwner(dirStat.st_uid)) return refuse(walked + " belongs to uid " + std::to_string(dirStat.st_uid));
  if ((dirStat.st_mode & 022) != 0) return refuse(walked + " can be written by others (mode " + Mode(dirStat.st_mode) + ")");
  return dir;
}
