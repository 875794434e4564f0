/*
 * Runs a CUPS server out of a scratch folder, and helper programs under chosen accounts. The
 * constructor makes the folder and the program directories; Start completes the layout, writes
 * both configuration files, forks the server and polls its socket, and points clients at it only
 * once it answers. Stop ends the process and undoes the redirection. Lpadmin goes through RunAs,
 * which is StartAs followed by Wait, with StartedProgram carrying the child's pid and the read end
 * of its output pipe between the two.
 */
#include "private_cupsd.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace cupstest {

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kCupsExec = "/usr/lib/cups/daemon/cups-exec";
constexpr const char* kLpadmin = "/usr/sbin/lpadmin";
constexpr const char* kStockConf = "/usr/share/cups/cupsd.conf.default";

// The <Policy NAME> ... </Policy> block of the stock configuration, or "".
std::string StockPolicy(const std::string& stock, const std::string& name) {
  const std::string open = "<Policy " + name + ">";
  const size_t at = stock.find(open);
  if (at == std::string::npos) return "";
  const size_t end = stock.find("</Policy>", at);
  if (end == std::string::npos) return "";
  // The 9 is the length of the closing tag, which is kept so that the block can be pasted whole
  // into a new configuration.
  return stock.substr(at, end + 9 - at) + "\n";
}

// Binds port 0, reads back the number the kernel picked and closes the socket again, so that the
// server can bind that number itself. Returns 0 when a step fails.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// Only connects and hangs up, without sending a request: a successful connect shows that the
// server has reached the point of listening.
bool Answers(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // At most size minus one bytes are copied into a zeroed struct, so the path stays
  // NUL-terminated.
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// EEXIST is accepted so that a second Start can reuse the folders of the first. The mode is set
// again by chmod because mkdir's mode is reduced by the umask and an existing folder keeps its old
// one.
bool MakeFolder(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
  return (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) && ::chown(path.c_str(), uid, gid) == 0 &&
         ::chmod(path.c_str(), mode) == 0;
}

bool CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec && ::chown(to.c_str(), 0, 0) == 0 && ::chmod(to.c_str(), mode) == 0;
}

}  // namespace

PrivateCupsd::PrivateCupsd() {
  // On failure m_folder stays empty; Start tests for that and returns false, leaving the message
  // set here in place.
  if (!m_scratch.Create("", "cupsd-test", &m_error)) return;
  m_folder = m_scratch.Dir();
  ::chmod(m_folder.c_str(), 0755);
  m_socket = m_folder + "/cups.sock";
  ::mkdir((m_folder + "/bin").c_str(), 0755);
  ::mkdir((m_folder + "/bin/backend").c_str(), 0755);
  ::mkdir((m_folder + "/bin/daemon").c_str(), 0755);
}

PrivateCupsd::~PrivateCupsd() {
  // This body runs before m_scratch is destroyed, so the server has ended before its folder is
  // deleted.
  Stop();
}

std::string PrivateCupsd::SkipReason() {
  if (::geteuid() != 0) return "the private cupsd needs root (it runs backends as root and jobs as other users)";
  for (const char* program : {kCupsd, kCupsExec, kLpadmin}) {
    if (::access(program, X_OK) != 0) return std::string(program) + " is not installed (cups-daemon, cups-client)";
  }
  if (::access(kStockConf, R_OK) != 0) return std::string(kStockConf) + " is missing (cups-daemon)";
  return "";
}

bool PrivateCupsd::AddBackend(const std::string& name, const std::string& program) {
  if (!CopyFile(program, m_folder + "/bin/backend/" + name, 0700)) {
    m_error = "cannot install the backend " + program;
    return false;
  }
  return true;
}

bool PrivateCupsd::Start(int timeoutMs) {
  if (m_folder.empty()) return false;
  const struct passwd* lp = ::getpwnam("lp");
  const struct group* lpGroup = ::getgrnam("lp");
  if (!lp || !lpGroup) {
    m_error = "no lp account";
    return false;
  }
  const uid_t lpUid = lp->pw_uid;
  const gid_t lpGid = lpGroup->gr_gid;
  const std::string& d = m_folder;
  // The spool's 0710 lets group lp pass through without listing it. The sticky bit in 01770 lets
  // members of the group create temporary files but not delete one another's.
  if (!CopyFile(kCupsExec, d + "/bin/daemon/cups-exec", 0755) || !MakeFolder(d + "/conf", 0755, 0, lpGid) ||
      !MakeFolder(d + "/spool", 0710, 0, lpGid) || !MakeFolder(d + "/tmp", 01770, lpUid, lpGid) ||
      !MakeFolder(d + "/cache", 0770, 0, lpGid) || !MakeFolder(d + "/state", 0755, 0, lpGid) ||
      !MakeFolder(d + "/log", 0755, 0, 0)) {
    m_error = "cannot lay out the server's folders";
    return false;
  }
  std::ifstream stockIn(kStockConf);
  const std::string stock((std::istreambuf_iterator<char>(stockIn)), std::istreambuf_iterator<char>());
  const std::string policies = StockPolicy(stock, "default") + StockPolicy(stock, "authenticated");
  // StockPolicy returns an empty string for a missing block, so the search for the opening tag
  // shows whether this policy was found.
  if (policies.find("<Policy authenticated>") == std::string::npos) {
    m_error = "the stock policies are missing from " + std::string(kStockConf);
    return false;
  }
  m_port = FreePort();
  {
    // Both streams live in this inner block, so the files are flushed and closed before the fork
    // below.
    std::ofstream conf(d + "/conf/cupsd.conf");
    // MaxLogSize 0 turns log rotation off, which keeps the whole log in the one file that ErrorLog
    // reads.
    conf << "LogLevel debug\nMaxLogSize 0\n"
         << "Listen " << m_socket << "\nListen 127.0.0.1:" << m_port << "\n"
         << "Browsing Off\nWebInterface No\nDefaultAuthType Basic\n"
         << "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
         << policies;
    std::ofstream files(d + "/conf/cups-files.conf");
    files << "ServerRoot " << d << "/conf\nRequestRoot " << d << "/spool\nTempDir " << d << "/tmp\n"
          << "CacheDir " << d << "/cache\nStateDir " << d << "/state\nDataDir /usr/share/cups\n"
          << "ServerBin " << d << "/bin\nUser lp\nGroup lp\nSystemGroup root\nFileDevice No\n"
          << "AccessLog " << d << "/log/access_log\nErrorLog " << d << "/log/error_log\n"
          << "PageLog " << d << "/log/page_log\n" << m_extraFilesConf;
    if (!conf || !files) {
      m_error = "cannot write the server's configuration";
      return false;
    }
  }
  ::chmod((d + "/conf/cupsd.conf").c_str(), 0640);
  ::chmod((d + "/conf/cups-files.conf").c_str(), 0640);

  // The paths are put together before the fork, so the child makes only system calls before exec.
  // That matters if the process has other threads, one of which could hold the allocator's lock at
  // the fork.
  const std::string confPath = d + "/conf/cupsd.conf", filesPath = d + "/conf/cups-files.conf";
  const std::string outPath = d + "/log/stdout";
  m_pid = ::fork();
  if (m_pid < 0) {
    m_error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  // The new session keeps terminal signals such as Ctrl-C away from the server. With -f it stays
  // in the foreground, so m_pid remains the server's own pid and can be waited for.
  if (m_pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    // The server's early messages go to this file, which the wait loop below quotes if the server
    // ends at once.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execl(kCupsd, kCupsd, "-f", "-c", confPath.c_str(), "-s", filesPath.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Answers(m_socket)) {
    int status = 0;
    // Notices a server that has already ended, or an exec that failed with 127, without sitting
    // out the timeout. The call also reaps the child, so m_pid is cleared to keep Stop from
    // signalling a pid that may be reused.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      std::ifstream out(outPath);
      std::stringstream text;
      text << out.rdbuf();
      m_error = "cupsd ended at start: " + text.str();
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      m_error = "cupsd did not answer in time";
      Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The old value is copied into a string because the setenv below may invalidate the pointer from
  // getenv.
  if (const char* old = std::getenv("CUPS_SERVER")) {
    m_hadServer = true;
    m_oldServer = old;
  }
  ::setenv("CUPS_SERVER", m_socket.c_str(), 1);
  // The variable serves child programs, while this call switches libcups in the calling thread.
  cupsSetServer(m_socket.c_str());
  return true;
}

void PrivateCupsd::Stop() {
  // Makes Stop harmless when nothing runs, as when the destructor calls it after an explicit Stop.
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // waitpid gives 0 while the child is still running. After 10 seconds SIGKILL follows, and the
  // blocking wait then reaps it.
  while (::waitpid(m_pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_pid = -1;
  if (m_hadServer) ::setenv("CUPS_SERVER", m_oldServer.c_str(), 1);
  else ::unsetenv("CUPS_SERVER");
  cupsSetServer(nullptr);
}

bool PrivateCupsd::Lpadmin(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{kLpadmin};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  // The socket is named explicitly, so lpadmin reaches this server whatever CUPS_SERVER holds in
  // this process.
  const int rc = RunAs(::getuid(), ::getgid(), argv, {"CUPS_SERVER=" + m_socket}, &output);
  if (rc != 0) m_error = "lpadmin: " + output;
  return rc == 0;
}

std::string PrivateCupsd::ErrorLog() const {
  std::ifstream in(m_folder + "/log/error_log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

StartedProgram StartAs(uid_t uid, gid_t gid, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, const std::string& program) {
  StartedProgram started;
  // An empty argv without a program makes at() throw. With a program given, argv[0] is just the
  // name the child sees.
  const std::string path = program.empty() ? argv.at(0) : program;
  std::string name;
  if (const struct passwd* pw = ::getpwuid(uid)) name = pw->pw_name;
  int pipeFds[2];
  // Close-on-exec shuts both pipe ends at exec; the dup2 copies on descriptors 1 and 2 don't
  // inherit the flag and stay open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return started;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return started;
  }
  if (pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    // The order matters: groups and gid are changed while the process is still privileged, because
    // after setuid it could no longer do so. Exit code 126 marks a failed switch, 127 a failed
    // exec.
    if (!name.empty() && ::initgroups(name.c_str(), gid) != 0) ::_exit(126);
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    // putenv keeps the pointer instead of copying; the strings in env stay alive until exec
    // replaces the process.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(path.c_str(), args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The parent's write end is closed by now; if it stayed open, reading would never reach the end
  // of the output.
  started.pid = pid;
  started.output = pipeFds[0];
  return started;
}

// Reads byte by byte so that nothing past the newline is consumed, leaving the rest for the next
// call or for Wait.
bool StartedProgram::ReadLine(std::string* line) {
  line->clear();
  char c;
  for (;;) {
    const ssize_t n = ::read(output, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // An unfinished last line still counts: for "ab" and then the end, this call returns true with
    // "ab" and the next returns false.
    if (n <= 0) return !line->empty();
    if (c == '\n') return true;
    *line += c;
  }
}

// Drains the pipe before waiting, because a child blocked on a full pipe would never exit. Both
// pid and output end up as -1, so a second call returns -1 without touching a closed descriptor or
// a reaped pid.
int StartedProgram::Wait(std::string* rest) {
  std::string text;
  if (output >= 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(output, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
    ::close(output);
    output = -1;
  }
  if (rest) *rest = text;
  if (pid <= 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunAs(uid_t uid, gid_t gid, const std::vector<std::string>& argv, const std::vector<std::string>& env,
          std::string* output, const std::string& program) {
  StartedProgram started = StartAs(uid, gid, argv, env, program);
  // Nothing was started, so *output is left as it was.
  if (started.pid < 0) return -1;
  return started.Wait(output);
}

}  // namespace cupstest
