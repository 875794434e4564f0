/*
 * Checks the host and folder names that go into a whiteboard page's URL and builds that URL, with
 * the folder percent-encoded byte by byte.
 */
#include "wb_folder.h"

#include <cstdio>

bool IsAcceptableWbFolder(std::string_view folder) {
  if (folder.empty() || folder.front() == '.') return false;  // also "." and ".."
  // Read as unsigned, so bytes from 0x80 up, as in CP936 text, are not taken for control
  // characters.
  for (unsigned char c : folder) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%') return false;
  }
  return true;
}

std::string PercentEncode(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      // A space becomes "%20": three characters and the terminator fill hex.
      snprintf(hex, sizeof(hex), "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

bool IsAcceptableHttpHost(std::string_view host) {
  const size_t colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  if (name.empty() || name.size() > 253) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view port = host.substr(colon + 1);
  // Five digits at most keep value within 99999, so it cannot overflow; 65536 is then refused by
  // the range check.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value > 0 && value <= 65535;
}

std::string WbPageUrl(const std::string& host, int conferenceId, const std::string& folderCp936, unsigned page) {
  const std::string folder = PercentEncode(folderCp936);
  // Conference 7, folder "a b" and page 2 give the path "/WBShare/7/a%20b/a%20b2".
  return "http://" + host + "/WBShare/" + std::to_string(conferenceId) + "/" + folder + "/" + folder +
         std::to_string(page);
}
