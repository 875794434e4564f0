#include "lobby_link.h"

#include <memory>

#include "avconfig.h"
#include "login_share_block.h"
#include "process_start.h"
#include "program_message.h"

bool IsLobbyAttached(CShareMemory& block) {
  if (!block.IsOpened()) return false;
  const DWORD pid = CLoginShareBlock(block.GetView()).GetPresencePid();
  return pid != 0 && IsLiveProgram(pid, kPresenceProgramName);
}

bool ShowOrStartLobby(CShareMemory& block, const std::string& avconfig, CLogWriter* log) {
  std::unique_ptr<CShareMemoryLock> lock;
  if (block.IsOpened()) {
    lock = std::make_unique<CShareMemoryLock>(block);
    if (IsLobbyAttached(block)) {
      const DWORD pid = CLoginShareBlock(block.GetView()).GetPresencePid();
      const bool posted = PostProgramMessage(kPresenceProgramName, pid, kShowProgramMessage.message,
                                             kShowProgramMessage.wParam, kShowProgramMessage.lParam);
      if (!posted && log) log->Log(1, "lobby (process %u) could not be asked to show itself", pid);
      return posted;
    }
  }
  const std::string path = ReadAvProgramPath(avconfig, kAvSectionInvite, log);
  if (path.empty()) {
    if (log) log->Log(1, "No presence program is configured in %s", avconfig.c_str());
    return false;
  }
  ProcessStartOptions options;
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) options.workingDir = slash == 0 ? "/" : path.substr(0, slash);
  std::string error;
  if (!StartProcess({path}, options, nullptr, &error)) {
    if (log) log->Log(1, "The presence program %s could not be started: %s", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

void ClearLoginBlockAtExit(CShareMemory& block, CLogWriter* log) {
  if (!block.IsOpened()) return;
  CShareMemoryLock lock(block);
  CLoginShareBlock fields(block.GetView());
  if (IsLobbyAttached(block)) {
    fields.SetSameLogin(0);
    fields.SetTerminalPid(0);
  } else {
    fields.Zero();
  }
}
