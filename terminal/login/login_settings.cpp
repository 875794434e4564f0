/*
 * Keeps what the login dialog remembers between runs as keys of one ini section, and turns a typed
 * server address into dotted IPv4 text. Readers and writers build on the same key names, so a
 * change to a key must reach both. No state is held between calls: each works on the ini file
 * named by its argument, or asks the name service. A password that cannot be opened or protected
 * is dropped with a log line and the login record stays usable without it.
 */
#include "login_settings.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>

#include "data_protection.h"
#include "ini_file.h"
#include "login_resources.h"
#include "terminal_config.h"

namespace {

constexpr const char* kKeyUserName = "UserName";
constexpr const char* kKeyRemember = "Reserve";
constexpr const char* kKeyPassword = "UserPWD";
constexpr DWORD kUserNameRead = 30;  // bytes read of "UserName", NUL included

std::string HistoryKey(int n) { return "IP" + std::to_string(n); }

}  // namespace

std::vector<std::string> ReadServerHistory(const std::string& ini) {
  std::vector<std::string> list;
  for (int n = 0; n < kServerHistoryMax; ++n) {
    std::string value = GetPrivateProfileString(kSystemSection, HistoryKey(n).c_str(), "", ini.c_str());
    // The keys must run without a gap: with "IP0" and "IP2" set but "IP1" empty, the list holds
    // "IP0" alone.
    if (value.empty()) break;
    list.push_back(std::move(value));
  }
  return list;
}

// For typed "b" and the list a, b, c the keys become IP0=b, IP1=a, IP2=c. The number advances just
// for an entry that is written, so skipping the duplicate leaves no gap at which the reader would
// stop.
void WriteServerHistory(const std::string& ini, const std::string& typed, const std::vector<std::string>& list) {
  WritePrivateProfileString(kSystemSection, HistoryKey(0).c_str(), typed.c_str(), ini.c_str());
  int n = 1;
  for (const std::string& entry : list) {
    if (entry == typed) continue;
    WritePrivateProfileString(kSystemSection, HistoryKey(n++).c_str(), entry.c_str(), ini.c_str());
  }
}

RememberedLogin ReadRememberedLogin(const std::string& ini, CLogWriter* log) {
  RememberedLogin login;
  char user[kUserNameRead] = {};
  GetPrivateProfileString(kSystemSection, kKeyUserName, "", user, sizeof user, ini.c_str());
  login.user = user;
  login.remember = static_cast<int>(GetPrivateProfileInt(kSystemSection, kKeyRemember, 0, ini.c_str()));
  // With the flag at 0 the password key is not read at all; a value other than 0 counts as
  // remembered.
  if (login.remember == 0) return login;
  std::string error;
  switch (ReadProtectedPassword(ini, kSystemSection, kKeyPassword, login.password, &error)) {
    case PasswordReadResult::Ok:
    case PasswordReadResult::Missing:
      break;
    case PasswordReadResult::Legacy:
      if (log) log->Log(1, "The remembered password was stored in clear; it is stored protected now");
      break;
    case PasswordReadResult::Failed:
      // Whatever the failed read may have left in the output is dropped, so the caller sees either
      // a usable password or an empty one.
      login.password.clear();
      if (log) log->Log(1, "The remembered password cannot be opened (%s); the field stays empty", error.c_str());
      break;
  }
  return login;
}

void WriteRememberedLogin(const std::string& ini, const std::string& user, int remember, const std::string& password,
                          CLogWriter* log) {
  WritePrivateProfileString(kSystemSection, kKeyUserName, user.c_str(), ini.c_str());
  char flag[16];
  std::snprintf(flag, sizeof flag, "%d", remember ? 1 : 0);
  WritePrivateProfileString(kSystemSection, kKeyRemember, flag, ini.c_str());
  if (!remember) {
    // A null value deletes the key, where an empty string would leave it in the file.
    WritePrivateProfileString(kSystemSection, kKeyPassword, nullptr, ini.c_str());
    return;
  }
  std::string error;
  if (!WriteProtectedPassword(ini, kSystemSection, kKeyPassword, password, &error)) {
    // The old key goes too, otherwise a password stored earlier would stay beside the new user
    // name.
    WritePrivateProfileString(kSystemSection, kKeyPassword, nullptr, ini.c_str());
    if (log) log->Log(1, "The password cannot be stored protected (%s); it is not remembered", error.c_str());
  }
}

bool ResolveServerAddress(const std::string& typed, std::string& dotted, std::string* whyNot, CLogWriter* log) {
  in_addr address{};
  if (inet_pton(AF_INET, typed.c_str(), &address) == 1) {
    dotted = typed;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the server address field holds dotted IPv4 text
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // An empty field counts as an unknown name without asking the resolver; `found` then stays null,
  // which the steps below test before using or freeing it.
  const int result = typed.empty() ? EAI_NONAME : getaddrinfo(typed.c_str(), nullptr, &hints, &found);
  char text[INET_ADDRSTRLEN] = {};
  bool ok = false;
  if (result == 0 && found) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The text is copied into a local buffer because the address list is freed next.
    ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
  }
  if (found) freeaddrinfo(found);
  if (ok) {
    dotted = text;
    return true;
  }
  // A result of 0 without an address gets its own words, as gai_strerror(0) would describe
  // success.
  if (log)
    log->Log(1, "The server name \"%s\" does not resolve: %s", typed.c_str(),
             result ? gai_strerror(result) : "no address");
  if (whyNot) {
    // A name service that did not answer may answer later; a name it does not know is mistyped.
    const bool noAnswer = result == EAI_AGAIN;
    *whyNot = std::string(kTextBadServerAddress) + "\n服务器名称“" + typed + "”" +
              (noAnswer ? "暂时无法解析：域名服务器没有应答。请检查网络连接后再试。"
                        : "无法解析：找不到这个名称的计算机。请检查输入的服务器地址。");
  }
  return false;
}
