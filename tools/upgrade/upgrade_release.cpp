/*
 * Takes a trusted comment apart and puts versions in order. ParseReleaseComment collects the two
 * fields it knows and passes the version through ParseReleaseVersion, so a comment it accepts
 * holds a version that CompareReleaseVersions can take. The functions share no state.
 */
#include "upgrade_release.h"

#include <tuple>

bool ParseReleaseVersion(std::string_view text, std::vector<unsigned long>& parts) {
  parts.clear();
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty part covers "", "3." and "3..2". Nine digits keep the value below 1000000000, which
    // fits a 32-bit unsigned long.
    if (part.empty() || part.size() > 9 || parts.size() == 8) return false;
    unsigned long value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

int CompareReleaseVersions(std::string_view a, std::string_view b) {
  std::vector<unsigned long> x, y;
  ParseReleaseVersion(a, x);
  ParseReleaseVersion(b, y);
  // Compared as numbers, not text: "3.10" is above "3.9", and "3.2" equals "3.2.0".
  for (size_t i = 0; i < x.size() || i < y.size(); ++i) {
    const unsigned long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

bool ParseReleaseComment(std::string_view comment, ReleaseComment& out, std::string& error) {
  out = ReleaseComment{};
  bool haveFile = false, haveVersion = false;
  size_t start = 0;
  // Two separators in a row give an empty field, which matches neither key. After the last field
  // start becomes size + 1, which ends the loop.
  while (start <= comment.size()) {
    size_t end = comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = comment.size();
    const std::string_view field = comment.substr(start, end - start);
    start = end + 1;
    for (auto [key, value, seen] : {std::tuple{std::string_view("file:"), &out.file, &haveFile},
                                    std::tuple{std::string_view("version:"), &out.version, &haveVersion}}) {
      if (field.substr(0, key.size()) != key) continue;
      // A repeated field is refused instead of letting one of the two win.
      if (*seen) {
        error = "signature: the trusted comment names its " + std::string(key.substr(0, key.size() - 1)) + " twice";
        return false;
      }
      *seen = true;
      *value = std::string(field.substr(key.size()));
    }
  }
  std::vector<unsigned long> parts;
  if (!haveFile || out.file.empty()) {
    error = "signature: the trusted comment names no archive file";
    return false;
  }
  if (!haveVersion || !ParseReleaseVersion(out.version, parts)) {
    error = "signature: the trusted comment gives no version";
    return false;
  }
  return true;
}
