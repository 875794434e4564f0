// The main window's hand-over of the sign-in with the presence program (lobby) through the shared
// login block, at creation, under the block's mutex.
#pragma once
#include <functional>

#include "log_writer.h"
#include "login_info.h"
#include "share_memory.h"

struct LobbyHandOver {
  bool wroteSignIn = false;  // the terminal's sign-in went into the block
  bool sameLogin = false;    // lobby signed in with the same login (flag 1)
  bool posted = false;       // WM_USER+100 (0, 0) reached lobby
};

// Posts WM_USER+100 (0, 0) to lobby running as pid; the default is PostProgramMessage.
using LobbyNoticePoster = std::function<bool(DWORD pid)>;

// Nothing when the block is not open. With a new block or no live lobby attached (pid at 92 0,
// dead or another program): conference id, own user id, account, password and server address
// written, same-login 0, own pid at 96. With lobby attached: when the block's user name, password
// and server address equal the account, password and server address byte for byte and its user id
// is the own id, same-login 1 and lobby told; otherwise same-login 0 and lobby's sign-in left in
// place. The own pid goes to 96 in every case.
LobbyHandOver HandOverToLobby(CShareMemory& block, const LoginInfo& info, DWORD ownPid, CLogWriter* log = nullptr,
                              const LobbyNoticePoster& post = {});
