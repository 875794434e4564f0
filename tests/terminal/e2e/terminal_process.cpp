/*
 * Runs a terminal program as a child process with its own folder, ini and environment, then drives
 * it over its probe and examines what it played and drew. Start prepares the folder, forks, hands
 * the password over a pipe and, when asked, starts a thread that feeds a tone into the microphone
 * FIFO. The exit status, pid and stop flag tie the rest together: WaitExit reaps the child and
 * then joins that thread, and Stop builds on it with signals. State requests go through Ask, and
 * WaitFor polls them until a condition holds. The free functions measure tone level, read recorded
 * samples, walk JSON, decode the test pattern and save a run's files.
 */
#include "terminal_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fast_timings.h"
#include "pattern_picture.h"
#include "probe_client.h"
#include "test_pattern.h"

namespace e2e {

namespace {

constexpr int kRate = 48000;  // the simulated card's rate

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A write into a pipe or FIFO whose reader may be gone (a terminal closing): EPIPE instead of a
// SIGPIPE that would end the whole test program. The signal is blocked in this thread around the
// write, and one it raised is taken off before the mask is restored.
ssize_t WriteWithoutSigpipe(int fd, const void* data, size_t size) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  const ssize_t n = write(fd, data, size);
  // Saved because sigtimedwait sets errno to EAGAIN once nothing is pending. Without this,
  // FeedTone would take a closed reader for a full pipe and keep retrying instead of ending.
  const int writeErrno = errno;
  if (n < 0 && writeErrno == EPIPE) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &none) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = writeErrno;
  return n;
}

}  // namespace

// A joinable std::thread must not be destroyed, so this goes through Stop, which joins the tone
// thread. After an earlier Stop it finds no child and returns at once.
CTerminalProcess::~CTerminalProcess() { Stop(5000); }

// True means the child was forked, not that the program runs: a failed exec shows up later as exit
// code 127 from WaitExit or Stop.
bool CTerminalProcess::Start(const TerminalOptions& options, std::string* error) {
  m_options = options;
  std::error_code ec;
  std::filesystem::create_directories(Home(), ec);
  std::filesystem::create_directories(m_options.folder + "/run", ec);
  chmod(m_options.folder.c_str(), 0700);
  chmod((m_options.folder + "/run").c_str(), 0700);
  // The order matters: baseIni is placed before the [SystemParam] header so its lines belong to
  // [BaseParam], and systemIni comes last. Each extra line needs its own newline, or it would
  // merge with what follows.
  const std::string ini = "[BaseParam]\nVersion=2.0.0\nServerPort=" + std::to_string(options.commandPort) +
                          "\nFileServerPort=" + std::to_string(options.filesPort) +
                          "\nHttpServerPort=" + std::to_string(options.httpPort) + "\n" + options.baseIni +
                          "[SystemParam]\nVideoCaptureDev=0\nVideoWidth=320\nVideoHeight=240\nFrameRate=" +
                          std::to_string(options.frameRate) + "\n" + options.systemIni;
  if (!WriteFile(Home() + "/confdesk.ini", ini)) {
    if (error) *error = "cannot write the ini in " + Home();
    return false;
  }
  const std::string fifo = m_options.folder + "/in.fifo";
  // mkfifo fails with EEXIST if an earlier run left its FIFO in the same folder.
  unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    if (error) *error = "cannot make " + fifo + ": " + std::strerror(errno);
    return false;
  }
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // The pipe's own descriptors are close-on-exec, but the copy dup2 makes is not, so only
    // standard input survives into the program.
    dup2(input[0], 0);
    const int log = open((m_options.folder + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    setenv("CONFDESK_HOME", Home().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_options.folder + "/run").c_str(), 1);
    setenv("CONFDESK_TEST_PROBE", ProbePath().c_str(), 1);
    setenv("VIDCORE_FAKE_DEVICES", "pattern", 1);
    if (m_options.patternTimes) setenv("VIDCORE_PATTERN_TIMES", PatternTimesPath().c_str(), 1);
    setenv("SNDIO_BACKEND", "file", 1);
    setenv("SNDIO_REALTIME", "1", 1);
    setenv("SNDIO_FILE_IN", fifo.c_str(), 1);
    setenv("SNDIO_FILE_OUT", PlaybackPath().c_str(), 1);
    if (!m_options.latencyTrace.empty()) setenv("CONFDESK_LATENCY_TRACE", m_options.latencyTrace.c_str(), 1);
    // Set after the defaults above, so a pair given here replaces them. The display choice below
    // still has the last word on QT_QPA_PLATFORM.
    for (const auto& [name, value] : m_options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (m_options.display.empty()) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
      setenv("DISPLAY", m_options.display.c_str(), 1);
      unsetenv("QT_QPA_PLATFORM");
    }
    execl(m_options.program.c_str(), m_options.program.c_str(), "127.0.0.1", m_options.user.c_str(), "-",
          m_options.conference.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
    // the test program, which exit would run and flush a second time.
    _exit(127);
  }
  // The parent gives up its read end first, so that a child that has already died makes the write
  // below fail with EPIPE rather than leave the bytes unread.
  close(input[0]);
  const std::string line = m_options.password + "\n";
  (void)!WriteWithoutSigpipe(input[1], line.data(), line.size());
  // Closing the write end gives the program end-of-file after the password line.
  close(input[1]);
  m_pid = pid;
  // Cleared before the thread starts, since FeedTone leaves at once when it finds the flag set.
  m_stopTone = false;
  if (m_options.feedTone) m_toneThread = std::thread([this] { FeedTone(); });
  return true;
}

// The microphone's tone: one second of it written into the FIFO over and over, until the terminal
// closes its end or the run stops.
void CTerminalProcess::FeedTone() {
  std::vector<int16_t> tone(kRate);
  // A whole-number frequency completes whole cycles in the one-second buffer, so the repeat has no
  // click: 1000 Hz is 1000 cycles of 48 samples each.
  for (int i = 0; i < kRate; ++i) tone[size_t(i)] = int16_t(8000 * std::sin(2 * M_PI * m_options.toneHz * i / kRate));
  const std::string fifo = m_options.folder + "/in.fifo";
  int fd = -1;
  while (!m_stopTone && fd < 0) {
    // With O_NONBLOCK, opening a FIFO for writing fails while nobody reads it, instead of
    // blocking. Retrying every 20 ms lets the thread notice m_stopTone, so a join cannot hang on a
    // terminal that never opens its microphone.
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) usleep(20000);
  }
  if (fd < 0) return;
  size_t offset = 0;
  const auto* bytes = reinterpret_cast<const char*>(tone.data());
  const size_t total = tone.size() * 2;
  while (!m_stopTone) {
    pollfd p{fd, POLLOUT, 0};
    // The 100 ms limit bounds how long a stop request goes unnoticed while the FIFO is full.
    if (poll(&p, 1, 100) <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) break;
    const ssize_t n = WriteWithoutSigpipe(fd, bytes + offset, total - offset);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      break;
    }
    // Counted in bytes because a non-blocking write may be partial. Of the 96000 bytes, a first
    // write of 65536 leaves offset 65536, and the remaining 30464 bring it back to 0.
    offset = (offset + size_t(n)) % total;
  }
  close(fd);
}

// Only looks and does not reap: a child that has ended still has its process entry, and so counts
// as running, until WaitExit collects it.
bool CTerminalProcess::Running() const { return m_pid > 0 && kill(m_pid, 0) == 0 && m_status == -1; }

int CTerminalProcess::WaitExit(int timeoutMs) {
  if (m_pid <= 0) return m_status;
  const int64_t end = NowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      // Storing the status and clearing the pid together means later calls return this status and
      // never signal a pid the system may have reused.
      m_status = status;
      m_pid = -1;
      break;
    }
    // On a timeout the child and its tone are left running, so the caller can wait again or call
    // Stop.
    if (NowMs() >= end) return -1;
    usleep(20000);
  }
  m_stopTone = true;
  if (m_toneThread.joinable()) m_toneThread.join();
  return m_status;
}

int CTerminalProcess::Stop(int timeoutMs) {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    // The pid is checked as well because it stays positive only when the child was not reaped,
    // which tells a timeout apart from a finished wait.
    if (WaitExit(timeoutMs) == -1 && m_pid > 0) {
      kill(m_pid, SIGKILL);
      WaitExit(5000);
    }
  }
  // Needed even after WaitExit, which skips the join when it times out; joinable() makes a second
  // pass harmless.
  m_stopTone = true;
  if (m_toneThread.joinable()) m_toneThread.join();
  return m_status;
}

QJsonObject CTerminalProcess::Ask(const QJsonObject& request, int timeoutMs) {
  std::string answer, error;
  if (!AskProbe(ProbePath(), QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), timeoutMs, &answer,
                &error))
    return QJsonObject{{"ok", false}, {"error", QString::fromStdString(error)}};
  // An answer that is not a JSON object becomes an empty object.
  return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
}

// A failed request has no "state" key, so the result is an empty object, which WaitFor treats as
// not ready yet.
QJsonObject CTerminalProcess::State() { return Ask(QJsonObject{{"cmd", "state"}})["state"].toObject(); }

bool CTerminalProcess::WaitFor(const std::function<bool(const QJsonObject&)>& done, int deadlineMs, QJsonObject* last) {
  // A terminal under the sanitizers starts and answers several times slower (13 s from its start
  // to its first window beside a loaded ASan build): the deadline, a bound against a hang, grows
  // with it.
  const int64_t end = NowMs() + static_cast<int64_t>(deadlineMs) * testkit::kSanitizerSlowdown;
  for (;;) {
    const QJsonObject state = State();
    if (last) *last = state;
    // `done` never sees an empty state, and it is tried at least once, even with a deadline of
    // zero.
    if (!state.isEmpty() && done(state)) return true;
    if (NowMs() >= end) return false;
    usleep(100000);
  }
}

double ToneLevelDb(const int16_t* samples, size_t count, double hz, int rate) {
  if (count == 0) return -200;
  const double w = 2 * M_PI * hz / rate, coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < count; ++i) {
    const double s = samples[i] / 32768.0 + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // A full-scale sine over whole cycles gives a power of (count/2)², hence amplitude 1 and 0 dB.
  // FeedTone's peak of 8000 is 8000/32768 = 0.244, about -12.2 dB.
  const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / double(count);
  // The floor of 1e-10 keeps log10 away from zero and equals -200 dB, the same value an empty
  // input gets.
  return 20 * std::log10(std::max(amplitude, 1e-10));
}

std::vector<int16_t> ReadTail(const std::string& path, int ms, int rate) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // Rounded down to whole samples, so a file ending in half a sample does not shift the tail by
  // one byte. `want` is even too: 500 ms at 48000 Hz is 24000 samples, 48000 bytes.
  const std::streamoff size = in.tellg() / 2 * 2;
  const std::streamoff want = std::streamoff(int64_t(ms) * rate / 1000 * 2);
  const std::streamoff from = size > want ? size - want : 0;
  std::vector<int16_t> samples(size_t((size - from) / 2));
  in.seekg(from);
  in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 2));
  // Keeps only the samples really read, should the read come up short.
  samples.resize(size_t(in.gcount() / 2));
  return samples;
}

QJsonValue At(const QJsonObject& object, const std::string& path) {
  QJsonValue v = object;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string key = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (v.isArray()) {
      char* end = nullptr;
      const long index = std::strtol(key.c_str(), &end, 10);
      const QJsonArray a = v.toArray();
      // Rejects a key with trailing non-digits as well as an index outside the array.
      if (*end || index < 0 || index >= a.size()) return QJsonValue();
      v = a[int(index)];
    } else if (v.isObject()) {
      v = v.toObject().value(QString::fromStdString(key));
    } else {
      return QJsonValue();
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return v;
}

std::string Dump(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString(); }

bool ReadPatternNumber(const QImage& grab, const QJsonArray& rect, uint32_t* number, std::string* why) {
  if (rect.size() != 4) {
    *why = "no rectangle";
    return false;
  }
  // The rectangle's right and bottom are exclusive while QRect's corner points are inclusive,
  // hence the -1: [10, 20, 170, 110] gives 160 by 90 pixels.
  const QRect cell(QPoint(rect[0].toInt(), rect[1].toInt()), QPoint(rect[2].toInt() - 1, rect[3].toInt() - 1));
  const QImage picture = grab.copy(cell).convertToFormat(QImage::Format_RGB32);
  if (picture.width() < 64 || picture.height() < 16) {
    *why = "too small";
    return false;
  }
  const int bars = PatternBarsMatching(picture);
  // One bar of the eight may be off. Testing the bars before the barcode keeps some other picture
  // from being read as a number.
  if (bars < 7) {
    *why = "the colour bars are not there (" + std::to_string(bars) + " of 8 match)";
    return false;
  }
  const long long n = PatternNumberOf(picture);
  if (n < 0) {
    *why = "the barcode does not read";
    return false;
  }
  *number = static_cast<uint32_t>(n);
  return true;
}

void CopyRegularFiles(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(to, ec);
  // A file that fails to copy does not end the walk: increment overwrites ec before the condition
  // tests it, so only an error of the walk itself stops the loop.
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path target = fs::path(to) / fs::relative(it->path(), from, ec);
    fs::create_directories(target.parent_path(), ec);
    fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
  }
}

void KeepArtifacts(const std::string& from, const std::string& fallback, const std::string& sub) {
  const char* dir = std::getenv("CONFDESK_E2E_ARTIFACTS");
  // A variable that is set but empty counts as unset and selects the fallback.
  const std::string target = (dir && *dir ? std::string(dir) : fallback) + (sub.empty() ? "" : "/" + sub);
  CopyRegularFiles(from, target);
  std::cerr << "end-to-end artifacts kept in " << target << "\n";
}

}  // namespace e2e
