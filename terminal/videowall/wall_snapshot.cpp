/*
 * Claims a free snapshot name by creating the file itself, so of two callers trying the same name
 * only one gets it. The other moves on to the next number.
 */
#include "wall_snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"

std::string SnapshotTimeText(time_t when) {
  struct tm local {};
  localtime_r(&when, &local);
  char text[64];
  strftime(text, sizeof text, "(%Y-%m-%d %H：%M)", &local);
  return text;
}

std::string ReserveSnapshotPath(const std::string& folder, const std::string& memberName, time_t when) {
  std::string base = folder;
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  base += '/';
  const std::string name = SafeFileName(memberName);
  const std::string time = SnapshotTimeText(when);
  for (int n = 0; n < 10000; ++n) {
    const std::string path = base + name + (n ? "_" + std::to_string(n) : std::string()) + time + ".bmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name or a symbolic link is worth another number; an error such as a missing
    // folder would recur for each one.
    if (errno != EEXIST && errno != ELOOP) return "";
  }
  return "";
}
