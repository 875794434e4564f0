// Putting the staged files in place with rollback. Each file is renamed into the program folder,
// its old version first moved into a backup folder; a journal in the program folder is synced
// before every step. A failure moves everything back; a journal left by a crash is rolled back at
// the next start. Files are only ever renamed, never written into, so a running program keeps its
// own file and no library is cut under a running process.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "upgrade_archive.h"

inline constexpr const char* kUpgradeJournal = ".selfupdate.journal";

// What a test does before the k-th rename (0-based): go on, fail it (the commit rolls back) or
// stop dead as a crash would (the journal stays for RecoverUpgradeJournal).
enum class RenameStep { Go, Fail, Crash };
using RenameHook = std::function<RenameStep(int index)>;

// Moves the entries from the staging folder (a folder of the program folder named stagingName)
// into the program folder. False with the reason in error, everything as it was.
bool CommitUpgrade(int programFolder, const std::string& stagingName, const std::vector<PlannedEntry>& entries,
                   std::string& error, const RenameHook& hook = {});

// Rolls back (or, after the commit record, finishes) what a journal left in the program folder
// describes, then removes it with its staging and backup folders. True when there was one; note
// says what was done.
bool RecoverUpgradeJournal(int programFolder, std::string& note);

// Parses a journal's text into its records; false on a record that is malformed or names a path
// outside the folder (the journal is then left alone).
struct JournalRecord {
  std::string kind;  // "stage", "backup", "mkdir", "move", "place", "commit"
  std::string path;
};
bool ParseUpgradeJournal(const std::string& text, std::vector<JournalRecord>& records, std::string& error);
