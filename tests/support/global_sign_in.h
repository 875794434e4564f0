// Signs the terminal's global command channel (g_CommandManager on g_LoginInfo) in to a fake
// conference server on loopback, with the fast stream timings: the setup of tests that drive the
// panes on the session globals.
#pragma once

#include <cstdint>
#include <string>

#include "command_manager.h"
#include "fast_timings.h"
#include "login_info.h"

inline bool SignInGlobalTerminal(uint16_t port, const std::string& user, uint32_t conference, std::string* error) {
  g_CommandManager.SetStreamTimings(testkit::FastStreamTimings());
  g_LoginInfo.serverAddress = "127.0.0.1";
  g_LoginInfo.serverPort = port;
  g_LoginInfo.userName = g_LoginInfo.account = user;
  g_LoginInfo.password = "pw";
  g_LoginInfo.conferenceId = conference;
  // The fast timings give the server's reply a tenth of a real second; a loaded machine may miss
  // that once, which is no fault of the panes under test: try again a few times.
  for (int attempt = 0; attempt < 3; ++attempt)
    if (g_CommandManager.Login(&g_LoginInfo, *error)) return true;
  return false;
}
