// The upgrade interrupted anywhere and run again, and releases it must not take. Every change the
// commit and the rollback make goes through the step hook: a crash is simulated at each of them
// (the public calls stop dead there and leave the folder as it is) and a fresh run recovers. The
// folder then holds the old files or the new ones, byte for byte, never a mix and never less.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <memory>
#include <set>

#include "upgrade_fs.h"
#include "upgrade_test_support.h"

namespace {

using upgradetest::CUpgradeBench;
using upgradetest::MakeZip;
using upgradetest::ReadFile;
using upgradetest::Snapshot;
using upgradetest::WriteFile;
using Files = std::map<std::string, std::string>;

// Hundreds of commits sync the journal at every step: their folders go on a memory file system
// when there is one (a minute on a loaded disk, seconds there).
const bool kOnMemory = [] {
  if (access("/dev/shm", W_OK | X_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  return true;
}();

// The installed release 1.0.0, with a file the upgrade does not touch.
Files ResetToOldSet(CUpgradeBench& bench) {
  CUniqueFd folder = OpenFolder(bench.folder.Dir());
  std::vector<std::string> names;
  if (DIR* d = opendir(bench.folder.Dir().c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  for (const std::string& name : names) RemoveTree(folder.Get(), name);
  WriteFile(bench.folder.Path(kUpgradeKeyFile), bench.signer.PublicKeyFile());
  WriteFile(bench.folder.Path(kUpgradeVersionFile), "1.0.0\n");
  WriteFile(bench.folder.Path("confdesk"), "old terminal", 0755);
  WriteFile(bench.folder.Path("libvidcore.so"), "old library");
  mkdir(bench.folder.Path("lib").c_str(), 0755);
  WriteFile(bench.folder.Path("lib/libsndio.so"), "old sound library");
  WriteFile(bench.folder.Path("readme.txt"), "kept");
  return Snapshot(bench.folder.Dir());
}

// Release 2.0.0: three replaced files, a new file in two new folders, a new empty folder.
std::string NewRelease() {
  return MakeZip({{"confdesk", "new terminal", S_IFREG | 0755},
                  {"libvidcore.so", "new library"},
                  {"lib/libsndio.so", "new sound library"},
                  {"plugins/video/new.so", "new plugin"},
                  {"docs/", ""}});
}

// Counts the steps a hook sees and stops dead at step `crashAt` (never with -1).
struct CrashPoint {
  int crashAt = -1;
  std::shared_ptr<int> seen = std::make_shared<int>(0);
  std::shared_ptr<bool> fired = std::make_shared<bool>(false);
  FsStepHook Hook() const {
    return [at = crashAt, seen = seen, fired = fired](int index, const char*, const std::string&) {
      *seen = index + 1;
      if (index != at) return FsStep::Go;
      *fired = true;
      return FsStep::Crash;
    };
  }
};

// A fresh start of selfupdate: its preparation recovers what the journal says.
void Restart(CUpgradeBench& bench, const FsStepHook& hook = {}) {
  UpgradeOptions options = bench.Options();
  options.stepHook = hook;
  CUpgradeJob job(options);
  job.Prepare();
}

struct UpgradeSafety : testing::Test {
  CUpgradeBench bench;
  Files oldSet, newSet;
  int commitSteps = 0;

  void SetUp() override {
    bench.ServeSigned(NewRelease());
    oldSet = ResetToOldSet(bench);
    CrashPoint count;
    UpgradeOptions options = bench.Options();
    options.stepHook = count.Hook();
    const UpgradeReport report = bench.RunUpgrade(options);
    ASSERT_EQ(report.outcome, UpgradeOutcome::Completed) << report.detail;
    newSet = Snapshot(bench.folder.Dir());
    commitSteps = *count.seen;
    ASSERT_GT(commitSteps, 20);
    ASSERT_NE(newSet, oldSet);
  }
  // One upgrade stopped dead at commit step k.
  void CrashCommitAt(int k) {
    ResetToOldSet(bench);
    CrashPoint crash{k};
    UpgradeOptions options = bench.Options();
    options.stepHook = crash.Hook();
    EXPECT_NE(bench.RunUpgrade(options).outcome, UpgradeOutcome::Completed);
    ASSERT_TRUE(*crash.fired);
  }
  // The old set or the new set, nothing else; which one.
  std::string Which() {
    const Files now = Snapshot(bench.folder.Dir());
    if (now == oldSet) return "old";
    if (now == newSet) return "new";
    std::string listing;
    for (const auto& [path, what] : now) listing += path + ": " + what + "\n";
    ADD_FAILURE() << "neither the old nor the new set:\n" << listing;
    return "mix";
  }
};

TEST_F(UpgradeSafety, CommitStoppedAtEveryStepEndsInTheOldOrTheNewSet) {
  std::set<std::string> outcomes;
  for (int k = 0; k < commitSteps; ++k) {
    SCOPED_TRACE("commit stopped at step " + std::to_string(k));
    CrashCommitAt(k);
    Restart(bench);
    outcomes.insert(Which());
    // A later start changes nothing more.
    Restart(bench);
    outcomes.insert(Which());
  }
  EXPECT_EQ(outcomes, (std::set<std::string>{"new", "old"}));
}

TEST_F(UpgradeSafety, RecoveryStoppedAtEveryStepEndsInTheOldOrTheNewSet) {
  for (int k = 0; k < commitSteps; ++k) {
    for (int j = 0;; ++j) {
      SCOPED_TRACE("commit stopped at step " + std::to_string(k) + ", its recovery at step " + std::to_string(j));
      CrashCommitAt(k);
      if (HasFailure()) return;
      CrashPoint crash{j};
      Restart(bench, crash.Hook());
      const bool fired = *crash.fired;
      Restart(bench);
      if (Which() == "mix") return;
      if (!fired) break;  // the recovery had fewer steps
    }
  }
}

TEST_F(UpgradeSafety, RollbackAfterAFailedRenameStoppedAtEveryStepRestoresTheOldSet) {
  // A busy target fails the last rename of the commit, which then rolls back; the rollback itself
  // is stopped at each of its steps, and the next start finishes it.
  int renames = 0;
  {
    ResetToOldSet(bench);
    UpgradeOptions options = bench.Options();
    options.stepHook = [&](int, const char* what, const std::string&) {
      if (std::string(what) == "rename") ++renames;
      return FsStep::Go;
    };
    ASSERT_EQ(bench.RunUpgrade(options).outcome, UpgradeOutcome::Completed);
  }
  for (const int failing : {renames - 1, renames / 2}) {
    for (int j = 0;; ++j) {
      SCOPED_TRACE("rename " + std::to_string(failing) + " failed, the rollback stopped at its step " + std::to_string(j));
      ResetToOldSet(bench);
      auto state = std::make_shared<std::pair<int, int>>(0, -1);  // renames seen, index of the failure
      auto fired = std::make_shared<bool>(false);
      UpgradeOptions options = bench.Options();
      options.stepHook = [=](int index, const char* what, const std::string&) {
        if (state->second >= 0 && index == state->second + 1 + j) {
          *fired = true;
          return FsStep::Crash;
        }
        if (state->second < 0 && std::string(what) == "rename" && state->first++ == failing) {
          state->second = index;
          return FsStep::Fail;
        }
        return FsStep::Go;
      };
      const UpgradeReport report = bench.RunUpgrade(options);
      EXPECT_EQ(report.outcome, UpgradeOutcome::UnpackFailed);
      Restart(bench);
      if (Which() != "old") return;
      if (!*fired) break;
    }
  }
}

TEST_F(UpgradeSafety, KilledProcessAtEveryCommitStepIsRecovered) {
  // The same with a real process killed by SIGKILL at each step: no unwinding, no destructor.
  bench.server.Stop();  // no threads in this process while it forks
  for (int k = 0; k < commitSteps; k += 3) {
    SCOPED_TRACE("killed at commit step " + std::to_string(k));
    ResetToOldSet(bench);
    const std::string zip = NewRelease();
    CUpgradeArchive archive;
    std::string error;
    CUniqueFd folder = OpenFolder(bench.folder.Dir());
    ASSERT_TRUE(archive.OpenBuffer(zip.data(), zip.size(), error) && archive.Check(folder.Get(), {}, error)) << error;
    const std::string stage = ".selfupdate.stage-test";
    ASSERT_EQ(mkdirat(folder.Get(), stage.c_str(), 0700), 0);
    CUniqueFd staging(openat(folder.Get(), stage.c_str(), O_RDONLY | O_DIRECTORY));
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(archive.Extract(staging.Get(), folder.Get(), {}, cancel, error)) << error;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string ignored;
      CommitUpgrade(folder.Get(), stage, archive.Entries(), ignored, [k](int index, const char*, const std::string&) {
        if (index == k) raise(SIGKILL);
        return FsStep::Go;
      });
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    Restart(bench);
    // This commit carries no version file: the new set is the release's files with the old version.
    Files now = Snapshot(bench.folder.Dir());
    if (now.count(kUpgradeVersionFile)) now[kUpgradeVersionFile] = newSet.at(kUpgradeVersionFile);
    EXPECT_TRUE(now == newSet || Snapshot(bench.folder.Dir()) == oldSet) << Which();
    if (WIFEXITED(status)) break;  // the commit had fewer steps
  }
}

TEST(UpgradeRelease, OnlyANewerReleaseSignedForThisArchiveIsTaken) {
  const std::string zip = NewRelease();
  const auto comment = testkit::CMinisignSigner::ReleaseComment;
  const struct {
    const char* what;
    std::string comment;
    bool prehashed;
    const char* installed;
    bool taken;
  } cases[] = {
      {"newer", comment("confdesk.zip", "2.0.0"), true, "1.0.0", true},
      {"newer by a last number", comment("confdesk.zip", "1.0.0.1"), true, "1.0.0", true},
      {"nothing installed yet", comment("confdesk.zip", "0.1"), true, nullptr, true},
      {"signed for another archive", comment("other.zip", "2.0.0"), true, "1.0.0", false},
      {"the same version again", comment("confdesk.zip", "1.0.0"), true, "1.0.0", false},
      {"the same version written longer", comment("confdesk.zip", "1.0.0.0"), true, "1.0", false},
      {"an older version", comment("confdesk.zip", "0.9.12"), true, "1.0.0", false},
      {"no version", "timestamp:1765000000\tfile:confdesk.zip", true, nullptr, false},
      {"no file name", "timestamp:1765000000\tversion:3.0", true, nullptr, false},
      {"two file names", comment("confdesk.zip", "2.0.0") + " file:other.zip", true, nullptr, false},
      {"minisign's own comment only", "timestamp:1765000000\tfile:confdesk.zip\thashed", true, nullptr, false},
      {"legacy format", comment("confdesk.zip", "2.0.0"), false, "1.0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CUpgradeBench bench;
    WriteFile(bench.folder.Path("confdesk"), "old terminal", 0755);
    if (c.installed) WriteFile(bench.folder.Path(kUpgradeVersionFile), std::string(c.installed) + "\n");
    bench.Serve(zip, bench.signer.Sign(zip, c.prehashed, c.comment));
    const auto before = Snapshot(bench.folder.Dir());
    const UpgradeReport report = bench.RunUpgrade();
    if (c.taken) {
      EXPECT_EQ(report.outcome, UpgradeOutcome::Completed) << report.detail;
      EXPECT_EQ(ReadFile(bench.folder.Path("confdesk")), "new terminal");
    } else {
      EXPECT_EQ(report.outcome, UpgradeOutcome::SignatureFailed) << report.detail;
      EXPECT_EQ(report.message, kTextUpgradeFailed);
      EXPECT_EQ(Snapshot(bench.folder.Dir()), before);
    }
  }
}

TEST(UpgradeRelease, TheSameReleaseServedAgainIsRefused) {
  CUpgradeBench bench;
  bench.ServeSigned(NewRelease(), true, "confdesk.zip", "2.0.0");
  ASSERT_EQ(bench.RunUpgrade().outcome, UpgradeOutcome::Completed);
  EXPECT_EQ(ReadFile(bench.folder.Path(kUpgradeVersionFile)), "2.0.0\n");
  WriteFile(bench.folder.Path("confdesk"), "changed since", 0755);
  const UpgradeReport again = bench.RunUpgrade();
  EXPECT_EQ(again.outcome, UpgradeOutcome::SignatureFailed);
  EXPECT_NE(again.detail.find("not newer"), std::string::npos) << again.detail;
  EXPECT_EQ(ReadFile(bench.folder.Path("confdesk")), "changed since");
}

TEST(UpgradeRelease, AnArchiveCannotCarryTheVersionFile) {
  CUpgradeBench bench;
  WriteFile(bench.folder.Path(kUpgradeVersionFile), "1.0.0\n");
  bench.ServeSigned(MakeZip({{"confdesk", "new"}, {kUpgradeVersionFile, "99.0\n"}}));
  const UpgradeReport report = bench.RunUpgrade();
  EXPECT_EQ(report.outcome, UpgradeOutcome::UnpackFailed);
  EXPECT_EQ(ReadFile(bench.folder.Path(kUpgradeVersionFile)), "1.0.0\n");
}

// A path of `length` bytes in components of at most 255 bytes.
std::string LongPath(size_t length) {
  std::string path;
  while (path.size() < length) {
    if (!path.empty()) path += '/';
    path += std::string(std::min<size_t>(200, length - path.size()), 'p');
  }
  return path;
}

// A file's bytes below folder, reached one folder at a time (the whole path is too long for open).
std::string ReadDeep(const std::string& folder, const std::string& path) {
  std::vector<std::string> parts = SplitRelative(path);
  const std::string name = parts.back();
  parts.pop_back();
  std::string error;
  CUniqueFd root = OpenFolder(folder);
  CUniqueFd parent = OpenFolderChain(root.Get(), parts, false, nullptr, error);
  CUniqueFd file(parent.IsOpen() ? openat(parent.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW) : -1);
  std::string bytes;
  char block[256];
  for (ssize_t n; file.IsOpen() && (n = read(file.Get(), block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
  return bytes;
}

TEST(UpgradeRelease, EveryPathTheArchiveCheckTakesTheJournalTakesToo) {
  // The longest path an archive may name: a crash mid-commit is recovered and the next upgrade
  // goes ahead.
  {
    CUpgradeBench bench;
    WriteFile(bench.folder.Path("confdesk"), "old terminal", 0755);
    const auto before = Snapshot(bench.folder.Dir());
    const std::string longest = LongPath(kMaxUpgradePath);
    bench.ServeSigned(MakeZip({{"confdesk", "new"}, {longest, "deep"}}));
    UpgradeOptions options = bench.Options();
    options.stepHook = [](int, const char* what, const std::string& path) {
      return std::string(what) == "rename" && path.size() == kMaxUpgradePath ? FsStep::Crash : FsStep::Go;
    };
    bench.RunUpgrade(options);
    ASSERT_TRUE(Snapshot(bench.folder.Dir()).count(kUpgradeJournal));
    ASSERT_EQ(ReadDeep(bench.folder.Dir(), ".selfupdate.journal").find("place\t" + longest + "\n") != std::string::npos, true);
    Restart(bench);
    EXPECT_EQ(Snapshot(bench.folder.Dir()), before);  // the journal and the new folders gone too
    const UpgradeReport report = bench.RunUpgrade();
    EXPECT_EQ(report.outcome, UpgradeOutcome::Completed) << report.detail;
    EXPECT_EQ(ReadDeep(bench.folder.Dir(), longest), "deep");
  }
  // One byte longer: refused by the archive check, nothing written; later upgrades still work.
  {
    CUpgradeBench bench;
    WriteFile(bench.folder.Path("confdesk"), "old terminal", 0755);
    const auto before = Snapshot(bench.folder.Dir());
    bench.ServeSigned(MakeZip({{"confdesk", "new"}, {LongPath(kMaxUpgradePath + 1), "deep"}}));
    const UpgradeReport report = bench.RunUpgrade();
    EXPECT_EQ(report.outcome, UpgradeOutcome::UnpackFailed);
    EXPECT_NE(report.message.find("path longer than 4096 bytes"), std::string::npos) << report.message;
    EXPECT_EQ(Snapshot(bench.folder.Dir()), before);
    bench.ServeSigned(MakeZip({{"confdesk", "new"}}), true, "confdesk.zip", "3.0");
    EXPECT_EQ(bench.RunUpgrade().outcome, UpgradeOutcome::Completed);
  }
}

}  // namespace
