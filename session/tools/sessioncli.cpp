// sessioncli: try the session client against a conference server (or fake_mcu) by hand.
//   sessioncli --server HOST --port N version
//   sessioncli --server HOST --port N rooms --user NAME
//   sessioncli --server HOST --port N login --user NAME --conf ID [--watch SECONDS]
// The password is read from standard input (one line), never from the command line.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "command_codes.h"
#include "command_manager.h"
#include "secure_wipe.h"
#include "wire_bytes.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: sessioncli --server HOST --port N COMMAND [options]\n"
               "  version\n"
               "  rooms --user NAME\n"
               "  login --user NAME --conf ID [--watch SECONDS]\n"
               "The password is read from standard input.\n");
  return 2;
}

std::string ReadPassword() {
  bool tty = isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::fprintf(stderr, "password: ");
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::fprintf(stderr, "\n");
  }
  return password;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server, command;
  long port = 6998;
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return Usage();
      options[a.substr(2)] = argv[++i];
    } else if (command.empty()) {
      command = a;
    } else {
      return Usage();
    }
  }
  server = options["server"];
  if (options.count("port")) port = std::strtol(options["port"].c_str(), nullptr, 10);
  if (server.empty() || command.empty() || port < 1 || port > 65535) return Usage();

  InitWinsock();
  CCommandManager manager;
  std::string error;

  if (command == "version") {
    std::string version;
    if (!manager.GetServerVersion(server.c_str(), static_cast<DWORD>(port), version, error)) {
      std::printf("%s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", version.c_str());
    return 0;
  }

  if (command == "rooms") {
    if (!options.count("user")) return Usage();
    std::string password = ReadPassword();
    std::vector<RoomInfo> rooms;
    BOOL ok = manager.GetConferenceList(server.c_str(), options["user"], password, static_cast<DWORD>(port), rooms, error);
    SecureWipe(password);
    if (!ok) {
      std::printf("%s\n", error.c_str());
      return 1;
    }
    for (const RoomInfo& r : rooms)
      std::printf("%u\t%s\t%u\t%u\n", r.conferenceId, r.name.c_str(), r.maxMembers, r.onlineMembers);
    return 0;
  }

  if (command == "login") {
    if (!options.count("user") || !options.count("conf")) return Usage();
    LoginInfo& info = manager.GetLoginInfo();
    info.serverAddress = server;
    info.serverPort = static_cast<DWORD>(port);
    info.userName = options["user"];
    info.account = options["user"];
    info.conferenceId = static_cast<DWORD>(std::strtoul(options["conf"].c_str(), nullptr, 10));
    info.password = ReadPassword();
    manager.SetLockedRoomCallback([](const char* text, DWORD ms) {
      std::fprintf(stderr, "%s (%u ms)\n", text, ms);
    });
    BOOL ok = manager.Login(&info, error);
    info.WipePassword();
    if (!ok) {
      std::printf("%s\n", error.c_str());
      return 1;
    }
    std::printf("own id: %u\nname: %s\nrole: %u\nmode: %u\naudio ports: %u %u\n", info.ownUserId,
                info.userName.c_str(), info.ownRole, info.meetingMode, info.audioPortA, info.audioPortB);
    CMemberTable& table = manager.GetMemberTable();
    for (int i = 0; i < table.GetCount(); ++i) {
      MemberInfo m;
      if (table.GetAt(i, &m)) std::printf("%u\t%s\t%u\n", m.userId, m.name.c_str(), m.role);
    }
    std::fflush(stdout);
    long watch = options.count("watch") ? std::strtol(options["watch"].c_str(), nullptr, 10) : 0;
    int result = 0;
    const DWORD start = timeGetTime();
    while (watch > 0 && static_cast<DWORD>(timeGetTime() - start) < static_cast<DWORD>(watch) * 1000) {
      CDataBuffer* b = manager.GetFull(10);
      if (!b) continue;
      if (b->GetLength() == 0) {
        std::fprintf(stderr, "connection lost\n");
        manager.PutFree(b);
        result = 1;
        break;
      }
      WORD code = GetU16(b->GetData(), 0);
      std::printf("0x%X\t%s\t%u\n", code, GetCommandName(code), b->GetLength());
      std::fflush(stdout);
      manager.PutFree(b);
    }
    manager.Close();
    return result;
  }
  return Usage();
}
