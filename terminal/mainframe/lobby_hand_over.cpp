/*
 * Decides, while holding the block's mutex throughout, whose sign-in stands in the shared login
 * block. With a new block or no live lobby recorded, the terminal's own goes in; otherwise lobby's
 * stays and is only compared with it. Either way the terminal records its process id for the
 * others to find.
 */
#include "lobby_hand_over.h"

#include "lobby_link.h"
#include "login_share_block.h"
#include "program_message.h"

LobbyHandOver HandOverToLobby(CShareMemory& block, const LoginInfo& info, DWORD ownPid, CLogWriter* log,
                              const LobbyNoticePoster& post) {
  LobbyHandOver result;
  if (!block.IsOpened()) return result;
  CShareMemoryLock lock(block);
  CLoginShareBlock fields(block.GetView());
  const DWORD lobbyPid = fields.GetPresencePid();
  const bool attached = lobbyPid != 0 && IsLiveProgram(lobbyPid, kPresenceProgramName);
  if (!block.Existed() || !attached) {
    fields.SetConference(info.conferenceId);
    fields.SetUserId(info.ownUserId);
    bool written = fields.SetUserName(info.account);
    // The setter stands left of && so that it runs even when an earlier field did not fit; one
    // refused field does not keep the later ones out.
    written = fields.SetPassword(info.password) && written;
    written = fields.SetServerAddress(info.serverAddress) && written;
    if (!written && log) log->Log(1, "The sign-in does not fit the shared login block; a field was left as it was");
    fields.SetSameLogin(0);
    fields.SetTerminalPid(ownPid);
    result.wroteSignIn = true;
    return result;
  }
  const bool same = fields.GetUserName() == info.account && fields.GetPassword() == info.password &&
                    fields.GetServerAddress() == info.serverAddress && fields.GetUserId() == info.ownUserId;
  if (same) {
    fields.SetSameLogin(1);
    result.posted = post ? post(lobbyPid)
                         : PostProgramMessage(kPresenceProgramName, lobbyPid, WM_TERMINAL_NOTICE, 0, 0);
    if (!result.posted && log) log->Log(1, "lobby (process %u) could not be told of the same login", lobbyPid);
  } else {
    fields.SetSameLogin(0);
  }
  result.sameLogin = same;
  fields.SetTerminalPid(ownPid);
  return result;
}
