/*
 * Turns argv into the sign-in record, keeping the password out of the log and out of argv. The
 * arguments are logged first, then the password is taken from argv or the input stream, and then
 * the three text fields are checked. The record is written only after every check has passed, so a
 * refusal leaves it as it was. Both ways out after the password was read wipe the local copy.
 */
#include "terminal_command_line.h"

#include <cstring>

#include "secure_wipe.h"
#include "session_strings.h"
#include "wire_text.h"

namespace {

constexpr int kServerArg = 1, kUserArg = 2, kPasswordArg = 3, kConferenceArg = 4;

CommandLineResult Refuse(CLogWriter* log, const char* what, const char* text) {
  if (log) log->Log(1, "Command line refused: the %s does not fit its field", what);
  return CommandLineResult{CommandLineUse::Refused, text};
}

}  // namespace

// At most ten characters keep n far below the 64-bit limit, so the range test after the loop can
// be relied on: "4294967295" passes and "4294967296" does not. value is written only on success,
// so the caller's default survives a refusal.
bool ParseConferenceNumber(const std::string& text, DWORD& value) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 0xFFFFFFFFull) return false;
  value = static_cast<DWORD>(n);
  return true;
}

CommandLineResult ReadTerminalCommandLine(int argc, char** argv, LoginInfo& info, CLogWriter* log,
                                          std::istream& input, std::ostream& warnings) {
  // The argument count including the program name, then every argument but the password.
  if (log) {
    std::string line = "Command Line Params Count = " + std::to_string(argc);
    for (int i = 0; i < argc; ++i) {
      if (i == kPasswordArg) continue;
      line += " ";
      line += argv[i] ? argv[i] : "";
    }
    log->Log(1, "%s", line.c_str());
  }
  // argc counts the program name, so 4 is the smallest count for which argv[kPasswordArg] is the
  // password.
  if (argc < 4) return {};

  // The password first: a literal must not stay readable, whatever else is wrong.
  std::string password;
  char* passwordArg = argv[kPasswordArg];
  bool readFromInput = false;
  if (passwordArg && std::strcmp(passwordArg, kReadPasswordArgument) == 0) {
    readFromInput = true;
    std::getline(input, password);
    // getline removes only the line feed, so a line ending in CR LF would otherwise leave "\r" as
    // part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
  } else if (passwordArg && passwordArg[0] != '\0') {
    password = passwordArg;
    std::memset(passwordArg, 0, std::strlen(passwordArg));
    warnings << "confdesk: " << kPasswordOnCommandLineWarning << std::endl;
    if (log) log->Log(1, "Warning: %s", kPasswordOnCommandLineWarning);
  }

  const std::string server = argv[kServerArg] ? argv[kServerArg] : "";
  const std::string user = argv[kUserArg] ? argv[kUserArg] : "";
  CommandLineResult result{CommandLineUse::Taken, {}};
  // The first field that does not fit decides the refusal text; the log names that field but not
  // its content.
  if (!FitsCp936Field(server, kServerAddressField)) result = Refuse(log, "server address", kServerAddressRefused);
  else if (!FitsCp936Field(user, kUserNameField)) result = Refuse(log, "user name", kUserNameRefused);
  else if (!FitsCp936Field(password, kPasswordField)) result = Refuse(log, "password", kPasswordRefused);
  if (result.use == CommandLineUse::Refused) {
    SecureWipe(password);
    return result;
  }

  info.serverAddress = server;
  info.userName = user;
  // An empty password (lobby's "" or an empty line) keeps the one the shared block gave.
  if (!password.empty()) {
    // The old password is wiped explicitly before it is replaced, not left to the assignment.
    info.WipePassword();
    info.password = password;
    result.passwordGiven = true;
  } else if (readFromInput && log) {
    log->Log(1, "No password on standard input; the shared block's password stays");
  }
  SecureWipe(password);

  // Cleared first, so a number already in the record cannot preselect a room when the argument is
  // absent or is not a number.
  info.conferenceId = 0;
  if (argc == 5) {
    const std::string text = argv[kConferenceArg] ? argv[kConferenceArg] : "";
    DWORD number = 0;
    if (ParseConferenceNumber(text, number)) {
      info.conferenceId = number;
    } else if (log) {
      log->Log(1, "The conference number \"%s\" is not a number; no room is preselected", text.c_str());
    }
  }
  return result;
}
