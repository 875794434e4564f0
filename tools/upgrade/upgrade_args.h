// selfupdate's command line: exactly two arguments, the server and the archive name, as the
// terminal passes them. Both end up in a URL and the archive's name also names the program to end,
// so anything that could change what the request or the name means is refused.
#pragma once
#include <string>
#include <string_view>

struct UpgradeArgs {
  std::string server;       // "host", "host:port" or "[v6]:port"
  std::string archive;      // "confdesk.zip"
  std::string programName;  // "confdesk": the archive's name without ".zip"
};

// A host name or address with an optional port; no scheme, path, query, user or blank.
bool IsValidUpgradeServer(std::string_view server);
// One path component ending ".zip", not starting with '.', without control characters.
bool IsValidUpgradeArchive(std::string_view archive);
// argv[0] is the program; false unless argc is 3 and both arguments are valid.
bool ParseUpgradeArgs(int argc, const char* const* argv, UpgradeArgs& out);
