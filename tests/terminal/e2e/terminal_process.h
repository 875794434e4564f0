// One terminal of an end-to-end run: the real confdesk program in a process of its own, isolated
// as scripts/demo isolates it (its own home with an ini naming the meeting's ports, its own runtime
// folder, the test-pattern camera, the paced file sound card fed its own tone through a FIFO and
// playing into a file), signed in with the password on standard input and driven through its
// test probe.
#pragma once
#include <sys/types.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

struct TerminalOptions {
  std::string program;      // confdesk
  std::string folder;       // the terminal's own folder (made; home, runtime folder, files)
  std::string user;
  std::string password;
  std::string conference = "1001";
  uint16_t commandPort = 0, filesPort = 0, httpPort = 0;
  double toneHz = 1000;     // the tone its microphone hears
  bool feedTone = true;     // false: the caller writes the microphone's FIFO (MicrophonePath) itself
  int frameRate = 10;       // the camera's frames per second
  bool patternTimes = false;  // the camera writes each picture's number and capture time (PatternTimesPath)
  std::string display;      // empty: offscreen
  std::string baseIni;      // more lines of the ini's [BaseParam] ("Key=value\n" each)
  std::string systemIni;    // more lines of the ini's [SystemParam] ("Key=value\n" each)
  std::string latencyTrace; // non-empty: the file its media latency trace goes to (common/latency_trace.h)
  std::vector<std::pair<std::string, std::string>> environment;  // more variables of its environment
};

// The options of `user`'s terminal in its own folder under `parent`, against a meeting's command,
// file and HTTP ports (any struct with those three members, such as the fake meeting's).
template <typename Ports>
TerminalOptions TerminalFor(const std::string& program, const std::string& parent, const std::string& user,
                            const std::string& password, const Ports& ports) {
  TerminalOptions o;
  o.program = program;
  o.folder = parent + "/" + user;
  o.user = user;
  o.password = password;
  o.commandPort = ports.command;
  o.filesPort = ports.files;
  o.httpPort = ports.http;
  return o;
}

class CTerminalProcess {
 public:
  CTerminalProcess() = default;
  ~CTerminalProcess();
  CTerminalProcess(const CTerminalProcess&) = delete;
  CTerminalProcess& operator=(const CTerminalProcess&) = delete;

  bool Start(const TerminalOptions& options, std::string* error);
  // SIGTERM, then waits up to timeoutMs (then SIGKILL); the exit status as waitpid gives it, or -1.
  int Stop(int timeoutMs = 20000);
  // Waits for the program to end by itself; the status, or -1 after timeoutMs.
  int WaitExit(int timeoutMs);
  bool Running() const;
  pid_t Pid() const { return m_pid; }

  // One probe request; the answer object ({"ok":false,"error":...} when the probe cannot be reached).
  QJsonObject Ask(const QJsonObject& request, int timeoutMs = 5000);
  QJsonObject State();  // the "state" object of the answer
  // Polls the state until `done` holds or the deadline passes; the last state goes to *last.
  bool WaitFor(const std::function<bool(const QJsonObject&)>& done, int deadlineMs, QJsonObject* last = nullptr);

  std::string Folder() const { return m_options.folder; }
  std::string Home() const { return m_options.folder + "/home"; }
  std::string LogPath() const { return Home() + "/confdesk.log"; }
  std::string PlaybackPath() const { return m_options.folder + "/out.raw"; }
  std::string ProbePath() const { return m_options.folder + "/probe"; }
  std::string MicrophonePath() const { return m_options.folder + "/in.fifo"; }
  // Lines "number microseconds" (monotonic clock) of each picture the pattern camera drew.
  std::string PatternTimesPath() const { return m_options.folder + "/pattern-times.txt"; }
  const TerminalOptions& Options() const { return m_options; }

 private:
  void FeedTone();

  TerminalOptions m_options;
  pid_t m_pid = -1;
  int m_status = -1;
  std::thread m_toneThread;
  std::atomic<bool> m_stopTone{false};
};

// The level of a tone in 16-bit mono samples, in dB relative to a full-scale sine (Goertzel).
double ToneLevelDb(const int16_t* samples, size_t count, double hz, int rate);
// The last `ms` milliseconds of a raw 16-bit mono file at `rate` (fewer when it is shorter).
std::vector<int16_t> ReadTail(const std::string& path, int ms, int rate);

// The frame number the test pattern's barcode carries in a rectangle [left, top, right, bottom] of
// a picture; false with the reason when the rectangle does not show the pattern (too small, or its
// colour bars are not there: the waiting colour, a picture of something else).
bool ReadPatternNumber(const QImage& picture, const QJsonArray& rect, uint32_t* number, std::string* why);

// A JSON value at a path of keys and indexes ("wall/items/0/connected"); null when absent.
QJsonValue At(const QJsonObject& object, const std::string& path);
std::string Dump(const QJsonObject& object);
// Copies the regular files under `from` into `to` (made), keeping the tree: the FIFOs and probe
// sockets of a run are left out, where a plain recursive copy would stop at the first of them.
void CopyRegularFiles(const std::string& from, const std::string& to);
// Keeps a failed run's files (logs, probe dumps, the terminals' folders) for CI's artifacts: into
// $CONFDESK_E2E_ARTIFACTS, else `fallback`, plus "/" `sub` when given; says where on standard error.
void KeepArtifacts(const std::string& from, const std::string& fallback, const std::string& sub = "");

}  // namespace e2e
