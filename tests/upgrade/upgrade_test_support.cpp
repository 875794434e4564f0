/*
 * Builds archives in memory, flattens a folder tree into a map that tests can compare before and
 * after, and drives one upgrade against a local HTTP server. A test normally serves an archive,
 * with or without a signature, and then calls RunUpgrade, whose options point at the bench's
 * folder and the server's port. The server, the signer and the status list belong to the bench, so
 * they are shared by successive runs in one test.
 */
#include "upgrade_test_support.h"

#include <dirent.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "upgrade_fs.h"

namespace upgradetest {

std::string MakeZip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close drops the archive's reference to the source. This extra reference keeps the finished
  // bytes readable afterwards and is released by zip_source_free at the end.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const ZipEntry& e : entries) {
    // The last argument 0 leaves the bytes with the caller, and libzip reads them only in
    // zip_close, so the entries must stay alive until then.
    zip_source_t* data = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), data, ZIP_FL_ENC_GUESS);
    // libzip takes over the data source only when the add succeeds. A refused entry is freed here
    // and left out of the archive.
    if (index < 0) {
      zip_source_free(data);
      continue;
    }
    // Unix modes sit in the upper 16 bits of the attributes: S_IFREG | 0755 is 0x81ED and is
    // stored as 0x81ED0000.
    if (e.unixMode >= 0)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(e.unixMode) << 16);
    else
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_DOS, 0);
    if (e.store) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  zip_close(archive);
  std::string bytes;
  zip_stat_t st;
  if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
    bytes.resize(st.size);
    zip_source_read(buffer, bytes.data(), st.size);
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

namespace {
// Keys are paths relative to root. Anything that cannot be opened or examined is left out without
// an error.
void Walk(const std::string& root, const std::string& relative, std::map<std::string, std::string>& out) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  // Names are gathered and the directory closed before recursing, so deep trees do not hold one
  // open handle per level.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string full = root + "/" + rel;
    struct stat st;
    // lstat describes a link itself, so links are recorded as leaves and never followed, not even
    // into a cycle.
    if (lstat(full.c_str(), &st) != 0) continue;
    char mode[8];
    snprintf(mode, sizeof(mode), "%04o", st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      // readlink adds no terminating zero, so the string is built from the returned length.
      const ssize_t n = readlink(full.c_str(), target, sizeof(target));
      out[rel] = "link -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      out[rel] = std::string("dir ") + mode;
      Walk(root, rel, out);
    } else {
      out[rel] = std::string("file ") + mode + " " + ReadFile(full);
    }
  }
}
}  // namespace

// The folder itself gets no entry, and a missing folder gives the same empty map as an empty one.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  Walk(folder, "", out);
  return out;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  return data.str();
}

bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  // Removing the old name first means a symbolic link at this path is replaced instead of written
  // through.
  unlink(path.c_str());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) return false;
  }
  // The stream is closed by now, and chmod sets the exact mode, which creation alone would leave
  // to the umask.
  return chmod(path.c_str(), mode) == 0;
}

CUpgradeBench::CUpgradeBench() {
  server.Start();
  WriteFile(folder.Path(kUpgradeKeyFile), signer.PublicKeyFile());
}

CUpgradeBench::~CUpgradeBench() { server.Stop(); }

void CUpgradeBench::Serve(const std::string& archive, const std::string& signature, const std::string& name) {
  server.AddHttpFile("/Upgrade/" + name, archive);
  if (!signature.empty()) server.AddHttpFile("/Upgrade/" + name + ".minisig", signature);
}

// Name and version go into the signed comment, so a test can change either without touching the
// archive bytes.
void CUpgradeBench::ServeSigned(const std::string& archive, bool prehashed, const std::string& name,
                                const std::string& version) {
  Serve(archive, signer.Sign(archive, prehashed, testkit::CMinisignSigner::ReleaseComment(name, version)), name);
}

// Expects a four-character extension: "confdesk.zip" gives the program name "confdesk". The short
// timeouts keep failing downloads and stubborn processes from stalling the tests.
UpgradeOptions CUpgradeBench::Options(const std::string& archive) const {
  UpgradeOptions options;
  options.programFolder = folder.Dir();
  options.server = "127.0.0.1:" + std::to_string(server.HttpPort());
  options.archive = archive;
  options.programName = archive.substr(0, archive.size() - 4);
  options.download.connectTimeoutMs = 2000;
  options.download.lowSpeedSeconds = 2;
  options.kill.termWaitMs = 2000;
  options.kill.killWaitMs = 1000;
  return options;
}

// A Prepare that does not complete ends the upgrade with its own report, and Run is not called.
// Status texts are appended, so a second run on the same bench adds to those of the first.
UpgradeReport CUpgradeBench::RunUpgrade(UpgradeOptions options) {
  CUpgradeJob job(std::move(options));
  UpgradeReport prepared = job.Prepare();
  if (prepared.outcome != UpgradeOutcome::Completed) return prepared;
  CUpgradeJob::Observer observer;
  observer.status = [this](const std::string& text) { statuses.push_back(text); };
  return job.Run(observer);
}

}  // namespace upgradetest
