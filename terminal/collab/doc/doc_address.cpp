/*
 * Splices the given host between a stored address's scheme and path; links pass untouched.
 */
#include "doc_address.h"

#include "doc_records.h"

std::string DocumentAddress(uint8_t kind, const std::string& url, const std::string& host) {
  if (kind == kDocKindLink) return url;
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return {};
  // Searching past the separator skips its own slashes.
  const size_t path = url.find('/', scheme + 3);
  if (path == std::string::npos) return {};
  return url.substr(0, scheme + 3) + host + url.substr(path);
}
