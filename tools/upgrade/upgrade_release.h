// What a release's signature vouches for besides the bytes: its trusted comment names the
// archive's file and its version ("file:confdesk.zip version:3.2.1", fields separated by blanks
// or tabs, others such as minisign's "timestamp:..." ignored). selfupdate keeps the version it
// installed in the program folder ("selfupdate.version", put in place with the release's files)
// and takes only a newer one.
#pragma once
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kUpgradeVersionFile = "selfupdate.version";

struct ReleaseComment {
  std::string file;
  std::string version;
};

// The comment's "file:" and "version:" fields, each exactly once, the version well formed;
// false with the reason otherwise.
bool ParseReleaseComment(std::string_view comment, ReleaseComment& out, std::string& error);

// A version: 1 to 8 decimal numbers of at most 9 digits, separated by '.'. False otherwise.
bool ParseReleaseVersion(std::string_view text, std::vector<unsigned long>& parts);

// Compares two well-formed versions number by number (missing numbers count as 0): <0, 0, >0.
int CompareReleaseVersions(std::string_view a, std::string_view b);
