#include "scratch_folder.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <system_error>

bool CScratchFolder::FromArgs(int& argc, char** argv, const char* name, CScratchFolder& out, std::string* error) {
  std::string outDir;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--out-dir") == 0) {
      if (i + 1 >= argc) {
        if (error) *error = "--out-dir needs a folder";
        return false;
      }
      outDir = argv[++i];
    } else if (strncmp(arg, "--out-dir=", 10) == 0) {
      outDir = arg + 10;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return out.Create(outDir, name, error);
}

CScratchFolder::~CScratchFolder() { Remove(); }

bool CScratchFolder::Create(const std::string& outDir, const char* name, std::string* error) {
  Remove();
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = outDir.empty() ? fs::temp_directory_path(ec) : fs::path(outDir);
  if (ec || (fs::create_directories(base, ec), ec)) {
    if (error) *error = "cannot create the output folder " + base.string() + ": " + ec.message();
    return false;
  }
  std::string pattern = (base / (std::string(name) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    if (error) *error = "cannot create a folder in " + base.string() + ": " + strerror(errno);
    return false;
  }
  m_dir = pattern;
  return true;
}

void CScratchFolder::Remove() {
  if (m_dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(m_dir, ec);
  m_dir.clear();
}
