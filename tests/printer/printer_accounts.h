// Test accounts for the printer backend tests: folders owned by an unprivileged account, and a
// child process running as that account that holds the account's virtual-printer block as the
// terminal does. Root only (tests skip otherwise).
#pragma once
#include <sys/types.h>

#include <string>

#include "scratch_folder.h"
#include "win32_types.h"

namespace printertest {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  bool found = false;
};

Account LookUpAccount(const char* name);

// The folder the backend looks in for the account's block: /run/user/<uid> when that is the
// account's private folder, else the per-uid fallback folder.
std::string BlockFolderOf(uid_t uid);

// A temporary folder (0755, root's) holding a folder "pages" owned by the account, mode 0700.
class AccountFolder {
 public:
  explicit AccountFolder(const Account& account);
  AccountFolder(const AccountFolder&) = delete;
  AccountFolder& operator=(const AccountFolder&) = delete;
  const std::string& Root() const { return m_root; }
  const std::string& Pages() const { return m_pages; }
  // Names of the files in Pages(), sorted.
  std::string Listing() const;

 private:
  CScratchFolder m_scratch;
  std::string m_root;
  std::string m_pages;
};

// A child running as the account that opens (creating) the account's block and sets the tag,
// folder, base name, extension "jpg", count 0 and the given status, then keeps the block open
// until Finish, which reads status and count back and lets the child close the block.
class BlockHolder {
 public:
  BlockHolder() = default;
  ~BlockHolder();
  BlockHolder(const BlockHolder&) = delete;
  BlockHolder& operator=(const BlockHolder&) = delete;

  bool Start(const Account& account, const std::string& folder, const std::string& base, DWORD status);
  bool Finish(DWORD* status, DWORD* count);

 private:
  pid_t m_pid = -1;
  int m_toChild = -1;
  int m_fromChild = -1;
};

// Holds the account's block for the test: waits until no other test process on this machine uses
// it (another build tree's tests, or another checkout's, take the same lock: CTest's resource lock
// covers one run only), then removes the block folder at scope end when it did not exist at the
// start (the tests leave no lock files of theirs in it).
class BlockFolderCleanup {
 public:
  explicit BlockFolderCleanup(uid_t uid);
  ~BlockFolderCleanup();
  BlockFolderCleanup(const BlockFolderCleanup&) = delete;
  BlockFolderCleanup& operator=(const BlockFolderCleanup&) = delete;

 private:
  int m_lock = -1;
  std::string m_folder;
  bool m_existed = true;
};

// The file whose lock BlockFolderCleanup takes for the account.
std::string AccountLockFile(uid_t uid);

// A JPEG file owned by uid.
bool IsJpegOf(const std::string& path, uid_t uid);

}  // namespace printertest
