// The terminal's command line as lobby builds it: program path, server address, user name,
// password and, optionally, the conference number. The password argument never stays visible:
// "" keeps the password of the shared block, "-" reads one line from standard input, and a
// literal is taken with a warning and overwritten in place at once, so /proc/PID/cmdline no longer
// shows it. The password is never logged.
#pragma once
#include <istream>
#include <ostream>
#include <string>

#include "log_writer.h"
#include "login_info.h"

enum class CommandLineUse {
  Ignored,  // fewer than three arguments after the program name
  Taken,    // server, user, password and conference number are in the sign-in record
  Refused,  // an argument does not fit its field: nothing was taken (see `refusal`)
};

struct CommandLineResult {
  CommandLineUse use = CommandLineUse::Ignored;
  std::string refusal;  // for the user, when refused
  bool passwordGiven = false;  // taken with a password of its own (not lobby's "")
};

inline constexpr const char* kPasswordOnCommandLineWarning = "a password on the command line is visible to other users";
inline constexpr const char* kReadPasswordArgument = "-";

// Reads argv into `info`. argv's password argument is overwritten when it was a literal. `input`
// gives the line for "-"; `warnings` takes the literal-password warning (standard error).
CommandLineResult ReadTerminalCommandLine(int argc, char** argv, LoginInfo& info, CLogWriter* log,
                                          std::istream& input, std::ostream& warnings);

// A conference number: decimal digits only, fitting 32 bits; false otherwise.
bool ParseConferenceNumber(const std::string& text, DWORD& value);
