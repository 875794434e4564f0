#include "upgrade_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// The journal is read whole at the next start; a commit whose journal could grow past this is
// refused before anything moves.
constexpr size_t kMaxJournal = 64u << 20;

bool IsOwnFolderName(const std::string& name) {
  return name.rfind(".selfupdate.", 0) == 0 && name.find('/') == std::string::npos && name.size() < 64;
}

// A journal path: relative, components without "." or "..", no control characters, no longer
// than an archive path may be.
bool IsSafeRelative(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.size() > kMaxUpgradePath) return false;
  for (const std::string& part : SplitRelative(path)) {
    if (part == "." || part == "..") return false;
  }
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  }
  return path.find("//") == std::string::npos && path.back() != '/';
}

bool IsEntryKind(const std::string& kind) {
  return kind == "mkdir" || kind == "move" || kind == "place" || kind == "unmkdir" || kind == "unmove" ||
         kind == "unplace";
}

class CJournal {
 public:
  explicit CJournal(CFsSteps& steps) : m_steps(steps) {}
  // A new journal (none may be there).
  bool Create(int folder, std::string& error) {
    m_folder = folder;
    m_fd.Reset(openat(folder, kUpgradeJournal, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600));
    if (!m_fd.IsOpen()) {
      error = std::string("cannot write the journal: ") + strerror(errno);
      return false;
    }
    m_size = 0;
    return true;
  }
  // The journal a crash left, to go on with: a record cut by the crash is dropped first.
  bool Reopen(int folder, const std::vector<JournalRecord>& records, size_t wholeRecords, std::string& error) {
    m_folder = folder;
    m_folderSynced = true;
    m_records = records;
    m_fd.Reset(openat(folder, kUpgradeJournal, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!m_fd.IsOpen() || ftruncate(m_fd.Get(), static_cast<off_t>(wholeRecords)) != 0) {
      error = std::string("cannot write the journal: ") + strerror(errno);
      return false;
    }
    m_size = wholeRecords;
    return true;
  }
  // Appends one record and syncs it (and, the first time, the folder that holds the journal). A
  // record that could not be written whole is cut off again.
  bool Add(const std::string& kind, const std::string& path, std::string& error) {
    const std::string line = kind + "\t" + path + "\n";
    const FsStep step = m_steps.Next("journal", kind + "\t" + path, true);
    if (step == FsStep::Crash) {
      // A crash in the middle of the write leaves half a record.
      WriteAll(m_fd.Get(), line.data(), line.size() / 2);
      throw CUpgradeCrash{};
    }
    const bool ok = step == FsStep::Go && WriteAll(m_fd.Get(), line.data(), line.size()) && fsync(m_fd.Get()) == 0;
    if (!ok) {
      error = std::string("cannot write the journal: ") + strerror(errno);
      if (ftruncate(m_fd.Get(), static_cast<off_t>(m_size)) != 0) m_broken = true;
      return false;
    }
    m_size += line.size();
    if (!m_folderSynced) {
      fsync(m_folder);
      m_folderSynced = true;
    }
    m_records.push_back({kind, path});
    return true;
  }
  const std::vector<JournalRecord>& Records() const { return m_records; }
  // A record could not be cut off after a failed write: the journal must not grow further.
  bool Broken() const { return m_broken; }

 private:
  CFsSteps& m_steps;
  int m_folder = -1;
  CUniqueFd m_fd;
  size_t m_size = 0;
  bool m_folderSynced = false;
  bool m_broken = false;
  std::vector<JournalRecord> m_records;
};

// The folder holding path's last component, below root; invalid when any part is missing or not
// a real folder.
CUniqueFd ParentOf(int root, const std::string& path, bool create, std::vector<std::string>* created,
                   std::string& error) {
  std::vector<std::string> parts = SplitRelative(path);
  if (!parts.empty()) parts.pop_back();
  return OpenFolderChain(root, parts, create, created, error);
}

std::string LastOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(int folder, const std::string& name) {
  struct stat st;
  return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the folder below root (by path) holds path's last component.
bool Holds(int root, const std::string& path) {
  std::string ignored;
  CUniqueFd parent = ParentOf(root, path, false, nullptr, ignored);
  return parent.IsOpen() && Exists(parent.Get(), LastOf(path));
}

// Removes the staging and backup folders, then the journal.
void RemoveOwnFolders(int root, const std::vector<JournalRecord>& records, CFsSteps& steps) {
  for (const auto& r : records) {
    if (r.kind == "stage" || r.kind == "backup") steps.RemoveTree(root, r.path);
  }
  fsync(root);
  steps.Unlink(root, kUpgradeJournal, kUpgradeJournal);
  fsync(root);
}

// Undoes the entry records in reverse order, each undo step journalled before it is taken and
// taken only while what it undoes is still there: a placed file goes only while the backup holds
// the old file of its path (or the path had none), a moved file comes back only from the
// backup. Once every file is back ("restored"), the staging and backup folders and the journal
// go. False, with the journal and the backup kept, when an undo step fails.
bool RollBack(int root, CJournal& journal, CFsSteps& steps, std::string& error) {
  const std::vector<JournalRecord> records = journal.Records();
  std::string stage, backup;
  std::set<std::string> moved;
  std::set<std::pair<std::string, std::string>> done;  // undo steps known to be complete
  const JournalRecord* inProgress = nullptr;           // the last undo record: maybe not taken
  bool restored = false;
  for (const auto& r : records) {
    if (r.kind == "stage") stage = r.path;
    if (r.kind == "backup") backup = r.path;
    if (r.kind == "move") moved.insert(r.path);
    if (r.kind == "restored") restored = true;
    if (r.kind.rfind("un", 0) == 0) {
      if (inProgress) done.insert({inProgress->kind, inProgress->path});
      inProgress = &r;
    }
  }
  if (!restored) {
    CUniqueFd backupFd;
    if (!backup.empty()) backupFd.Reset(openat(root, backup.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    auto backupHolds = [&](const std::string& path) { return backupFd.IsOpen() && Holds(backupFd.Get(), path); };
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      const JournalRecord& r = *it;
      if (r.kind != "place" && r.kind != "move" && r.kind != "mkdir") continue;
      const std::string undo = "un" + r.kind;
      if (done.count({undo, r.path})) continue;
      const bool resumed = inProgress && inProgress->kind == undo && inProgress->path == r.path;
      const std::string name = LastOf(r.path);
      std::string ignored;
      CUniqueFd target = ParentOf(root, r.path, false, nullptr, ignored);
      if (r.kind == "place") {
        // Nothing to undo when the path had an old file that is no longer in the backup: it is
        // already back (or was never moved), and the file there is the old one.
        if (moved.count(r.path) && !backupHolds(r.path)) continue;
        if (!target.IsOpen() || !Exists(target.Get(), name)) continue;
        if (!resumed && !journal.Add(undo, r.path, error)) return false;
        if (!steps.Unlink(target.Get(), name, r.path) && errno != ENOENT) {
          error = "cannot remove the new " + r.path + ": " + strerror(errno);
          return false;
        }
      } else if (r.kind == "move") {
        if (!backupHolds(r.path)) continue;
        CUniqueFd saved = ParentOf(backupFd.Get(), r.path, false, nullptr, ignored);
        if (!target.IsOpen()) {
          error = "cannot put " + r.path + " back: " + ignored;
          return false;
        }
        if (!resumed && !journal.Add(undo, r.path, error)) return false;
        if (!steps.Rename(saved.Get(), target.Get(), name, r.path)) {
          error = "cannot put " + r.path + " back: " + strerror(errno);
          return false;
        }
      } else {
        if (!target.IsOpen() || !Exists(target.Get(), name)) continue;
        if (!resumed && !journal.Add(undo, r.path, error)) return false;
        // A folder something else has put files into stays.
        if (!steps.Unlink(target.Get(), name, r.path, AT_REMOVEDIR) && errno != ENOENT && errno != ENOTEMPTY &&
            errno != EEXIST) {
          error = "cannot remove the new folder " + r.path + ": " + strerror(errno);
          return false;
        }
      }
    }
    fsync(root);
    if (!journal.Add("restored", "", error)) return false;
  }
  RemoveOwnFolders(root, journal.Records(), steps);
  return true;
}

std::string MakeOwnFolder(int root, const char* kind, CFsSteps& steps, std::string& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    snprintf(name, sizeof(name), ".selfupdate.%s-%08lx", kind, static_cast<unsigned long>(arc4random()));
    if (steps.Next("mkdir", name) != FsStep::Go) break;
    if (mkdirat(root, name, 0700) == 0) return name;
    if (errno != EEXIST) break;
  }
  error = std::string("cannot make a ") + kind + " folder: " + strerror(errno);
  return "";
}

// The most the journal of these entries can grow to, with a whole rollback.
size_t JournalBound(const std::vector<PlannedEntry>& entries) {
  std::set<std::string> folders;
  size_t bound = 1024;
  for (const PlannedEntry& entry : entries) {
    std::string prefix;
    for (size_t k = 0; k + (entry.directory ? 0 : 1) < entry.components.size(); ++k) {
      prefix += (prefix.empty() ? "" : "/") + entry.components[k];
      folders.insert(prefix);
    }
    if (!entry.directory) bound += 4 * (entry.path.size() + 10);
  }
  for (const std::string& folder : folders) bound += 2 * (folder.size() + 10);
  return bound;
}

bool DoCommit(int programFolder, const std::string& stagingName, const std::vector<PlannedEntry>& entries,
              std::string& error, CFsSteps& steps) {
  if (JournalBound(entries) > kMaxJournal) {
    error = "the archive names too many or too long paths for the journal";
    return false;
  }
  CJournal journal(steps);
  if (!journal.Create(programFolder, error)) return false;
  if (!journal.Add("stage", stagingName, error)) {
    steps.Unlink(programFolder, kUpgradeJournal, kUpgradeJournal);
    return false;
  }
  const std::string backupName = MakeOwnFolder(programFolder, "backup", steps, error);
  if (backupName.empty() || !journal.Add("backup", backupName, error)) {
    if (!backupName.empty()) steps.Unlink(programFolder, backupName, backupName, AT_REMOVEDIR);
    steps.Unlink(programFolder, kUpgradeJournal, kUpgradeJournal);
    return false;
  }
  CUniqueFd stage(openat(programFolder, stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  CUniqueFd backup(openat(programFolder, backupName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  bool ok = stage.IsOpen() && backup.IsOpen();
  if (!ok) error = std::string("cannot open the staging folder: ") + strerror(errno);
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    const PlannedEntry& entry = entries[i];
    const std::string name = entry.components.back();
    std::string missing;
    CUniqueFd target = ParentOf(programFolder, entry.path, false, nullptr, missing);
    if (!target.IsOpen()) {
      // Missing folders are made one component at a time, each recorded before it is made.
      std::vector<std::string> parts(entry.components.begin(), entry.components.end() - 1);
      CUniqueFd walk(fcntl(programFolder, F_DUPFD_CLOEXEC, 0));
      std::string path;
      for (const std::string& part : parts) {
        path += (path.empty() ? "" : "/") + part;
        if (!Exists(walk.Get(), part)) {
          if (!journal.Add("mkdir", path, error)) {
            ok = false;
            break;
          }
          if (!steps.Mkdir(walk.Get(), part, path) && errno != EEXIST) {
            error = "cannot make folder " + path + ": " + strerror(errno);
            ok = false;
            break;
          }
        }
        std::vector<std::string> one{part};
        walk = OpenFolderChain(walk.Get(), one, false, nullptr, error);
        if (!walk.IsOpen()) {
          ok = false;
          break;
        }
      }
      if (!ok) break;
      target = std::move(walk);
    }
    if (entry.directory) {
      if (!Exists(target.Get(), name)) {
        if (!journal.Add("mkdir", entry.path, error)) {
          ok = false;
        } else if (!steps.Mkdir(target.Get(), name, entry.path)) {
          error = "cannot make folder " + entry.path + ": " + strerror(errno);
          ok = false;
        }
      }
      continue;
    }
    CUniqueFd staged = ParentOf(stage.Get(), entry.path, false, nullptr, error);
    if (!staged.IsOpen()) {
      ok = false;
      break;
    }
    if (Exists(target.Get(), name)) {
      CUniqueFd saved = ParentOf(backup.Get(), entry.path, true, nullptr, error);
      if (!saved.IsOpen() || !journal.Add("move", entry.path, error)) {
        ok = false;
        break;
      }
      if (!steps.Rename(target.Get(), saved.Get(), name, entry.path)) {
        error = "cannot move " + entry.path + " aside: " + strerror(errno);
        ok = false;
        break;
      }
    }
    if (!journal.Add("place", entry.path, error)) {
      ok = false;
      break;
    }
    if (!steps.Rename(staged.Get(), target.Get(), name, entry.path)) {
      error = "cannot put " + entry.path + " in place: " + strerror(errno);
      ok = false;
      break;
    }
  }
  if (ok) {
    fsync(programFolder);
    ok = journal.Add("commit", "", error);
  }
  if (!ok) {
    // A journal that cannot take the rollback's records stays as it is for the next start.
    std::string rollbackError;
    if (journal.Broken() || !RollBack(programFolder, journal, steps, rollbackError)) {
      if (!rollbackError.empty()) error += "; the rollback stopped: " + rollbackError + " (the next start goes on)";
    }
    return false;
  }
  RemoveOwnFolders(programFolder, journal.Records(), steps);
  return true;
}

}  // namespace

bool ParseUpgradeJournal(const std::string& text, std::vector<JournalRecord>& records, std::string& error) {
  records.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a record cut by the crash: never acted upon
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      error = "malformed journal record";
      return false;
    }
    JournalRecord r{line.substr(0, tab), line.substr(tab + 1)};
    const bool own = r.kind == "stage" || r.kind == "backup";
    const bool bare = r.kind == "commit" || r.kind == "restored";
    if (!(own && IsOwnFolderName(r.path)) && !(IsEntryKind(r.kind) && IsSafeRelative(r.path)) && !(bare && r.path.empty())) {
      error = "refused journal record \"" + line + "\"";
      return false;
    }
    records.push_back(std::move(r));
  }
  return true;
}

bool RecoverUpgradeJournal(int programFolder, std::string& note, const FsStepHook& hook) {
  CUniqueFd fd(openat(programFolder, kUpgradeJournal, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsOpen()) return false;
  std::string text;
  char block[65536];
  bool tooLarge = false;
  for (;;) {
    const ssize_t n = read(fd.Get(), block, sizeof(block));
    if (n <= 0) break;
    text.append(block, static_cast<size_t>(n));
    if (text.size() > kMaxJournal + kMaxUpgradePath) {
      tooLarge = true;
      break;
    }
  }
  std::vector<JournalRecord> records;
  std::string error;
  if (tooLarge) {
    note = "journal left alone: larger than any upgrade writes";
    return true;
  }
  if (!ParseUpgradeJournal(text, records, error)) {
    note = "journal left alone: " + error;
    return true;
  }
  const size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  CFsSteps steps(hook);
  CJournal journal(steps);
  try {
    if (!journal.Reopen(programFolder, records, whole, error)) {
      note = "journal left alone: " + error;
      return true;
    }
    const bool committed = !records.empty() && records.back().kind == "commit";
    if (committed) {
      RemoveOwnFolders(programFolder, records, steps);
      note = "finished the upgrade an earlier run had put in place";
    } else if (RollBack(programFolder, journal, steps, error)) {
      note = "rolled back an unfinished upgrade";
    } else {
      note = "the rollback of an unfinished upgrade stopped: " + error + " (journal and backup kept)";
    }
  } catch (const CUpgradeCrash&) {
    note = "stopped dead (test)";
  }
  return true;
}

bool CommitUpgrade(int programFolder, const std::string& stagingName, const std::vector<PlannedEntry>& entries,
                   std::string& error, const FsStepHook& hook) {
  CFsSteps steps(hook);
  try {
    return DoCommit(programFolder, stagingName, entries, error, steps);
  } catch (const CUpgradeCrash&) {
    error = "stopped dead (test)";  // as a crash leaves it: the journal tells the next start
    return false;
  }
}
