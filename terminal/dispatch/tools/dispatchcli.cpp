// dispatchcli: feeds server messages to the server event dispatcher with recording stand-ins for
// every pane and library, and prints the calls each message caused. Messages are hex lines (spaces
// allowed, '#' starts a comment) from a file or standard input ("-"); --demo runs a built-in
// meeting instead.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dispatch_trace.h"
#include "log_writer.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "program_usage.h"
#include "terminal_config.h"

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: dispatchcli [--own ID] [--role R] [--recording] [--log] (--demo | FILE | -)\n"
               "  Each input line is one server message in hex (the u16 code first, little-endian);\n"
               "  '#' starts a comment. The own user (ID, default 1) is in the member table from the start.\n"
               "  Each message is printed with the dispatcher's result (TRUE: its code has a length rule and\n"
               "  the length matched; FALSE: dropped, or a code without a rule) and the calls it caused.\n"
               "  --recording  a meeting recording runs (the recorder's calls are made)\n"
               "  --log        also print the dispatcher's log lines\n"
               "  --demo       a member logs in, gets the floor and video, draws, and leaves\n");
}

// Pairs hex digits into bytes; high holds the first digit of a pair, or -1 between bytes. White
// space is skipped even inside a pair, so "2 c08" gives 2c 08, and a carriage return left at the
// line's end does no harm. An odd number of digits or any other character gives false, and out may
// then hold part of the line. A blank or comment-only line gives true with out empty.
bool ParseHex(const std::string& line, std::vector<BYTE>& out) {
  out.clear();
  int high = -1;
  for (char c : line) {
    if (c == '#') break;
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (high < 0) {
      high = v;
    } else {
      // For "2c", high is 2 and v is 12, so 2 << 4 | 12 makes 0x2c.
      out.push_back(static_cast<BYTE>(high << 4 | v));
      high = -1;
    }
  }
  return high < 0;
}

// These lines run through the same loop as lines from a file, so the spaces only group digits for
// the reader. Numbers are little-endian: in the batch, 2508 is the code 0x0825 and 0800 is 8, the
// number of bytes that follow it.
const char* kDemo[] = {
    "# member 7 \"li\" logs in, role 2",
    "0208 0000 07000000 6c6900000000000000000000000000000000000000 02 0000",
    "# it gets the floor, then its video (it was not requested: nothing)",
    "0908 0000 07000000 02 000000",
    "0b08 00 00 07000000 581b 00 00",
    "# the chairman broadcasts its video",
    "0b08 00 00 07000000 581b 01 00",
    "# a whiteboard record then a web record in one batch",
    "2508 0800 01 02 aabb 20 02 ccdd",
    "# a heartbeat leaves no trace",
    "2c08",
    "# the member leaves",
    "0408 0000 07000000",
};

}  // namespace

// Exits with 2 for wrong arguments, with 1 when the input cannot be opened or a line was not hex,
// and with 0 otherwise. A message the dispatcher answers with FALSE does not change the exit code.
int main(int argc, char** argv) {
  DWORD own = 1;
  BYTE role = 1;
  bool recording = false, showLog = false, demo = false;
  const char* input = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--own" && i + 1 < argc) {
      // The value is read only when another argument follows; a trailing --own ends in the
      // wrong-argument branch below. Text that is not a number becomes 0.
      own = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--role" && i + 1 < argc) {
      // The cast keeps the low byte, so 258 becomes role 2.
      role = static_cast<BYTE>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--recording") {
      recording = true;
    } else if (a == "--log") {
      showLog = true;
    } else if (a == "--demo") {
      demo = true;
    } else if (!input && (a == "-" || a[0] != '-')) {
      input = argv[i];
    } else {
      ReportWrongArgument(argv[0], argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  if (!demo && !input) {
    Usage(stderr);
    return 2;
  }

  std::vector<std::string> lines;
  // With --demo given, a file name on the same command line is ignored.
  if (demo) {
    for (const char* l : kDemo) lines.emplace_back(l);
  } else if (std::strcmp(input, "-") == 0) {
    // Standard input is read to its end before the first message is dispatched, so typed lines
    // show no result until end of input.
    for (std::string l; std::getline(std::cin, l);) lines.push_back(l);
  } else {
    std::ifstream file(input);
    if (!file) {
      std::fprintf(stderr, "dispatchcli: cannot open %s\n", input);
      return 1;
    }
    for (std::string l; std::getline(file, l);) lines.push_back(l);
  }

  LoginInfo login;
  login.ownUserId = own;
  login.ownRole = role;
  login.serverAddress = "127.0.0.1";
  login.userName = "me";
  CMemberTable members(login);
  members.AddMember(own, login.userName, role);
  TerminalSettings settings;
  CLogWriter log(showLog ? LOG_TO_CONSOLE : 0, 3, nullptr, false);
  g_bRecording.store(recording ? TRUE : FALSE);

  CDispatchTrace trace;
  // The dispatcher holds references to login, members and settings, so they are declared before it
  // and outlive it. One dispatcher takes all lines, so a message meets the state that earlier ones
  // left.
  CServerDispatcher dispatcher({login, members, settings, &log}, trace.Panes(), trace.EntryPoints());
  int bad = 0;
  for (const std::string& line : lines) {
    std::vector<BYTE> message;
    if (!ParseHex(line, message)) {
      std::fprintf(stderr, "dispatchcli: not hex: %s\n", line.c_str());
      ++bad;
      continue;
    }
    // Nothing to dispatch: a comment is echoed from its '#', a blank line prints nothing.
    if (message.empty()) {
      if (line.find('#') != std::string::npos) std::printf("%s\n", line.c_str() + line.find('#'));
      continue;
    }
    // Cleared for each message, so the calls printed below are the ones this message caused.
    trace.calls.clear();
    const BOOL matched = dispatcher.DispatchServerMessage(message.data(), message.size());
    std::printf("> %s (%zu bytes)%s\n", HexBytes(message).c_str(), message.size(), matched ? " TRUE" : " FALSE");
    for (const std::string& call : trace.calls) std::printf("    %s\n", call.c_str());
    // Flushed so that results stay ahead of a later "not hex" line on stderr when both streams go
    // to one place.
    std::fflush(stdout);
  }
  std::printf("members: %d\n", members.GetCount());
  return bad ? 1 : 0;
}
