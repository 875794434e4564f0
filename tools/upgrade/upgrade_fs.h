// Folder walking for the upgrade: every path below the program folder is reached one component at
// a time with openat(O_NOFOLLOW | O_DIRECTORY), so a symbolic link planted in the folder is never
// followed, whatever the archive or the journal names.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "unique_fd.h"

// The longest path below the program folder an archive may name; the journal takes every such
// path.
inline constexpr size_t kMaxUpgradePath = 4096;

// Opens a folder by absolute path without following a link in its last component.
CUniqueFd OpenFolder(const std::string& path);

// Opens the folder dirs[0]/dirs[1]/... below root. With create, missing folders are made (0755)
// and their paths ("a", "a/b") appended to created. A component that exists but is not a real
// folder (a link, a file) fails with errno ENOTDIR or ELOOP; error names it.
CUniqueFd OpenFolderChain(int root, const std::vector<std::string>& dirs, bool create,
                          std::vector<std::string>* created, std::string& error);

// Splits "a/b/c" into its components.
std::vector<std::string> SplitRelative(const std::string& path);

// Removes name below parent and everything in it, never following a link.
void RemoveTree(int parent, const std::string& name);


// Every change the commit and the rollback make to the program folder (a journal record, a
// rename, a removal, a new folder) is one step. A hook sees each before it happens, with its
// 0-based index and what it is ("journal", "rename", "unlink", "rmdir", "mkdir", "remove"), and
// says go on, fail it (errno EIO) or stop dead as a crash would (CUpgradeCrash is thrown; the
// public calls catch it and leave the folder as it is).
enum class FsStep { Go, Fail, Crash };
using FsStepHook = std::function<FsStep(int index, const char* what, const std::string& path)>;
struct CUpgradeCrash {};

class CFsSteps {
 public:
  explicit CFsSteps(const FsStepHook& hook) : m_hook(hook) {}
  // What the hook says about the next step (Go without a hook); throws on Crash unless
  // mayCrashLater (the caller then finishes a torn write first).
  FsStep Next(const char* what, const std::string& path, bool mayCrashLater = false);
  // The steps themselves: false with errno set on failure.
  bool Rename(int fromDir, int toDir, const std::string& name, const std::string& path);
  bool Unlink(int dir, const std::string& name, const std::string& path, int flags = 0);
  bool Mkdir(int dir, const std::string& name, const std::string& path);
  void RemoveTree(int parent, const std::string& name);

 private:
  const FsStepHook& m_hook;
  int m_count = 0;
};
