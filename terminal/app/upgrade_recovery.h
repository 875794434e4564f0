// An upgrade that a crash (or a power cut) interrupted leaves selfupdate's journal in the program
// folder, and the folder may then hold old and new files side by side until selfupdate puts it
// right. The terminal looks for the journal before anything else at its start, has selfupdate's
// recovery ("selfupdate --recover") put the folder right and starts again from it; it never goes
// on in a process loaded from such a folder.
#pragma once
#include <string>

inline constexpr const char* kTextUnfinishedUpgrade =
    "上次升级没有完成，程序文件夹中新旧文件混在一起，无法自动恢复。"
    "请在程序文件夹中运行 \"selfupdate --recover\" 后再启动终端。";
inline constexpr const char* kTextRestartAfterRecovery = "上次未完成的升级已恢复，请重新启动终端。";

enum class UpgradeRecovery {
  None,       // no journal: nothing to do
  Recovered,  // selfupdate put the folder right: the program starts again from it
  Failed,     // no selfupdate, it failed, or it did not end in time: the user is told
};

struct UpgradeRecoveryResult {
  UpgradeRecovery state = UpgradeRecovery::None;
  std::string detail;  // for the log
};

// True when the program folder (ending with '/') holds selfupdate's journal.
bool HasUnfinishedUpgrade(const std::string& programDir);
// Runs "<programDir>selfupdate --recover" and waits for it, at most timeoutMs (then it is ended).
// Recovered only when it ended with status 0 and the journal is gone.
UpgradeRecoveryResult RecoverUnfinishedUpgrade(const std::string& programDir, int timeoutMs = 120000);
