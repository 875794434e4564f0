// A private folder of a whiteboard tool for the backgrounds it unpacks ("/tmp/<tool>.XXXXXX/"),
// removed with its contents when the tool ends.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "paths.h"

class CToolScratchFolder {
 public:
  explicit CToolScratchFolder(const char* tool) {
    std::string pattern = std::string("/tmp/") + tool + ".XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern + "/";
  }
  ~CToolScratchFolder() {
    if (m_path.empty()) return;
    DeleteFolderContents(m_path.c_str());
    rmdir(m_path.c_str());
  }
  CToolScratchFolder(const CToolScratchFolder&) = delete;
  CToolScratchFolder& operator=(const CToolScratchFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};
