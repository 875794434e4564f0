// The terminal's command line: which arguments are taken, refused or ignored, and that the
// password never stays readable.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "terminal_command_line.h"
#include "../session/temp_folder.h"

namespace {

// One row of the table. The server, user, password and conference fields hold what the sign-in
// record must contain after the call, so rows that end as Ignored or Refused repeat the starting
// values "old", "olduser", "blockpw" and 7, which proves that nothing was partly written.
struct Case {
  const char* name;
  std::vector<std::string> args;  // after the program path
  const char* input;              // standard input for "-"
  CommandLineUse use;
  const char* server;
  const char* user;
  const char* password;  // in the sign-in record afterwards
  DWORD conference;
  bool warned;
};

TEST(TerminalCommandLine, ArgumentsAreTakenRefusedOrIgnoredByTheirCountAndFields) {
  const std::string longUser(21, 'u');
  // The conference argument counts only when there are exactly four arguments: with a fifth,
  // "1001" still gives 0. A taken row replaces the starting 7 even when the number is unusable, as
  // "12ab" and 4294967296 (2 to the power 32) both give 0. The password limit is pinned from both
  // sides, 17 bytes taken and 18 refused.
  const std::vector<Case> cases = {
      {"two arguments are ignored", {"10.0.0.1", "bob"}, "", CommandLineUse::Ignored, "old", "olduser", "blockpw", 7, false},
      {"three: conference 0", {"10.0.0.1", "bob", "-"}, "bob-pw\n", CommandLineUse::Taken, "10.0.0.1", "bob", "bob-pw", 0, false},
      {"four: the conference", {"10.0.0.1", "bob", "-", "1001"}, "bob-pw\r\n", CommandLineUse::Taken, "10.0.0.1", "bob", "bob-pw", 1001, false},
      {"five: conference 0", {"10.0.0.1", "bob", "-", "1001", "x"}, "bob-pw\n", CommandLineUse::Taken, "10.0.0.1", "bob", "bob-pw", 0, false},
      {"empty password keeps the block's", {"10.0.0.1", "bob", "", "1001"}, "", CommandLineUse::Taken, "10.0.0.1", "bob", "blockpw", 1001, false},
      {"empty line keeps the block's", {"10.0.0.1", "bob", "-"}, "\n", CommandLineUse::Taken, "10.0.0.1", "bob", "blockpw", 0, false},
      {"a literal is taken with a warning", {"10.0.0.1", "bob", "literal-pw", "5"}, "", CommandLineUse::Taken, "10.0.0.1", "bob", "literal-pw", 5, true},
      {"12ab is no conference number", {"10.0.0.1", "bob", "", "12ab"}, "", CommandLineUse::Taken, "10.0.0.1", "bob", "blockpw", 0, false},
      {"beyond 32 bits is no conference number", {"10.0.0.1", "bob", "", "4294967296"}, "", CommandLineUse::Taken, "10.0.0.1", "bob", "blockpw", 0, false},
      {"an over-long user name is refused", {"10.0.0.1", longUser, "-", "1001"}, "bob-pw\n", CommandLineUse::Refused, "old", "olduser", "blockpw", 7, false},
      {"an over-long server is refused", {"1234567890.123456", "bob", ""}, "", CommandLineUse::Refused, "old", "olduser", "blockpw", 7, false},
      {"a 17-byte password is taken", {"10.0.0.1", "bob", "-"}, "0123456789abcdefg\n", CommandLineUse::Taken, "10.0.0.1", "bob", "0123456789abcdefg", 0, false},
      {"an over-long password is refused", {"10.0.0.1", "bob", "-"}, "0123456789abcdefgh\n", CommandLineUse::Refused, "old", "olduser", "blockpw", 7, false},
  };
  // All rows log to the same path. The rows after the literal password expect no "Warning:" in the
  // file, which holds only if a new writer drops the previous row's text.
  sessiontest::TempFolder folder;
  const std::string logPath = folder.File("confdesk.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> storage = {"/opt/confdesk/confdesk"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of storage, so storage must not grow or be changed after
    // this loop. They have to be writable because the call overwrites a literal password in place.
    for (std::string& s : storage) argv.push_back(s.data());
    LoginInfo info;
    info.serverAddress = "old";
    info.userName = "olduser";
    info.password = "blockpw";
    info.conferenceId = 7;
    std::istringstream input(c.input);
    std::ostringstream warnings;
    CLogWriter log(LOG_TO_FILE, 3, logPath.c_str(), false);
    const CommandLineResult result =
        ReadTerminalCommandLine(static_cast<int>(argv.size()), argv.data(), info, &log, input, warnings);
    EXPECT_EQ(result.use, c.use);
    EXPECT_EQ(result.refusal.empty(), c.use != CommandLineUse::Refused);
    EXPECT_EQ(info.serverAddress, c.server);
    EXPECT_EQ(info.userName, c.user);
    EXPECT_EQ(info.password, c.password);
    EXPECT_EQ(info.conferenceId, c.conference);
    EXPECT_EQ(warnings.str().find(kPasswordOnCommandLineWarning) != std::string::npos, c.warned);
    // The writer is still open here, so its lines must have reached the file before the call
    // returns.
    std::ifstream logFile(logPath);
    const std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    // The count includes the program path: three arguments are logged as 4.
    EXPECT_NE(logText.find("Command Line Params Count = " + std::to_string(argv.size())), std::string::npos);
    // Rows without a warning search for the shorter text, so a warning of another wording would
    // fail them too.
    EXPECT_EQ(logText.find(c.warned ? "Warning: a password" : "Warning:") != std::string::npos, c.warned);
    // The size test comes first because the two-argument row has no args[2]. That element is
    // argv[3], one further on, since the program path leads argv.
    if (c.args.size() >= 3 && !c.args[2].empty() && c.args[2] != "-") {
      // The literal's bytes are overwritten in place (what /proc/PID/cmdline shows) and never logged.
      EXPECT_EQ(std::strlen(argv[3]), 0u);
      EXPECT_EQ(logText.find(c.args[2]), std::string::npos);
    }
    // The last entry is the 16-byte start shared by both long passwords, so it also finds a copy
    // cut to 16 bytes.
    for (const char* secret : {"bob-pw", "blockpw", "0123456789abcdef"}) {
      EXPECT_EQ(logText.find(secret), std::string::npos) << secret;
    }
  }
}

TEST(TerminalCommandLine, ConferenceNumbersAreDecimalDigitsOnly) {
  struct {
    const char* text;
    bool ok;
    DWORD value;
  } cases[] = {{"0", true, 0}, {"1001", true, 1001}, {"4294967295", true, 0xFFFFFFFF}, {"4294967296", false, 0},
               {"", false, 0}, {"12ab", false, 0}, {"-1", false, 0}, {" 5", false, 0}, {"99999999999", false, 0}};
  // 4294967295 is the largest value a DWORD holds, and one more is refused rather than wrapped to
  // 0. "-1" and " 5" are inputs that strtoul would accept, so a parser built on it needs its own
  // digit check.
  for (const auto& c : cases) {
    DWORD value = 0;
    EXPECT_EQ(ParseConferenceNumber(c.text, value), c.ok) << c.text;
    // The value after a failed parse is left open; the 0 in those rows is never compared.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
