// Fuzz entry over the journal an interrupted upgrade leaves in the program folder: parsed, and
// when accepted, rolled back inside the entry's temporary folder (which holds nothing it could
// harm).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "upgrade_commit.h"
#include "upgrade_fs.h"

std::vector<std::string> FuzzSeeds() {
  return {"stage\t.selfupdate.stage-0000abcd\nbackup\t.selfupdate.backup-0000abcd\nmkdir\tplugins\n"
          "move\tconfdesk\nplace\tconfdesk\nplace\tplugins/new.so\n",
          "stage\t.selfupdate.stage-1\nbackup\t.selfupdate.backup-1\nmove\tlib/a.so\nplace\tlib/a.so\ncommit\t\n",
          "stage\t.selfupdate.stage-2\nbackup\t.selfupdate.backup-2\nmkdir\tlib\nmove\tlib/a.so\nplace\tlib/a.so\n"
          "unplace\tlib/a.so\nunmove\tlib/a.so\nunmkdir\tlib\nrestored\t\nrem"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<JournalRecord> records;
  std::string error;
  ParseUpgradeJournal(std::string(reinterpret_cast<const char*>(data), size), records, error);
  CUniqueFd folder = OpenFolder(FuzzTempFolder());
  if (!folder.IsOpen() || !FuzzWriteFile(FuzzTempFolder() + kUpgradeJournal, data, size)) return 0;
  std::string note;
  RecoverUpgradeJournal(folder.Get(), note);
  unlinkat(folder.Get(), kUpgradeJournal, 0);
  return 0;
}
