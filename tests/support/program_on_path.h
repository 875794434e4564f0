// Where a program the tests start (Xvfb, openbox, xdotool, trayer) is on PATH, so that a test
// that needs one can skip with a reason when it is not installed.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testkit {

// The first executable `name` in PATH's folders, in their order (an empty entry is the current
// folder, as for the shell; without PATH, /usr/bin:/bin); "" when there is none.
inline std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0;;) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

}  // namespace testkit
