// What a receiving terminal lets through of a navigation another member sent, and how the address
// box's text is read. No window code here.
#pragma once
#include <string>

// The URL's scheme in lower case ("" when it has none).
std::string UrlScheme(const std::string& url);
// http and https URLs and "about:blank" only: file:, javascript:, data: and the rest would run or
// read something on this machine.
bool IsReceivableUrl(const std::string& url);
// Of received header lines only one "Content-Type: value" line is kept, without CR or LF in it;
// the result is "Content-Type: value\r\n" or "".
std::string FilterReceivedHeaders(const std::string& headers);
// The Content-Type value of headers already filtered ("" when none).
std::string ContentTypeOf(const std::string& filteredHeaders);
// The address box's text as a URL: trimmed; without a scheme, "http://" goes in front.
std::string AddressToUrl(const std::string& text);
