// A private cupsd for printer tests: /usr/sbin/cupsd -f in a temporary folder (mode 0755, so
// unprivileged test accounts reach its socket) with its own configuration, spool, temporary,
// cache, state and log folders, listening on "<folder>/cups.sock" and on 127.0.0.1 at a free port.
// Its ServerBin holds the backends the test installs (root-owned, mode 0700, so cupsd runs them as
// root) and a copy of cups-exec. The queues' policies are Debian's stock "default" and
// "authenticated". While it runs, CUPS_SERVER (and libcups in this process) point at its socket;
// the machine's own cupsd is never used. Needs root and an installed cupsd.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "scratch_folder.h"

namespace cupstest {

class PrivateCupsd {
 public:
  PrivateCupsd();
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // Why a test must be skipped here (not root, no cupsd, no cups-exec, no lpadmin), or "".
  static std::string SkipReason();

  // Installs `program` as <ServerBin>/backend/<name> (root-owned, mode 0700). Before Start.
  bool AddBackend(const std::string& name, const std::string& program);
  // Adds a line to cups-files.conf (a directive such as "SetEnv NAME VALUE"). Before Start.
  void AddFilesConfLine(const std::string& line) { m_extraFilesConf += line + "\n"; }
  // Starts cupsd and waits (up to timeoutMs) until it answers on its socket. False with Error().
  bool Start(int timeoutMs = 20000);
  // Stops cupsd (SIGTERM, then SIGKILL) and puts CUPS_SERVER back; the folder is removed by the
  // destructor.
  void Stop();

  // Runs lpadmin (as this process's user, root) with the arguments against this server; true
  // when it exits 0. Its output goes to Error() on failure.
  bool Lpadmin(const std::vector<std::string>& arguments);

  const std::string& Folder() const { return m_folder; }
  const std::string& Socket() const { return m_socket; }
  int Port() const { return m_port; }
  const std::string& Error() const { return m_error; }
  // The server's error log (LogLevel debug), for a failing test's message.
  std::string ErrorLog() const;

 private:
  CScratchFolder m_scratch;
  std::string m_folder;
  std::string m_socket;
  std::string m_error;
  std::string m_oldServer;
  std::string m_extraFilesConf;
  bool m_hadServer = false;
  int m_port = 0;
  pid_t m_pid = -1;
};

// Runs `program` (argv[0] when empty) with argv in a child dropped to uid/gid (with that account's groups), in its
// own session (no terminal to ask a password on), standard input /dev/null, the environment
// `env` added to this process's. Waits for it; returns its exit status (-1 when it did not exit)
// and its standard output and error together in *output.
int RunAs(uid_t uid, gid_t gid, const std::vector<std::string>& argv, const std::vector<std::string>& env,
          std::string* output, const std::string& program = "");

// RunAs without the wait: a started program, its output read as it comes.
struct StartedProgram {
  pid_t pid = -1;
  int output = -1;  // standard output and error
  // Reads one line (without its '\n'); false at the end of the output.
  bool ReadLine(std::string* line);
  // Reads the rest of the output and waits; the exit status (-1 when it did not exit).
  int Wait(std::string* rest = nullptr);
};
StartedProgram StartAs(uid_t uid, gid_t gid, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, const std::string& program = "");

}  // namespace cupstest
