// The login dialog's keys in section "SystemParam" of the terminal's ini file: the server address
// history ("IP0" .. "IP9", the newest first), the last account ("UserName"), the remember flag
// ("Reserve") and the remembered password ("UserPWD", stored protected, present only while
// "Reserve" is 1). Also the address check of "下一步": dotted IPv4 or a host name resolved to one.
#pragma once
#include <string>
#include <vector>

#include "log_writer.h"

inline constexpr int kServerHistoryMax = 10;  // "IP0" .. "IP9" are read back

// The addresses under "IP0", "IP1", ... up to "IP9", stopping at the first missing or empty key.
std::vector<std::string> ReadServerHistory(const std::string& ini);
// "IP0" = typed, then every entry of `list` that differs from it byte-wise under "IP1", "IP2", ...
// in list order (an entry beyond number 9 is written but no longer read).
void WriteServerHistory(const std::string& ini, const std::string& typed, const std::vector<std::string>& list);

struct RememberedLogin {
  std::string user;
  int remember = 0;
  std::string password;  // empty unless remembered and readable
};
// "UserName", "Reserve" and, when "Reserve" is not 0, the unprotected "UserPWD". A protected value
// that does not open gives an empty password (with a log line); a plain value of an earlier
// version is used and at once rewritten protected.
RememberedLogin ReadRememberedLogin(const std::string& ini, CLogWriter* log = nullptr);
// Writes "UserName" and "Reserve"; with remember the password protected under "UserPWD", without
// it "UserPWD" is deleted. A password that cannot be protected is not stored (log line).
void WriteRememberedLogin(const std::string& ini, const std::string& user, int remember, const std::string& password,
                          CLogWriter* log = nullptr);

// The address to connect to for what the user typed: a dotted IPv4 address as it is, otherwise
// the first IPv4 address the name resolves to, as dotted text. False when it does not resolve,
// with what the user reads in *whyNot ("MCU IP地址不正确！", then the name as typed and whether no
// such name exists or the name service did not answer) and the resolver's own words in the log.
bool ResolveServerAddress(const std::string& typed, std::string& dotted, std::string* whyNot = nullptr,
                          CLogWriter* log = nullptr);
