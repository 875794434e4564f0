// The one line selfupdate's window shows when an upgrade did not complete: what failed and why,
// in the user's words, with the technical reason (the report's detail) in brackets; the same
// detail goes to standard error, selfupdate's log.
#pragma once
#include <string>

#include "upgrade_job.h"

// Empty for a completed or cancelled upgrade.
std::string UpgradeFailureLine(const UpgradeReport& report, const UpgradeOptions& options);
