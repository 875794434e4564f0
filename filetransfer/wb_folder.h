// Whiteboard server folders: the rules a folder name from the server or from another member must
// meet before it goes into a download address, and the address itself.
#pragma once
#include <string>
#include <string_view>

// Refuses an empty name, "." and "..", a leading '.', and any '/', '\', '%', NUL or control byte.
bool IsAcceptableWbFolder(std::string_view folder);
// Every byte outside the unreserved URL characters as %XX.
std::string PercentEncode(std::string_view bytes);
// "host" or "host:port" with a host of letters, digits, '.' and '-' only.
bool IsAcceptableHttpHost(std::string_view host);
// "http://<host>/WBShare/<conf>/<folder>/<folder><page>", the folder given as CP936 bytes.
std::string WbPageUrl(const std::string& host, int conferenceId, const std::string& folderCp936, unsigned page);
