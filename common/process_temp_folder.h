// The process's own folder inside a Temp folder that several processes may share (two terminals
// signed in from one home): "<Temp>/<program>-<pid>", with a lock on its ".lock" file held for as
// long as the process runs. A folder whose lock nobody holds belongs to a run that ended without
// its clean-up (killed, crashed, out of power): it is removed when a process claims its folder and
// when it releases it. Entries of Temp that are no process's folder (the virtual printer's jobs,
// the document list's page, files of an older terminal) are removed too, but only while no other
// process holds a folder there, since they may be that process's. A lock on Temp itself keeps the
// claims and clean-ups of several processes apart.
#pragma once
#include <mutex>
#include <string>

class CLogWriter;

class CProcessTempFolder {
 public:
  CProcessTempFolder() = default;
  ~CProcessTempFolder() { Release(); }
  CProcessTempFolder(const CProcessTempFolder&) = delete;
  CProcessTempFolder& operator=(const CProcessTempFolder&) = delete;

  // Removes what ended runs left in `temp` (made when missing), then makes and locks the own folder
  // and makes it the process's temp folder (GetProcessTempFolder). False, with a log line, when the
  // own folder cannot be had; the process's temporary files then go into `temp` itself.
  bool Claim(const std::string& temp, CLogWriter* log = nullptr);
  // Removes the own folder with everything in it and what ended runs left; Temp itself stays.
  // Idempotent; any thread (the exit on a signal may run it while the UI thread is busy).
  void Release();
  // The own folder, ending with '/'; empty before Claim and after Release.
  std::string Path() const;

 private:
  // Under the lock on Temp: removes the folders of ended runs, and the other entries when no other
  // live process holds a folder. Returns how many other live folders there are.
  int RemoveLeftovers(int tempFd);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  mutable std::mutex m_lock;  // guards everything below
  std::string m_temp;         // Temp, ending with '/'
  std::string m_name;         // the own folder's name in Temp
  int m_lockFd = -1;          // the own ".lock", locked while the folder is ours
  CLogWriter* m_log = nullptr;
};

// The folder for this process's temporary files, ending with '/': the claimed one; empty when the
// process claimed none (the callers then use their usual folder).
std::string GetProcessTempFolder();
