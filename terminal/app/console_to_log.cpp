#include "console_to_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int RedirectConsoleToLog(const std::string& logPath) {
  const int log = open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0) return -1;
  std::fflush(stdout);
  std::fflush(stderr);
  const int console = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  dup2(log, STDOUT_FILENO);
  dup2(log, STDERR_FILENO);
  close(log);
  return console;
}

void PointConsoleAt(int fd) {
  // Nothing is flushed here: what the streams still hold goes into the new file.
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
}
