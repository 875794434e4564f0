// The one line selfupdate's window shows when an upgrade did not complete: what failed and why,
// in the user's words, the reason (the report's reason) in brackets; the technical detail goes to
// standard error, selfupdate's log.
#pragma once
#include <string>

#include "upgrade_job.h"

// Empty for a completed or cancelled upgrade.
std::string UpgradeFailureLine(const UpgradeReport& report, const UpgradeOptions& options);

// The box of an archive that could not be put in place: what failed and why, in the user's words.
std::string UpgradeUnpackBoxText(const UpgradeReport& report);
