#include "upgrade_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "upgrade_fs.h"

namespace {

constexpr size_t kMaxJournal = 16u << 20;

bool IsOwnFolderName(const std::string& name) {
  return name.rfind(".selfupdate.", 0) == 0 && name.find('/') == std::string::npos && name.size() < 64;
}

// A journal path: relative, components without "." or "..", no control characters.
bool IsSafeRelative(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.size() > 4096) return false;
  for (const std::string& part : SplitRelative(path)) {
    if (part == "." || part == "..") return false;
  }
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  }
  return path.find("//") == std::string::npos && path.back() != '/';
}

class CJournal {
 public:
  bool Open(int folder, std::string& error) {
    m_folder = folder;
    m_fd.Reset(openat(folder, kUpgradeJournal, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600));
    if (!m_fd.IsOpen()) {
      error = std::string("cannot write the journal: ") + strerror(errno);
      return false;
    }
    return true;
  }
  // Appends one record and syncs it (and, the first time, the folder that holds the journal).
  bool Add(const std::string& kind, const std::string& path, std::string& error) {
    const std::string line = kind + "\t" + path + "\n";
    if (!WriteAll(m_fd.Get(), line.data(), line.size()) || fsync(m_fd.Get()) != 0) {
      error = std::string("cannot write the journal: ") + strerror(errno);
      return false;
    }
    if (!m_folderSynced) {
      fsync(m_folder);
      m_folderSynced = true;
    }
    m_records.push_back({kind, path});
    return true;
  }
  const std::vector<JournalRecord>& Records() const { return m_records; }

 private:
  int m_folder = -1;
  CUniqueFd m_fd;
  bool m_folderSynced = false;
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

// Undoes the records in reverse order, then removes the staging and backup folders and the journal.
void RollBack(int root, const std::vector<JournalRecord>& records) {
  std::string stage, backup, ignored;
  for (const auto& r : records) {
    if (r.kind == "stage") stage = r.path;
    if (r.kind == "backup") backup = r.path;
  }
  CUniqueFd stageFd, backupFd;
  if (!stage.empty()) stageFd.Reset(openat(root, stage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!backup.empty()) backupFd.Reset(openat(root, backup.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const JournalRecord& r = *it;
    const std::string name = LastOf(r.path);
    if (r.kind == "place") {
      // Placed when the staged file is gone: the new file in the program folder goes.
      CUniqueFd staged = stageFd.IsOpen() ? ParentOf(stageFd.Get(), r.path, false, nullptr, ignored) : CUniqueFd();
      if (staged.IsOpen() && Exists(staged.Get(), name)) continue;
      CUniqueFd target = ParentOf(root, r.path, false, nullptr, ignored);
      if (target.IsOpen()) unlinkat(target.Get(), name.c_str(), 0);
    } else if (r.kind == "move") {
      if (!backupFd.IsOpen()) continue;
      CUniqueFd saved = ParentOf(backupFd.Get(), r.path, false, nullptr, ignored);
      CUniqueFd target = ParentOf(root, r.path, false, nullptr, ignored);
      if (saved.IsOpen() && target.IsOpen() && Exists(saved.Get(), name))
        renameat(saved.Get(), name.c_str(), target.Get(), name.c_str());
    } else if (r.kind == "mkdir") {
      CUniqueFd parent = ParentOf(root, r.path, false, nullptr, ignored);
      if (parent.IsOpen()) unlinkat(parent.Get(), name.c_str(), AT_REMOVEDIR);
    }
  }
  if (!stage.empty()) RemoveTree(root, stage);
  if (!backup.empty()) RemoveTree(root, backup);
  unlinkat(root, kUpgradeJournal, 0);
  fsync(root);
}

// Finishes a commit whose commit record was written: only the leftovers go.
void CleanUp(int root, const std::vector<JournalRecord>& records) {
  for (const auto& r : records) {
    if (r.kind == "stage" || r.kind == "backup") RemoveTree(root, r.path);
  }
  unlinkat(root, kUpgradeJournal, 0);
  fsync(root);
}

std::string MakeOwnFolder(int root, const char* kind, std::string& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    snprintf(name, sizeof(name), ".selfupdate.%s-%08lx", kind, static_cast<unsigned long>(arc4random()));
    if (mkdirat(root, name, 0700) == 0) return name;
    if (errno != EEXIST) break;
  }
  error = std::string("cannot make a ") + kind + " folder: " + strerror(errno);
  return "";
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
    const bool entry = r.kind == "mkdir" || r.kind == "move" || r.kind == "place";
    if (!(own && IsOwnFolderName(r.path)) && !(entry && IsSafeRelative(r.path)) && !(r.kind == "commit" && r.path.empty())) {
      error = "refused journal record \"" + line + "\"";
      return false;
    }
    records.push_back(std::move(r));
  }
  return true;
}

bool RecoverUpgradeJournal(int programFolder, std::string& note) {
  CUniqueFd fd(openat(programFolder, kUpgradeJournal, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsOpen()) return false;
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd.Get(), block, sizeof(block));
    if (n <= 0 || text.size() > kMaxJournal) break;
    text.append(block, static_cast<size_t>(n));
  }
  std::vector<JournalRecord> records;
  std::string error;
  if (!ParseUpgradeJournal(text, records, error)) {
    note = "journal left alone: " + error;
    return true;
  }
  const bool committed = !records.empty() && records.back().kind == "commit";
  if (committed) {
    CleanUp(programFolder, records);
    note = "finished the upgrade an earlier run had put in place";
  } else {
    RollBack(programFolder, records);
    note = "rolled back an unfinished upgrade";
  }
  return true;
}

bool CommitUpgrade(int programFolder, const std::string& stagingName, const std::vector<PlannedEntry>& entries,
                   std::string& error, const RenameHook& hook) {
  CJournal journal;
  if (!journal.Open(programFolder, error)) return false;
  const std::string backupName = MakeOwnFolder(programFolder, "backup", error);
  if (backupName.empty() || !journal.Add("stage", stagingName, error) || !journal.Add("backup", backupName, error)) {
    if (!backupName.empty()) unlinkat(programFolder, backupName.c_str(), AT_REMOVEDIR);
    unlinkat(programFolder, kUpgradeJournal, 0);
    return false;
  }
  CUniqueFd stage(openat(programFolder, stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  CUniqueFd backup(openat(programFolder, backupName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!stage.IsOpen() || !backup.IsOpen()) {
    error = std::string("cannot open the staging folder: ") + strerror(errno);
    RollBack(programFolder, journal.Records());
    return false;
  }
  int renames = 0;
  auto rename = [&](int fromDir, const std::string& name, int toDir, const std::string& path) -> RenameStep {
    const RenameStep step = hook ? hook(renames) : RenameStep::Go;
    ++renames;
    if (step != RenameStep::Go) {
      errno = EIO;
      return step;
    }
    return renameat(fromDir, name.c_str(), toDir, name.c_str()) == 0 ? RenameStep::Go : RenameStep::Fail;
  };
  bool ok = true;
  bool crashed = false;
  for (const PlannedEntry& entry : entries) {
    const std::string name = entry.components.back();
    std::string missing;
    CUniqueFd target = ParentOf(programFolder, entry.path, false, nullptr, missing);
    if (!target.IsOpen()) {
      // Missing folders are made one component at a time, each recorded before the next.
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
        }
        std::vector<std::string> one{part};
        walk = OpenFolderChain(walk.Get(), one, true, nullptr, error);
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
        if (!journal.Add("mkdir", entry.path, error) || mkdirat(target.Get(), name.c_str(), 0755) != 0) {
          if (error.empty()) error = "cannot make folder " + entry.path + ": " + strerror(errno);
          ok = false;
          break;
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
      const RenameStep step = rename(target.Get(), name, saved.Get(), entry.path);
      if (step != RenameStep::Go) {
        crashed = step == RenameStep::Crash;
        error = "cannot move " + entry.path + " aside: " + strerror(errno);
        ok = false;
        break;
      }
    }
    if (!journal.Add("place", entry.path, error)) {
      ok = false;
      break;
    }
    const RenameStep step = rename(staged.Get(), name, target.Get(), entry.path);
    if (step != RenameStep::Go) {
      crashed = step == RenameStep::Crash;
      error = "cannot put " + entry.path + " in place: " + strerror(errno);
      ok = false;
      break;
    }
  }
  if (crashed) return false;  // as a crash leaves it: the journal tells the next start
  if (!ok) {
    RollBack(programFolder, journal.Records());
    return false;
  }
  fsync(programFolder);
  if (!journal.Add("commit", "", error)) {
    RollBack(programFolder, journal.Records());
    return false;
  }
  CleanUp(programFolder, journal.Records());
  return true;
}
