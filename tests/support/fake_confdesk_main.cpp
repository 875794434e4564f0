// fake_confdesk: stands in for the terminal when the presence program starts it or meets it in the
// shared login block. Its command line is the terminal's: SERVER USER PASSWORD [CONFERENCE]; an
// empty PASSWORD means the password is taken from the block. From its start it holds the terminal's
// run lock, as the terminal does (session/terminal_run_lock.h). It writes what it sees to the file
// named by FAKE_CONFDESK_REPORT (its arguments, its open descriptors, the names of its environment
// variables and the block's fields as it found them, the password only as "set" or "empty"), then
// optionally announces itself and stays until SIGINT or SIGTERM (exit 0), never reading standard
// input. Environment:
//   FAKE_CONFDESK_REPORT=FILE     where the report goes (written whole, then renamed into place)
//   FAKE_CONFDESK_USER_ID=N       announce a sign-in as user N in the block, as the terminal does
//                                 when its main window opens; with lobby signed in with the same
//                                 login, set the same-login flag and post lobby the notice
//   FAKE_CONFDESK_SHOW_LOBBY=1    post lobby "show your window"
// Try: FAKE_CONFDESK_USER_ID=7 build/bin/fake_confdesk 127.0.0.1 alice secret 1001 &
//      build/bin/shmcli show
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_usage.h"
#include "login_share_block.h"
#include "program_message.h"
#include "stop_signal.h"
#include "terminal_run_lock.h"

extern char** environ;

namespace {

std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return fds;
  const int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  return fds;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void WriteReport(const std::string& file, const std::string& text) {
  if (file.empty()) return;
  const std::string temp = file + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::rename(temp.c_str(), file.c_str());
}

void ShowBlock(std::ostringstream& r, CShareMemory& memory) {
  if (!memory.IsOpened()) {
    r << "block none\n";
    return;
  }
  CShareMemoryLock lock(memory);
  CLoginShareBlock b(memory.GetView());
  r << "block " << (memory.Existed() ? "existed" : "new") << "\n"
    << "block conference " << b.GetConference() << "\n"
    << "block userid " << b.GetUserId() << "\n"
    << "block user " << b.GetUserName() << "\n"
    << "block password " << (b.GetPassword().empty() ? "empty" : "set") << "\n"
    << "block server " << b.GetServerAddress() << "\n"
    << "block presencepid " << b.GetPresencePid() << "\n"
    << "block terminalpid " << b.GetTerminalPid() << "\n"
    << "block samelogin " << b.GetSameLogin() << "\n";
}

// The terminal's side of the hand-over when its main window opens.
std::string Announce(CShareMemory& memory, DWORD userId, DWORD conference, const std::string& server,
                     const std::string& user, const std::string& password) {
  if (!memory.IsOpened()) return "no block";
  CShareMemoryLock lock(memory);
  CLoginShareBlock b(memory.GetView());
  const DWORD lobby = b.GetPresencePid();
  const DWORD self = static_cast<DWORD>(::getpid());
  if (!memory.Existed() || lobby == 0) {
    b.SetConference(conference);
    b.SetUserId(userId);
    if (!b.SetUserName(user) || !b.SetPassword(password) || !b.SetServerAddress(server)) return "value too long";
    b.SetSameLogin(0);
    b.SetTerminalPid(self);
    return "written";
  }
  if (b.GetUserName() == user && b.GetPassword() == password && b.GetServerAddress() == server &&
      b.GetUserId() == userId) {
    b.SetSameLogin(1);
    b.SetTerminalPid(self);
    const bool posted = PostProgramMessage("lobby", lobby, WM_TERMINAL_NOTICE, 0, 0);
    return posted ? "same login, notice posted" : "same login, notice not delivered";
  }
  b.SetSameLogin(0);
  b.SetTerminalPid(self);
  return "other login";
}

}  // namespace

int main(int argc, char** argv) {
  CStopSignal stop;
  constexpr const char* kUsage =
      "usage: fake_confdesk SERVER USER PASSWORD [CONFERENCE]\n"
      "Stands in for the terminal; serves until SIGINT or SIGTERM.\n"
      "  FAKE_CONFDESK_REPORT=FILE   write argv, descriptors, environment names and the block there\n"
      "  FAKE_CONFDESK_USER_ID=N     announce a sign-in as user N in the shared block\n"
      "  FAKE_CONFDESK_SHOW_LOBBY=1  ask the presence program to show its window\n";
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return PrintUsage(kUsage);
  // Like the terminal: no server address starts with '-'.
  if (argc >= 2 && argv[1][0] == '-') return UsageError(argv[0], std::string("unknown option ") + argv[1], kUsage);
  // The descriptors it was given, before it opens one; then the run lock, at once, as the terminal
  // takes it: lobby sees it run from here on.
  const std::vector<int> inherited = OpenDescriptors();
  CTerminalRunLock runLock;
  const bool runLockHeld = runLock.Hold();
  std::ostringstream r;
  r << "pid " << ::getpid() << "\n";
  for (int i = 0; i < argc; ++i) r << "arg " << i << " " << argv[i] << "\n";
  for (int fd : inherited) r << "fd " << fd << "\n";
  for (char** e = environ; *e; ++e) r << "env " << std::string(*e).substr(0, std::string(*e).find('=')) << "\n";

  CShareMemory memory;
  memory.Open(kLoginShareName, kLoginShareBlockSize);
  ShowBlock(r, memory);

  // Sign-in data: the block when it existed, then the command line (an empty password keeps the
  // block's).
  std::string server, user, password;
  if (memory.IsOpened() && memory.Existed()) {
    CShareMemoryLock lock(memory);
    CLoginShareBlock b(memory.GetView());
    server = b.GetServerAddress();
    user = b.GetUserName();
    password = b.GetPassword();
  }
  if (argc > 1) server = argv[1];
  if (argc > 2) user = argv[2];
  if (argc > 3 && argv[3][0] != '\0') password = argv[3];
  const DWORD conference = argc > 4 ? static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)) : 0;

  if (const std::string id = Env("FAKE_CONFDESK_USER_ID"); !id.empty())
    r << "announce " << Announce(memory, static_cast<DWORD>(std::strtoul(id.c_str(), nullptr, 10)), conference,
                                 server, user, password)
      << "\n";
  if (Env("FAKE_CONFDESK_SHOW_LOBBY") == "1") {
    DWORD lobby = 0;
    if (memory.IsOpened()) {
      CShareMemoryLock lock(memory);
      lobby = CLoginShareBlock(memory.GetView()).GetPresencePid();
    }
    const bool posted = PostProgramMessage("lobby", lobby, kShowProgramMessage.message, kShowProgramMessage.wParam,
                                           kShowProgramMessage.lParam);
    r << "show " << (posted ? "posted" : "not delivered") << "\n";
  }
  r << "runlock " << (runLockHeld ? "held" : runLock.Error()) << "\n";
  r << "ready\n";
  WriteReport(Env("FAKE_CONFDESK_REPORT"), r.str());
  std::printf("fake_confdesk: pid %d ready\n", static_cast<int>(::getpid()));
  std::fflush(stdout);

  stop.Wait(-1);

  // The terminal's exit: while lobby runs only the own fields go, else the whole block.
  if (memory.IsOpened()) {
    CShareMemoryLock lock(memory);
    CLoginShareBlock b(memory.GetView());
    if (b.GetPresencePid() != 0) {
      b.SetSameLogin(0);
      b.SetTerminalPid(0);
    } else {
      b.Zero();
    }
  }
  return 0;
}
