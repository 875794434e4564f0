// sessioncli: try the session client against a conference server (or fake_mcu) by hand.
//   sessioncli --server HOST --port N version
//   sessioncli --server HOST --port N rooms --user NAME
//   sessioncli --server HOST --port N login --user NAME --conf ID [--send "REQUEST; ..."] [--watch SECONDS]
// The password is read from standard input (one line), never from the command line. --send sends
// requests after the login, separated by ';' (see `sessioncli help-requests`).
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_usage.h"
#include "command_codes.h"
#include "command_manager.h"
#include "command_requests.h"
#include "secure_wipe.h"
#include "wire_bytes.h"

namespace {

// Returns 2, the exit status for a wrong command line, so main can end with `return Usage()`. The
// help path prints to stdout and discards this value in favour of 0.
int Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: sessioncli --server HOST --port N COMMAND [options]\n"
               "  version\n"
               "  rooms --user NAME\n"
               "  login --user NAME --conf ID [--send \"REQUEST; ...\"] [--watch SECONDS]\n"
               "  help-requests\n"
               "The password is read from standard input.\n");
  return 2;
}

// Prompts and turns echo off only when standard input is a terminal, so a piped password is read
// without touching terminal settings. The prompt goes to stderr, which keeps stdout for results.
// End of input gives an empty password.
std::string ReadPassword() {
  bool tty = isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::fprintf(stderr, "password: ");
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    // Only ECHO is cleared. The untouched copy in old is what restores the terminal afterwards.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  // getline removes the '\n' but leaves the '\r' of a line ended by CR LF, which would otherwise
  // become part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    // The user's Enter was not echoed, so the line break is written here.
    std::fprintf(stderr, "\n");
  }
  return password;
}

const char* kRequestHelp =
    "requests (numbers decimal, BYTES as hex digits):\n"
    "  heartbeat | request-floor | release-floor | request-data | release-data | share-list\n"
    "  device HASVIDEO HASAUDIO COUNT INDEX | mode M | lock 0|1 | screen 0|1\n"
    "  expel ID | grant-floor ID 0|1 | broadcast-video ID 0|1 | grant-data ID 0|1\n"
    "  open-video ID | close-video ID | switch-device ID INDEX\n"
    "  layout BYTES | data BYTES | camera ID BYTES | relay all|ID,ID,... BYTES\n"
    "  chat TO TEXT... | subtitle TEXT... | knock REQUEST-ID 0|1\n"
    "  share-board TYPE PARENT NAME [PATH] | share-web TYPE PARENT NAME URL PATH\n"
    "  share-delete ID LIST | share-rename ID LIST NAME | share-move ID LIST OLD-PARENT NEW-PARENT\n";

// Takes the digits in pairs: "0aff" gives the bytes 0x0A and 0xFF. A single digit left at the end
// is ignored, so "abc" gives just 0xAB. stoul throws when a pair does not start with a hex digit,
// and main's request loop catches that.
std::vector<BYTE> Hex(const std::string& text) {
  std::vector<BYTE> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<BYTE>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Base 0 lets the prefix choose the base: "16" and "0x10" both give 16. Text that does not start
// with a number throws, which refuses the request before anything is sent.
DWORD Num(const std::string& text) { return static_cast<DWORD>(std::stoul(text, nullptr, 0)); }

// Joins the words from index `from` on with single spaces. The words were split on whitespace, so
// a run of spaces in a chat text arrives as one.
std::string Rest(const std::vector<std::string>& w, size_t from) {
  std::string out;
  for (size_t i = from; i < w.size(); ++i) out += (i > from ? " " : "") + w[i];
  return out;
}

// Sends one request given as words; false when it is unknown, malformed or refused.
bool SendRequest(CCommandManager& m, const std::vector<std::string>& w) {
  if (w.empty()) return false;
  const std::string& c = w[0];
  // w[0] is the request's name, so n arguments take n + 1 words: "lock" alone has size 1, less
  // than 2, and throws. In the returns below the comma operator runs this check before any
  // argument is read from w.
  auto need = [&](size_t n) {
    if (w.size() < n + 1) throw std::invalid_argument("too few arguments");
  };
  // Keeps the low 8 bits of the number, so 257 becomes 1.
  auto b = [&](size_t i) { return static_cast<BYTE>(Num(w[i])); };
  if (c == "heartbeat") return m.SendHeartbeat();
  if (c == "request-floor") return m.RequestFloor();
  if (c == "release-floor") return m.ReleaseFloor();
  if (c == "request-data") return m.RequestDataControl();
  if (c == "release-data") return m.ReleaseDataControl();
  if (c == "share-list") return m.RequestShareList(0xFFFFFFFF, 1);
  if (c == "device") return need(4), m.ReportDeviceInfo(b(1), b(2), b(3), b(4));
  if (c == "mode") return need(1), m.SetMeetingMode(b(1));
  if (c == "lock") return need(1), m.LockRoom(b(1));
  if (c == "screen") return need(1), m.SetScreenBroadcast(b(1));
  if (c == "expel") return need(1), m.ExpelMember(Num(w[1]), 10);
  if (c == "grant-floor") return need(2), m.GrantFloor(Num(w[1]), b(2));
  if (c == "broadcast-video") return need(2), m.BroadcastVideo(Num(w[1]), b(2));
  if (c == "grant-data") return need(2), m.GrantDataControl(Num(w[1]), b(2));
  if (c == "open-video") return need(1), m.OpenVideo(Num(w[1]));
  if (c == "close-video") return need(1), m.CloseVideo(Num(w[1]));
  if (c == "switch-device") return need(2), m.SwitchMemberVideoDevice(Num(w[1]), b(2));
  if (c == "layout" || c == "data") {
    need(1);
    auto bytes = Hex(w[1]);
    return c == "layout" ? m.SendLayout(bytes.data(), static_cast<DWORD>(bytes.size()))
                         : m.SendData(bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  if (c == "camera") {
    need(2);
    auto bytes = Hex(w[2]);
    return m.SendCameraControl(Num(w[1]), bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  if (c == "relay") {
    need(2);
    auto bytes = Hex(w[2]);
    // "all" passes no id list, with 0xFFFF in the place of the count.
    if (w[1] == "all") return m.SendToUsers(nullptr, 0xFFFF, bytes.data(), static_cast<DWORD>(bytes.size()));
    std::vector<DWORD> ids;
    std::stringstream list(w[1]);
    // "3,7" gives two ids and a count of 2. An empty piece, as in "3,,7", makes Num throw, so
    // nothing is sent to the other ids either.
    for (std::string id; std::getline(list, id, ',');) ids.push_back(Num(id));
    return m.SendToUsers(ids.data(), static_cast<WORD>(ids.size()), bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  if (c == "chat") return need(2), m.SendChat(Num(w[1]), 0, Rest(w, 2));
  if (c == "subtitle") {
    need(1);
    RelaySubtitle subtitle;
    subtitle.textColour = 0xFFFFFF;
    subtitle.backColour = 0x808080;
    subtitle.scrollRepeats = 5;
    subtitle.text = Rest(w, 1);
    return m.SendSubtitle(subtitle);
  }
  if (c == "knock") {
    need(2);
    BYTE answer[kKnockAnswerSize];
    // Any number other than 0 counts as yes. The answer is built in a local buffer and goes out
    // through SendRaw.
    BuildKnockAnswer(Num(w[1]), Num(w[2]) != 0, answer);
    return m.SendRaw(answer, sizeof answer);
  }
  // PATH is optional: w[4] is read only when a fifth word exists, otherwise an empty string is
  // passed. NAME is a single word, because the request was split on whitespace.
  if (c == "share-board")
    return need(3), m.CreateBoardShareItem(b(1), Num(w[2]), 1, 0, 0, 0, w[3].c_str(), w.size() > 4 ? w[4].c_str() : "");
  if (c == "share-web") return need(5), m.CreateWebShareItem(b(1), Num(w[2]), 1, w[3].c_str(), w[4].c_str(), w[5].c_str());
  if (c == "share-delete") return need(2), m.DeleteShareItem(Num(w[1]), b(2));
  if (c == "share-rename") return need(3), m.RenameShareItem(Num(w[1]), b(2), w[3].c_str());
  if (c == "share-move") return need(4), m.MoveShareItem(Num(w[1]), b(2), Num(w[3]), Num(w[4]));
  // Throwing, unlike returning false, makes the caller print the list of requests as well.
  throw std::invalid_argument("unknown request");
}

}  // namespace

// Collects the options, checks server and port, then runs one command. The exit status is 0 on
// success, 1 when the server call fails or the connection is lost while watching, and 2 for wrong
// usage.
int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  std::string server, command;
  long port = 6998;
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return ReportWrongArgument(argv[0], argv[i]), Usage();
      // Each option takes the next word as its value, even one that starts with "--". An option
      // given twice keeps its last value.
      options[a.substr(2)] = argv[++i];
    } else if (command.empty()) {
      command = a;
    } else {
      return ReportWrongArgument(argv[0], argv[i]), Usage();
    }
  }
  server = options["server"];
  // strtol gives 0 for text that is not a number, which the range check below turns away.
  if (options.count("port")) port = std::strtol(options["port"].c_str(), nullptr, 10);
  // help-requests contacts no server, so it is exempt from these checks.
  if (command != "help-requests" && (server.empty() || command.empty() || port < 1 || port > 65535)) return Usage();

  if (command == "help-requests") {
    std::printf("%s", kRequestHelp);
    return 0;
  }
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
    // Checked before the password is read, so a wrong command line does not prompt first.
    if (!options.count("user")) return Usage();
    std::string password = ReadPassword();
    std::vector<RoomInfo> rooms;
    BOOL ok = manager.GetConferenceList(server.c_str(), options["user"], password, static_cast<DWORD>(port), rooms, error);
    // Wiped before the result is looked at, so the success and failure paths both leave no
    // password in this string.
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
    // A reference to the manager's own record, not a copy. Login gets the same record, and the id,
    // role, mode and ports printed later are read back from it.
    LoginInfo& info = manager.GetLoginInfo();
    info.serverAddress = server;
    info.serverPort = static_cast<DWORD>(port);
    info.userName = options["user"];
    info.account = options["user"];
    info.conferenceId = static_cast<DWORD>(std::strtoul(options["conf"].c_str(), nullptr, 10));
    info.password = ReadPassword();
    // Set before Login so that it is in place while the login runs.
    manager.SetLockedRoomCallback([](const char* text, DWORD ms) {
      std::fprintf(stderr, "%s (%u ms)\n", text, ms);
    });
    BOOL ok = manager.Login(&info, error);
    // Only the password is cleared. The other fields are still needed for the output below.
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
    if (options.count("send")) {
      std::stringstream requests(options["send"]);
      // Every ';' ends a request, so a chat text cannot contain one. "lock 1; heartbeat;" gives
      // two requests.
      for (std::string one; std::getline(requests, one, ';');) {
        std::stringstream words(one);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // Skips blank pieces, such as that between two semicolons, which have no name to report.
        if (w.empty()) continue;
        bool sent = false;
        // A request that throws is reported with sent still false, and the loop goes on to the
        // next one. Refused requests do not change the exit status.
        try {
          sent = SendRequest(manager, w);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s: %s\n%s", one.c_str(), e.what(), kRequestHelp);
        }
        std::printf("sent %s: %s\n", w[0].c_str(), sent ? "yes" : "no");
      }
      std::fflush(stdout);
    }
    long watch = options.count("watch") ? std::strtol(options["watch"].c_str(), nullptr, 10) : 0;
    int result = 0;
    const DWORD start = timeGetTime();
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00 to
    // 0x100 it gives 0x200, or 512 ms. Without --watch, watch is 0 and the loop is skipped.
    while (watch > 0 && static_cast<DWORD>(timeGetTime() - start) < static_cast<DWORD>(watch) * 1000) {
      CDataBuffer* b = manager.GetFull(10);
      // No buffer means nothing has arrived, so the loop only checks the time again.
      if (!b) continue;
      // An empty buffer marks the end of the connection. It goes back through PutFree like any
      // other before the loop is left.
      if (b->GetLength() == 0) {
        std::fprintf(stderr, "connection lost: %s\n", manager.GetChannelEnd().Describe().c_str());
        manager.PutFree(b);
        result = 1;
        break;
      }
      // The message starts with its command code, low byte first: the bytes 34 12 give 0x1234.
      WORD code = GetU16(b->GetData(), 0);
      std::printf("0x%X\t%s\t%u\n", code, GetCommandName(code), b->GetLength());
      std::fflush(stdout);
      // Hands the buffer back, so b must not be used after this.
      manager.PutFree(b);
    }
    // Reached both when the time is up and when the connection was lost; result tells the two
    // apart.
    manager.Close();
    return result;
  }
  return Usage();
}
