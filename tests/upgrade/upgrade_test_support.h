// Fixtures of the upgrade tests: a scratch program folder, ZIP archives made with libzip in
// memory, a snapshot of a folder (every path with its kind, mode and bytes), and a served, signed
// upgrade on the fake file server.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fake_fileserver.h"
#include "minisign_signer.h"
#include "scratch_folder.h"
#include "upgrade_job.h"

namespace upgradetest {

struct ZipEntry {
  std::string name;  // bytes as stored
  std::string data;
  int unixMode = -1;  // full st_mode (S_IFREG | 0755, S_IFLNK | 0777); -1: no Unix attributes
  bool store = false;  // uncompressed (tests change its bytes in place)
};
std::string MakeZip(const std::vector<ZipEntry>& entries);

// path -> "file 0644 <bytes>", "dir 0755", "link -> target".
std::map<std::string, std::string> Snapshot(const std::string& folder);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);

// A program folder with the signer's key, and the fake file server serving what a test adds.
class CUpgradeBench {
 public:
  CUpgradeBench();
  ~CUpgradeBench();
  // Serves the archive at /Upgrade/<name> and, unless signature is empty, its .minisig.
  void Serve(const std::string& archive, const std::string& signature, const std::string& name = "confdesk.zip");
  // Serves the archive signed by the bench's key for that name and version.
  void ServeSigned(const std::string& archive, bool prehashed = true, const std::string& name = "confdesk.zip",
                   const std::string& version = "2.0.0");
  UpgradeOptions Options(const std::string& archive = "confdesk.zip") const;
  UpgradeReport RunUpgrade(UpgradeOptions options);
  UpgradeReport RunUpgrade() { return RunUpgrade(Options()); }

  CScratchFolder folder{"upgrade-test"};
  testkit::CMinisignSigner signer;
  fakefs::CFakeFileServer server;
  std::vector<std::string> statuses;
};

}  // namespace upgradetest
