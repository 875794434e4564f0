// shmcli: the shared login block from a shell (run two at once to see them meet).
//   shmcli open SECONDS              keep the block open (so that other runs meet its data)
//   shmcli show                      open the block and print its fields
//   shmcli write FIELD VALUE         conference | userid | user | password | server | samelogin
//   shmcli hold SECONDS              open, take the block's lock and keep it for a while
// The block stays open while shmcli runs; the last program to leave removes it. The password
// field is shown as set or empty, never in clear.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "login_share_block.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: shmcli open SECONDS | show | write FIELD VALUE | hold SECONDS\n");
  return 2;
}

void Show(CShareMemory& memory) {
  CShareMemoryLock lock(memory);
  CLoginShareBlock b(memory.GetView());
  std::printf("file: %s (%s)\n", memory.GetPath().c_str(), memory.Existed() ? "existed" : "new");
  std::printf("conference: %u\nuser id: %u\nuser: %s\npassword: %s\nserver: %s\n", b.GetConference(), b.GetUserId(),
              b.GetUserName().c_str(), b.GetPassword().empty() ? "(empty)" : "(set)", b.GetServerAddress().c_str());
  std::printf("presence pid: %u\nterminal pid: %u\nsame login: %u\n", b.GetPresencePid(), b.GetTerminalPid(),
              b.GetSameLogin());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  CShareMemory memory;
  if (!memory.Open(kLoginShareName, kLoginShareBlockSize)) {
    std::fprintf(stderr, "shmcli: %s\n", memory.GetError().c_str());
    return 1;
  }
  if (command == "show") {
    Show(memory);
    return 0;
  }
  if (command == "write" && argc == 4) {
    const std::string field = argv[2], value = argv[3];
    CShareMemoryLock lock(memory);
    CLoginShareBlock b(memory.GetView());
    bool ok = true;
    if (field == "conference") b.SetConference(static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)));
    else if (field == "userid") b.SetUserId(static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)));
    else if (field == "user") ok = b.SetUserName(value);
    else if (field == "password") ok = b.SetPassword(value);
    else if (field == "server") ok = b.SetServerAddress(value);
    else if (field == "samelogin") b.SetSameLogin(static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)));
    else return Usage();
    if (!ok) {
      std::fprintf(stderr, "shmcli: the value does not fit the field\n");
      return 1;
    }
    b.SetTerminalPid(static_cast<DWORD>(getpid()));
    return 0;
  }
  if (command == "open" && argc == 3) {
    std::printf("block open (%s) for %s s\n", memory.Existed() ? "existed" : "new", argv[2]);
    std::fflush(stdout);
    sleep(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (command == "hold" && argc == 3) {
    CShareMemoryLock lock(memory);
    std::printf("holding the lock for %s s\n", argv[2]);
    std::fflush(stdout);
    sleep(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  return Usage();
}
