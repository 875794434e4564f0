// The login block's fields as tests read them: one copy, taken under the block's lock from any
// holder (the terminal, lobby or the test itself).
#pragma once

#include <string>

#include "login_share_block.h"
#include "share_memory.h"

struct BlockFields {
  DWORD conference = 0, userId = 0, presencePid = 0, terminalPid = 0, sameLogin = 0;
  std::string user, password, server;
  static BlockFields Read(CShareMemory& memory) {
    BlockFields f;
    CShareMemoryLock lock(memory);
    CLoginShareBlock b(memory.GetView());
    f.conference = b.GetConference();
    f.userId = b.GetUserId();
    f.presencePid = b.GetPresencePid();
    f.terminalPid = b.GetTerminalPid();
    f.sameLogin = b.GetSameLogin();
    f.user = b.GetUserName();
    f.password = b.GetPassword();
    f.server = b.GetServerAddress();
    return f;
  }
};
