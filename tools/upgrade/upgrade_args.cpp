/*
 * Checks both command-line arguments by their form alone and fills the result only once both pass,
 * so a refused call leaves the caller's struct untouched. A server is split into host and
 * remainder, and the remainder must be empty or a colon and port.
 */
#include "upgrade_args.h"

#include <cctype>

namespace {

bool IsPort(std::string_view text) {
  // Five digits at most keep value within 99999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

}  // namespace

bool IsValidUpgradeServer(std::string_view server) {
  if (server.empty() || server.size() > 255) return false;
  std::string_view rest;
  if (server.front() == '[') {
    const size_t close = server.find(']');
    // "[]" gives close 1 and is refused; "[::1]:80" gives 4, leaving ":80" as rest.
    if (close == std::string_view::npos || close < 2) return false;
    for (char c : server.substr(1, close - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    rest = server.substr(close + 1);
  } else {
    const size_t colon = server.find(':');
    const std::string_view host = server.substr(0, colon);
    if (host.empty() || host.front() == '-' || host.front() == '.') return false;
    for (char c : host) {
      if (!IsHostChar(c)) return false;
    }
    // Splitting at the first colon makes "a:1:2" fail, as IsPort meets the second colon.
    rest = colon == std::string_view::npos ? std::string_view() : server.substr(colon);
  }
  if (rest.empty()) return true;
  return rest.front() == ':' && IsPort(rest.substr(1));
}

bool IsValidUpgradeArchive(std::string_view archive) {
  constexpr std::string_view kSuffix = ".zip";
  if (archive.size() <= kSuffix.size() || archive.size() > 200) return false;
  if (archive.front() == '.' || archive.front() == '-') return false;
  if (archive.substr(archive.size() - kSuffix.size()) != kSuffix) return false;
  for (char c : archive) {
    // Unsigned, so UTF-8 bytes from 0x80 up don't compare as negative and count as control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

bool ParseUpgradeArgs(int argc, const char* const* argv, UpgradeArgs& out) {
  if (argc != 3 || !argv[1] || !argv[2]) return false;
  if (!IsValidUpgradeServer(argv[1]) || !IsValidUpgradeArchive(argv[2])) return false;
  out.server = argv[1];
  out.archive = argv[2];
  // The length check guarantees a non-empty name here.
  out.programName = out.archive.substr(0, out.archive.size() - 4);
  return true;
}
