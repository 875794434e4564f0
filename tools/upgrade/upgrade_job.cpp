#include "upgrade_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log_writer.h"
#include "minisign_verify.h"
#include "system_error_text.h"
#include "upgrade_fs.h"

namespace {

// Lines for a person following an upgrade; standard error.
constexpr LogTag kUpgradeLog{"upgrade", LOG_TO_DEBUGGER, 1, nullptr, LogStyle::Reference, false};
CLogWriter& UpgradeLog() { return TaggedLog<kUpgradeLog>(); }

// A file of ours in the program folder that goes when this object does.
class CScratchFile {
 public:
  bool Create(int folder, std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[64];
      snprintf(name, sizeof(name), ".selfupdate.download-%08lx", static_cast<unsigned long>(arc4random()));
      const int fd = openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        m_folder = folder;
        m_name = name;
        m_fd.Reset(fd);
        return true;
      }
      if (errno != EEXIST) break;
    }
    error = std::string("cannot create the download: ") + strerror(errno);
    return false;
  }
  ~CScratchFile() {
    if (!m_name.empty()) unlinkat(m_folder, m_name.c_str(), 0);
  }
  int Fd() const { return m_fd.Get(); }

 private:
  int m_folder = -1;
  std::string m_name;
  CUniqueFd m_fd;
};

bool ReadSmallFile(int folder, const char* name, size_t limit, std::string& text) {
  CUniqueFd fd(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsOpen()) return false;
  text.clear();
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd.Get(), block, sizeof(block));
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(block, static_cast<size_t>(n));
    if (text.size() > limit) return false;
  }
}

std::string ReadAllFd(int fd, size_t limit) {
  std::string text;
  if (lseek(fd, 0, SEEK_SET) != 0) return text;
  char block[4096];
  for (ssize_t n; (n = read(fd, block, sizeof(block))) > 0 && text.size() <= limit;) text.append(block, static_cast<size_t>(n));
  return text;
}

// The signed release must be this archive and newer than what the program folder holds.
// `reason` says it in the user's words.
bool CheckRelease(int folder, const ReleaseComment& release, const std::string& archiveName, std::string& error,
                  std::string& reason) {
  if (release.file != archiveName) {
    error = "signature: made for \"" + release.file + "\", not for \"" + archiveName + "\"";
    reason = "签名是为 " + release.file + " 做的";
    return false;
  }
  std::string installed;
  std::vector<unsigned long> parts;
  if (ReadSmallFile(folder, kUpgradeVersionFile, 64, installed)) {
    while (!installed.empty() && (installed.back() == '\n' || installed.back() == '\r')) installed.pop_back();
    if (!ParseReleaseVersion(installed, parts)) {
      UpgradeLog().Log(1, "selfupdate: %s does not hold a version; any signed version is taken", kUpgradeVersionFile);
    } else if (CompareReleaseVersions(release.version, installed) <= 0) {
      error = "signature: version " + release.version + " is not newer than the installed " + installed;
      reason = "版本 " + release.version + " 不比已安装的 " + installed + " 新";
      return false;
    }
  }
  return true;
}

// Writes the release's version into the staging folder and plans it as one more file.
bool StageVersion(int staging, const std::string& version, std::vector<PlannedEntry>& entries, std::string& error) {
  CUniqueFd out(openat(staging, kUpgradeVersionFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  const std::string text = version + "\n";
  if (!out.IsOpen() || !WriteAll(out.Get(), text.data(), text.size()) || fchmod(out.Get(), 0644) != 0 ||
      fsync(out.Get()) != 0) {
    error = std::string("cannot write ") + kUpgradeVersionFile + ": " + strerror(errno);
    return false;
  }
  PlannedEntry entry;
  entry.name = entry.path = kUpgradeVersionFile;
  entry.components = {kUpgradeVersionFile};
  entry.size = text.size();
  entries.push_back(std::move(entry));
  return true;
}

UpgradeReport Report(UpgradeOutcome outcome, const std::string& message, const std::string& detail = "",
                     const std::string& reason = "") {
  if (!detail.empty() && detail != message)
    UpgradeLog().Log(1, "selfupdate: %s (%s)", message.c_str(), detail.c_str());
  else if (!message.empty())
    UpgradeLog().Log(1, "selfupdate: %s", message.c_str());
  return UpgradeReport{outcome, message, detail, reason};
}

// What a folder that cannot be changed is told with: the system's words and the user's.
UpgradeReport CannotWrite(const std::string& folder) {
  const int error = errno;
  return Report(UpgradeOutcome::CannotWrite, "cannot write to " + folder, strerror(error), SystemErrorText(error));
}

// The reasons the window gives for an archive that cannot be put in place.
constexpr const char* kReasonStartFailed = "网络组件没有启动";
constexpr const char* kReasonBadSignature = "签名不是用升级公钥做的，或已损坏";
constexpr const char* kReasonBadArchive = "升级文件已损坏，或其中有不能放进程序文件夹的文件；程序文件夹中的文件没有改动";
constexpr const char* kReasonNotUnpacked = "升级文件无法解开（已损坏，或无法写入程序文件夹）；程序文件夹中的文件没有改动";
constexpr const char* kReasonNotCommitted = "新文件没能放进程序文件夹，原来的文件已恢复";

}  // namespace

// A journal left by a crash rolled back (or its commit finished), then the downloads and staging
// folders an interrupted run left behind; true when a journal is still there afterwards.
bool CUpgradeJob::RecoverFolder(int dir) {
  std::string note;
  bool journalKept = false;
  if (RecoverUpgradeJournal(dir, note, m_options.stepHook)) {
    UpgradeLog().Log(1, "selfupdate: %s", note.c_str());
    struct stat st;
    journalKept = fstatat(dir, kUpgradeJournal, &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  if (!journalKept) {
    if (DIR* d = fdopendir(fcntl(dir, F_DUPFD_CLOEXEC, 0))) {
      std::vector<std::string> leftovers;
      while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, ".selfupdate.", 12) == 0) leftovers.push_back(e->d_name);
      }
      closedir(d);
      for (const std::string& name : leftovers) RemoveTree(dir, name);
    }
  }
  return journalKept;
}

UpgradeReport CUpgradeJob::Prepare() {
  const std::string& folder = m_options.programFolder;
  CUniqueFd dir = OpenFolder(folder);
  if (!dir.IsOpen() || faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return CannotWrite(folder);
  RecoverFolder(dir.Get());
  // Without the key no upgrade can be taken: the running terminal is left alone.
  std::string keyText, keyError;
  MinisignPublicKey key;
  if (!ReadSmallFile(dir.Get(), kUpgradeKeyFile, 4096, keyText)) {
    const int readErrno = errno;
    return Report(UpgradeOutcome::KeyMissing, kTextUpgradeFailed,
                  std::string(readErrno == ENOENT ? "no " : "cannot read ") + kUpgradeKeyFile +
                      (readErrno == ENOENT ? "" : std::string(": ") + strerror(readErrno)));
  }
  if (!ParseMinisignPublicKey(keyText, key, keyError))
    return Report(UpgradeOutcome::KeyMissing, kTextUpgradeFailed, std::string(kUpgradeKeyFile) + ": " + keyError);
  const int ended = KillProcessByName(folder, m_options.programName, m_options.kill);
  if (ended > 0) UpgradeLog().Log(1, "selfupdate: ended %d running %s", ended, m_options.programName.c_str());
  return Report(UpgradeOutcome::Completed, "");
}

UpgradeReport CUpgradeJob::Recover() {
  const std::string& folder = m_options.programFolder;
  CUniqueFd dir = OpenFolder(folder);
  if (!dir.IsOpen() || faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return CannotWrite(folder);
  if (RecoverFolder(dir.Get()))
    return Report(UpgradeOutcome::UnpackFailed, std::string("the upgrade journal in ") + folder + " cannot be acted on",
                  "it stays for the next run");
  return Report(UpgradeOutcome::Completed, "");
}

UpgradeReport CUpgradeJob::Run(const Observer& observer) {
  auto status = [&](const std::string& text) {
    if (observer.status) observer.status(text);
  };
  auto fail = [&](UpgradeOutcome outcome, const std::string& text, const std::string& detail, const std::string& reason) {
    if (outcome != UpgradeOutcome::UnpackFailed) status(text);
    return Report(outcome, text, detail, reason);
  };
  CUniqueFd dir = OpenFolder(m_options.programFolder);
  if (!dir.IsOpen()) return CannotWrite(m_options.programFolder);
  std::string keyText;
  if (!ReadSmallFile(dir.Get(), kUpgradeKeyFile, 4096, keyText))
    return fail(UpgradeOutcome::SignatureFailed, kTextUpgradeFailed, std::string("no ") + kUpgradeKeyFile,
                std::string("缺少升级公钥 ") + kUpgradeKeyFile);

  // The small detached signature first, kept in memory only: an archive that is not this
  // release, not newer than the installed one or not signed with our key is never downloaded.
  status(kTextDownloadStart);
  if (observer.progress) observer.progress(0, 0);
  const std::string url = UpgradeUrl(m_options.server, m_options.archive);
  CUniqueFd signatureFd(memfd_create("selfupdate-minisig", MFD_CLOEXEC));
  UpgradeDownloadLimits signatureLimits = m_options.download;
  signatureLimits.maxBytes = m_options.maxSignatureBytes;
  DownloadOutcome got = UpgradeDownload(url + ".minisig", signatureFd.Get(), signatureLimits, m_cancel, {});
  if (got.result == DownloadResult::Cancelled) return Report(UpgradeOutcome::Cancelled, "", "cancelled");
  if (got.result == DownloadResult::StartFailed)
    return fail(UpgradeOutcome::StartFailed, kTextUpgradeFailed, got.error, kReasonStartFailed);
  if (got.result != DownloadResult::Ok)
    return fail(UpgradeOutcome::DownloadFailed, kTextDownloadFailed, url + ".minisig: " + got.error, DownloadFaultText(got));
  const std::string signatureText = ReadAllFd(signatureFd.Get(), m_options.maxSignatureBytes);
  std::string error;
  std::string reason = kReasonBadSignature;
  MinisignPublicKey key;
  MinisignSignature signature;
  ReleaseComment release;
  if (!ParseMinisignPublicKey(keyText, key, error) || !ParseMinisignSignature(signatureText, signature, error) ||
      !VerifyMinisignComment(key, signature, error) || !ParseReleaseComment(signature.trustedComment, release, error) ||
      !CheckRelease(dir.Get(), release, m_options.archive, error, reason))
    return fail(UpgradeOutcome::SignatureFailed, kTextUpgradeFailed, error, reason);

  // Then the archive, checked against the signature before anything is read from it.
  CScratchFile archive;
  if (!archive.Create(dir.Get(), error)) {
    const int created = errno;
    return fail(UpgradeOutcome::DownloadFailed, kTextDownloadFailed, error, SystemErrorText(created));
  }
  DownloadProgress progress;
  if (observer.progress) {
    progress = [&](uint64_t received, int64_t length) {
      const ScaledProgress scaled = ScaleProgress(received, length);
      observer.progress(scaled.range, scaled.pos);
    };
  }
  got = UpgradeDownload(url, archive.Fd(), m_options.download, m_cancel, progress);
  if (got.result == DownloadResult::Cancelled) return Report(UpgradeOutcome::Cancelled, "", "cancelled");
  if (got.result == DownloadResult::StartFailed)
    return fail(UpgradeOutcome::StartFailed, kTextUpgradeFailed, got.error, kReasonStartFailed);
  if (got.result != DownloadResult::Ok)
    return fail(UpgradeOutcome::DownloadFailed, kTextDownloadFailed, url + ": " + got.error, DownloadFaultText(got));
  status(kTextDownloadOk);
  if (!MinisignVerifyFile(archive.Fd(), key, signature, error))
    return fail(UpgradeOutcome::SignatureFailed, kTextUpgradeFailed, error, "签名与下载的文件不符");

  CUpgradeArchive zip;
  if (!zip.OpenFd(archive.Fd(), error) || !zip.Check(dir.Get(), m_options.unpack, error))
    return fail(UpgradeOutcome::UnpackFailed, error.empty() ? kTextUnpackError : error, error, kReasonBadArchive);
  std::string stagingName;
  for (int attempt = 0; attempt < 100 && stagingName.empty(); ++attempt) {
    char name[64];
    snprintf(name, sizeof(name), ".selfupdate.stage-%08lx", static_cast<unsigned long>(arc4random()));
    if (mkdirat(dir.Get(), name, 0700) == 0) stagingName = name;
    else if (errno != EEXIST) break;
  }
  if (stagingName.empty()) {
    const int made = errno;
    return fail(UpgradeOutcome::UnpackFailed, std::string("cannot make a staging folder: ") + strerror(made), "",
                SystemErrorText(made) + "；程序文件夹中的文件没有改动");
  }
  CUniqueFd staging(openat(dir.Get(), stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!staging.IsOpen() || !zip.Extract(staging.Get(), dir.Get(), m_options.unpack, m_cancel, error)) {
    RemoveTree(dir.Get(), stagingName);
    if (m_cancel) return Report(UpgradeOutcome::Cancelled, "", "cancelled");
    return fail(UpgradeOutcome::UnpackFailed, error.empty() ? kTextUnpackError : error, error, kReasonNotUnpacked);
  }
  // The release's version goes into place with its files.
  std::vector<PlannedEntry> entries = zip.Entries();
  if (!StageVersion(staging.Get(), release.version, entries, error)) {
    RemoveTree(dir.Get(), stagingName);
    return fail(UpgradeOutcome::UnpackFailed, error, error, kReasonNotUnpacked);
  }
  if (!CommitUpgrade(dir.Get(), stagingName, entries, error, m_options.stepHook))
    return fail(UpgradeOutcome::UnpackFailed, error.empty() ? kTextUnpackError : error, error, kReasonNotCommitted);
  UpgradeLog().Log(1, "selfupdate: %zu entries of %s in place", zip.Entries().size(), m_options.archive.c_str());
  return Report(UpgradeOutcome::Completed, kTextCompleted);
}
