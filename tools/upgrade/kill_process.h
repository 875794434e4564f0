// Ending the running terminal before its files are replaced. Only processes of the same user whose
// executable is exactly "<program folder>/<name>" are ended, never this process: SIGTERM, a
// bounded wait, then SIGKILL, all through a pidfd so that a reused process id is never hit.
#pragma once
#include <string>

struct KillTimings {
  int termWaitMs = 3000;  // after SIGTERM, before SIGKILL
  int killWaitMs = 1000;  // after SIGKILL
};

// Returns how many processes were found and ended.
int KillProcessByName(const std::string& programFolder, const std::string& name, const KillTimings& timings = {});
