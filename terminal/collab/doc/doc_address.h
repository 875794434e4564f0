// Where a document page loads from. A document stored on the file server (kind 1) is opened from
// this terminal's own conference server, whatever host the address names: the scheme and "://"
// are kept, the host (with any port) becomes the own server's web host, and the path from the
// first "/" after the host is kept. A link (kind 2) opens as given. No window code here.
#pragma once
#include <cstdint>
#include <string>

// The address a document of the kind opens at, with `host` as the own server's web host; empty
// when a kind-1 address has no "://" after its first character or no "/" after the host.
std::string DocumentAddress(uint8_t kind, const std::string& url, const std::string& host);
