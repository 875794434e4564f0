// Putting the staged files in place with rollback. Each file is renamed into the program folder,
// its old version first moved into a backup folder; a journal in the program folder is synced
// before every step. A failure moves everything back, itself journalled step by step; a journal
// left by a crash is rolled back (or its rollback finished) at the next start. An undo step acts
// only while what it undoes is still there, and the backup goes only once the journal says every
// file is back, so any number of interruptions ends in the old files or the new ones. Files are only ever renamed, never written into, so a running program keeps its
// own file and no library is cut under a running process.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "paths.h"
#include "upgrade_archive.h"
#include "upgrade_fs.h"

inline constexpr const char* kUpgradeJournal = kUpgradeJournalName;

// Moves the entries from the staging folder (a folder of the program folder named stagingName)
// into the program folder. False with the reason in error, everything as it was (or, when the
// rollback itself could not finish, the journal and the backup kept for the next start). Every
// change to the folder passes through hook (tests fail or crash at any of them).
bool CommitUpgrade(int programFolder, const std::string& stagingName, const std::vector<PlannedEntry>& entries,
                   std::string& error, const FsStepHook& hook = {});

// Rolls back (or, after the commit record, finishes) what a journal left in the program folder
// describes, then removes it with its staging and backup folders. True when there was one; note
// says what was done. A journal it cannot act on, or a rollback step that fails, leaves the
// journal and the backup for the next start. Safe to interrupt anywhere and to run again.
bool RecoverUpgradeJournal(int programFolder, std::string& note, const FsStepHook& hook = {});

// Parses a journal's text into its records; false on a record that is malformed or names a path
// outside the folder (the journal is then left alone). A last line without its newline (cut by a
// crash) is not a record.
struct JournalRecord {
  // "stage", "backup", "mkdir", "move", "place", "commit"; the rollback's progress: "unplace",
  // "unmove", "unmkdir" (written before each undo step), "restored" (every file is back).
  std::string kind;
  std::string path;
};
bool ParseUpgradeJournal(const std::string& text, std::vector<JournalRecord>& records, std::string& error);
