#include "web_policy.h"

#include <cctype>

namespace {
std::string Lower(std::string s) {
  // The cast is needed because std::tolower is undefined for negative values, which bytes of UTF-8
  // text give where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
constexpr const char kContentType[] = "content-type:";
}  // namespace

std::string UrlScheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return Lower(url.substr(0, colon));
}

bool IsReceivableUrl(const std::string& url) {
  for (char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;  // no controls or spaces in a sent URL
  const std::string scheme = UrlScheme(url);
  if (scheme == "http" || scheme == "https") return url.size() > scheme.size() + 3 && url.compare(scheme.size(), 3, "://") == 0;
  return Lower(url) == "about:blank";
}

std::string FilterReceivedHeaders(const std::string& headers) {
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find("\r\n", at);
    const std::string line = headers.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? headers.size() : end + 2;
    // Lines are split only at a CR LF pair, so a lone CR or LF can remain inside one; such a line
    // is dropped whole.
    if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) continue;
    if (line.size() <= sizeof kContentType - 1 || Lower(line.substr(0, sizeof kContentType - 1)) != kContentType)
      continue;
    std::string value = line.substr(sizeof kContentType - 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    if (value.empty()) continue;
    // The first usable line wins and is rewritten with one spelling, which ContentTypeOf compares
    // exactly.
    return "Content-Type: " + value + "\r\n";
  }
  return {};
}

std::string ContentTypeOf(const std::string& filtered) {
  const std::string prefix = "Content-Type: ";
  if (filtered.compare(0, prefix.size(), prefix) != 0) return {};
  std::string value = filtered.substr(prefix.size());
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

std::string AddressToUrl(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string url = text.substr(b, e - b);
  if (url.empty()) return url;
  const std::string scheme = UrlScheme(url);
  // "localhost:8080/x" reads as a scheme; only a scheme followed by "//" or a known one counts.
  const bool known = scheme == "http" || scheme == "https" || scheme == "file" || scheme == "about" ||
                     scheme == "javascript" || scheme == "data" || scheme == "ftp";
  if (scheme.empty() || (!known && url.compare(scheme.size(), 3, "://") != 0)) url = "http://" + url;
  return url;
}
