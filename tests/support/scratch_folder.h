// Where a benchmark writes its files: a fresh folder of its own inside the output folder named by
// "--out-dir DIR" (created with its parents when missing; the system's temporary folder when not
// given), removed with everything in it when the object goes, so a run that fails part way leaves
// nothing behind either. The output folder itself is kept.
#pragma once
#include <string>

class CScratchFolder {
 public:
  // Takes "--out-dir DIR" or "--out-dir=DIR" out of argv (argc shrinks), so the benchmark's own
  // arguments keep their positions. name prefixes the scratch folder's name.
  static bool FromArgs(int& argc, char** argv, const char* name, CScratchFolder& out, std::string* error);

  CScratchFolder() = default;
  ~CScratchFolder();
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

  // Makes the scratch folder inside outDir (empty: the temporary folder); false with error set.
  bool Create(const std::string& outDir, const char* name, std::string* error);
  const std::string& Dir() const { return m_dir; }
  std::string Path(const std::string& fileName) const { return m_dir + "/" + fileName; }
  // Removes the scratch folder now (also done by the destructor).
  void Remove();

 private:
  std::string m_dir;
};

// The start of a benchmark's main: "--help" prints "usage: <name> <arguments> [--out-dir DIR]" and
// ends the run with exit code 0; an "--out-dir" that cannot be used is reported and ends it with 1.
// Otherwise the scratch folder is ready and the benchmark goes on (true).
bool StartBenchmark(int& argc, char** argv, const char* name, const char* arguments, CScratchFolder& scratch,
                    int& exitCode);
