// The upgrade without windows: preparation (the program folder, a journal left by a crash, the
// running terminal) and the work (download of the archive and its signature, the signature check,
// unpacking into a staging folder, the commit with rollback). The dialog runs it; tests drive it
// with any folder.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "kill_process.h"
#include "upgrade_archive.h"
#include "upgrade_commit.h"
#include "upgrade_download.h"
#include "upgrade_release.h"

// The texts selfupdate shows.
inline constexpr const char* kTextDownloadStart = "开始下载文件... ...";
inline constexpr const char* kTextDownloadOk = "下载升级文件成功，开始升级...";
inline constexpr const char* kTextDownloadFailed = "下载升级文件失败";
inline constexpr const char* kTextUpgradeFailed = "升级失败";
inline constexpr const char* kTextUnpackError = "解压过程中出错";
inline constexpr const char* kTextCompleted = "升级完成";
inline constexpr const char* kTextNotice = "提示";
// The public key beside the program that every upgrade archive must be signed with.
inline constexpr const char* kUpgradeKeyFile = "selfupdate.pub";

struct UpgradeOptions {
  std::string programFolder;
  std::string server;
  std::string archive;      // "confdesk.zip"
  std::string programName;  // "confdesk"
  UpgradeDownloadLimits download;
  uint64_t maxSignatureBytes = 16384;
  UnpackLimits unpack;
  KillTimings kill;
  FsStepHook stepHook;  // tests fail or crash any change the commit or the rollback makes
};

// KeyMissing: the public key beside the program is missing or unusable (found before anything is
// ended or fetched).
enum class UpgradeOutcome { Completed, CannotWrite, KeyMissing, StartFailed, DownloadFailed, SignatureFailed, UnpackFailed, Cancelled };

struct UpgradeReport {
  UpgradeOutcome outcome = UpgradeOutcome::Completed;
  std::string message;  // the status text; for an archive that cannot be unpacked its own words
  std::string detail;   // why, for the log
  std::string reason;   // why, in the user's words ("" when the message says it all)
};

class CUpgradeJob {
 public:
  struct Observer {
    std::function<void(const std::string& text)> status;
    std::function<void(int range, int pos)> progress;
  };

  explicit CUpgradeJob(UpgradeOptions options) : m_options(std::move(options)) {}

  // The program folder must be writable; a journal left by a crash is rolled back, leftovers of an
  // earlier run go, the public key must be there and readable, and the running terminal is ended.
  // Completed when the work may start.
  UpgradeReport Prepare();
  // Only the recovery of Prepare, for a program that finds the journal at its start: the journal
  // rolled back (or its commit finished) and leftovers removed; no process is ended and nothing is
  // downloaded. Completed when no journal is left (the folder holds the old files or the new ones),
  // UnpackFailed when the journal stays because it cannot be acted on, CannotWrite for a folder
  // that cannot be changed.
  UpgradeReport Recover();
  // Download, signature check, unpacking and commit (the worker thread's part). The signature
  // must be of the configured key and its trusted comment must name this archive and a version
  // newer than the installed one (kUpgradeVersionFile), all checked before the archive is read.
  UpgradeReport Run(const Observer& observer);
  // Ends a running download or unpacking soon (any thread).
  void Cancel() { m_cancel = true; }
  const UpgradeOptions& Options() const { return m_options; }

 private:
  // Recovers what a crash left; true when a journal is still there afterwards.
  bool RecoverFolder(int dir);

  UpgradeOptions m_options;
  std::atomic<bool> m_cancel{false};
};
