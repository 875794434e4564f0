// The terminal's side of the shared login block and of the presence program (lobby): whether
// lobby is attached, "邀请加入" (show lobby, or start it), and the block's clean-up at exit. Every
// access to the block holds its mutex.
#pragma once
#include <string>

#include "log_writer.h"
#include "share_memory.h"

inline constexpr const char* kPresenceProgramName = "lobby";

// Lobby is attached when the block records a process (at 92) that is a live "lobby" of this user;
// a dead pid or another program counts as none. Call with the block's mutex held.
bool IsLobbyAttached(CShareMemory& block);

// The body of the main window's command 33044 "邀请加入": an attached lobby gets WM_SHOWWINDOW
// (TRUE, 0) on its socket; otherwise the "path" of section "邀请加入" of avconfig.ini (`avconfig`)
// is started with argv {path} in its own folder, no shell. True when lobby was shown or started;
// otherwise *whyNot (when given) says why in the user's words and what to fix: no avconfig.ini, no
// "path" in it, a program that does not start, a running lobby that does not answer.
bool ShowOrStartLobby(CShareMemory& block, const std::string& avconfig, CLogWriter* log = nullptr,
                      std::string* whyNot = nullptr);

// The terminal's exit step for the block: with lobby attached only the terminal's process (96)
// and the same-login flag (100) are cleared (lobby keeps its sign-in there); otherwise all 104
// bytes are zeroed. Nothing happens when the block is not open, or when it names another live
// terminal of this user (a second copy that did not sign in leaves the first one's block alone).
void ClearLoginBlockAtExit(CShareMemory& block, CLogWriter* log = nullptr);
