// Signs the terminal's global command channel (g_CommandManager on g_LoginInfo) in to a fake
// conference server on loopback, with the fast stream timings: the setup of tests that drive the
// panes on the session globals.
#pragma once

#include <cstdint>
#include <string>

#include "command_manager.h"
#include "fast_timings.h"
#include "login_info.h"

// The fast stream timings for a command manager, with the handshake replies given three real seconds
// (scaled under the sanitizers): at a tenth of a real second a loaded machine misses them now and then,
// which no test of the panes is about.
inline void UseFastTimings(CCommandManager& manager) {
  manager.SetStreamTimings(testkit::FastStreamTimings());
  CommandManagerTimeouts timeouts;
  timeouts.replySeconds = 300;
  manager.SetTimeouts(timeouts);
}

inline bool SignInGlobalTerminal(uint16_t port, const std::string& user, uint32_t conference, std::string* error) {
  UseFastTimings(g_CommandManager);
  g_LoginInfo.serverAddress = "127.0.0.1";
  g_LoginInfo.serverPort = port;
  g_LoginInfo.userName = g_LoginInfo.account = user;
  g_LoginInfo.password = "pw";
  g_LoginInfo.conferenceId = conference;
  return g_CommandManager.Login(&g_LoginInfo, *error);
}
