// The one scratch folder of the tests and benchmarks: a fresh folder of its own ("<name>-XXXXXX"),
// removed with everything in it when the object goes, so a run that fails part way leaves nothing
// behind either. A test makes it at once in the system's temporary folder
// (`CScratchFolder dir{"paths"}`; a static one lives until the program ends); a benchmark makes it
// inside the output folder named by "--out-dir DIR" (created with its parents when missing; the
// system's temporary folder when not given), and the output folder itself is kept.
#pragma once
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

class CScratchFolder {
 public:
  // Takes "--out-dir DIR" or "--out-dir=DIR" out of argv (argc shrinks), so the benchmark's own
  // arguments keep their positions. name prefixes the scratch folder's name.
  static bool FromArgs(int& argc, char** argv, const char* name, CScratchFolder& out, std::string* error);

  CScratchFolder() = default;
  // Makes the folder in the system's temporary folder at once; Dir() is empty when it cannot be made.
  explicit CScratchFolder(const char* name) { Create("", name, nullptr); }
  ~CScratchFolder() { Remove(); }
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

  // Makes the scratch folder inside outDir (empty: the temporary folder); false with error set.
  bool Create(const std::string& outDir, const char* name, std::string* error) {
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
  const std::string& Dir() const { return m_dir; }
  std::string Path(const std::string& fileName) const { return m_dir + "/" + fileName; }
  // Removes the scratch folder now (also done by the destructor).
  void Remove() {
    if (m_dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
    m_dir.clear();
  }

 private:
  std::string m_dir;
};

// The start of a benchmark's main: "--help" prints "usage: <name> <arguments> [--out-dir DIR]" and
// ends the run with exit code 0; an "--out-dir" that cannot be used is reported and ends it with 1.
// Otherwise the scratch folder is ready and the benchmark goes on (true).
bool StartBenchmark(int& argc, char** argv, const char* name, const char* arguments, CScratchFolder& scratch,
                    int& exitCode);
