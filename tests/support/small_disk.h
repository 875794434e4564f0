// A small disk for the tests of a full one: a tmpfs of a few kilobytes mounted on a folder inside
// the test process's own mount namespace, which the process enters before main when it is root
// (every thread it starts later shares it; nothing of it is seen outside the process). Elsewhere
// Available() says why there is none, and the tests skip. The mount goes with the object.
#pragma once
#include <cstddef>
#include <string>

class CSmallDisk {
 public:
  // True when this process can mount one; otherwise why not.
  static bool Available(std::string* why);

  CSmallDisk() = default;
  ~CSmallDisk() { Unmount(); }
  CSmallDisk(const CSmallDisk&) = delete;
  CSmallDisk& operator=(const CSmallDisk&) = delete;

  // Mounts a tmpfs of `bytes` (whole pages) on folder, which is made when missing; false with error.
  bool Mount(const std::string& folder, size_t bytes, std::string* error);
  void Unmount();
  const std::string& Folder() const { return m_folder; }

  // Takes up the disk's room with a file of its own ("<folder>/.filler"), leaving about `leaveBytes`
  // free (whole pages): a write larger than that fails with ENOSPC. False with error.
  bool Fill(size_t leaveBytes, std::string* error);
  // Removes the filler: the disk has its room again.
  void Free();

 private:
  std::string m_folder;
  bool m_mounted = false;
};
