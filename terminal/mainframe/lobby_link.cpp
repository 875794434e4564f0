/*
 * Decides from the process recorded in the shared login block whether a live lobby is there, and
 * uses that answer to show or start it and to clean the block when the terminal leaves. The check
 * takes no lock itself, so both callers hold the mutex around it; the pid they act on is then the
 * one that was checked.
 */
#include "lobby_link.h"

#include <unistd.h>

#include <memory>

#include "avconfig.h"
#include "login_share_block.h"
#include "paths.h"
#include "process_start.h"
#include "program_message.h"

bool IsLobbyAttached(CShareMemory& block) {
  if (!block.IsOpened()) return false;
  const DWORD pid = CLoginShareBlock(block.GetView()).GetPresencePid();
  return pid != 0 && IsLiveProgram(pid, kPresenceProgramName);
}

namespace {
// How the texts name the presence program.
constexpr const char* kPresenceProgramText = "在线程序 lobby";
}  // namespace

bool ShowOrStartLobby(CShareMemory& block, const std::string& avconfig, CLogWriter* log, std::string* whyNot) {
  auto refuse = [whyNot](const std::string& text) {
    if (whyNot) *whyNot = "邀请加入无法打开：" + text;
    return false;
  };
  // Declared outside the if so that the mutex stays held until the function returns, through the
  // start of the program too. With a closed block it stays empty and lobby is started without a
  // lock.
  std::unique_ptr<CShareMemoryLock> lock;
  if (block.IsOpened()) {
    lock = std::make_unique<CShareMemoryLock>(block);
    if (IsLobbyAttached(block)) {
      const DWORD pid = CLoginShareBlock(block.GetView()).GetPresencePid();
      const bool posted = PostProgramMessage(kPresenceProgramName, pid, kShowProgramMessage.message,
                                             kShowProgramMessage.wParam, kShowProgramMessage.lParam);
      if (posted) return true;
      if (log) log->Log(1, "lobby (process %u) could not be asked to show itself", pid);
      return refuse("正在运行的在线程序 lobby（进程 " + std::to_string(pid) + "）没有响应，请关闭它后再试。");
    }
  }
  const std::string path = ReadAvProgramPath(avconfig, kAvSectionInvite, log);
  if (path.empty()) {
    if (log) log->Log(1, "No presence program is configured in %s", avconfig.c_str());
    return refuse(DescribeMissingAvProgramPath(avconfig, kAvSectionInvite, kPresenceProgramText));
  }
  ProcessStartOptions options;
  const size_t slash = path.find_last_of('/');
  // A path /opt/x/lobby gives /opt/x, /lobby gives "/" rather than an empty folder, and a bare
  // name leaves the folder unset.
  if (slash != std::string::npos) options.workingDir = slash == 0 ? "/" : path.substr(0, slash);
  std::string error;
  int errorNumber = 0;
  if (!StartProcess({path}, options, nullptr, &error, &errorNumber)) {
    if (log) log->Log(1, "The presence program %s could not be started: %s", path.c_str(), error.c_str());
    return refuse(DescribeAvProgramStartFailure(avconfig, kAvSectionInvite, kPresenceProgramText, path, errorNumber));
  }
  return true;
}

void ClearLoginBlockAtExit(CShareMemory& block, CLogWriter* log) {
  if (!block.IsOpened()) return;
  CShareMemoryLock lock(block);
  CLoginShareBlock fields(block.GetView());
  // Another terminal of this user is signed in with the block: it stays as that terminal left it.
  const DWORD terminal = fields.GetTerminalPid();
  // The own pid, 0 and a dead process all fall through to the clean-up below.
  if (terminal != 0 && terminal != static_cast<DWORD>(::getpid()) && IsLiveProgram(terminal, GetProgramName())) {
    if (log) log->Log(1, "The shared login block belongs to the terminal in process %u; it stays", terminal);
    return;
  }
  if (IsLobbyAttached(block)) {
    fields.SetSameLogin(0);
    fields.SetTerminalPid(0);
  } else {
    fields.Zero();
  }
}
