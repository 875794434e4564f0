// Folder walking for the upgrade: every path below the program folder is reached one component at
// a time with openat(O_NOFOLLOW | O_DIRECTORY), so a symbolic link planted in the folder is never
// followed, whatever the archive or the journal names.
#pragma once
#include <string>
#include <vector>

// Owns a file descriptor.
class CUniqueFd {
 public:
  CUniqueFd() = default;
  explicit CUniqueFd(int fd) : m_fd(fd) {}
  ~CUniqueFd() { Reset(); }
  CUniqueFd(CUniqueFd&& other) noexcept : m_fd(other.Release()) {}
  CUniqueFd& operator=(CUniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      m_fd = other.Release();
    }
    return *this;
  }
  CUniqueFd(const CUniqueFd&) = delete;
  CUniqueFd& operator=(const CUniqueFd&) = delete;
  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int m_fd = -1;
};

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

// Writes the whole buffer; false on error.
bool WriteAll(int fd, const void* data, size_t length);
