#include "quit_on_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>

namespace {

// The handler's two pipes: one the UI thread reads, one the watchdog reads. Made once per process
// (a handler may run at any time, so they are never closed).
int g_toUi[2] = {-1, -1};
int g_toWatchdog[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  if (g_toUi[1] >= 0) (void)!write(g_toUi[1], &byte, 1);
  if (g_toWatchdog[1] >= 0) (void)!write(g_toWatchdog[1], &byte, 1);
  errno = saved;
}

void SetSignalAction(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void Drain(int fd) {
  unsigned char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

CQuitOnSignal::CQuitOnSignal(std::function<void(int)> onSignal, std::function<int()> onOverdue, int overdueMs)
    : m_onSignal(std::move(onSignal)), m_onOverdue(std::move(onOverdue)), m_overdueMs(overdueMs) {
  if (g_toUi[0] < 0 && pipe2(g_toUi, O_CLOEXEC | O_NONBLOCK) != 0) return;
  if (g_toWatchdog[0] < 0 && pipe2(g_toWatchdog, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // Signals of an earlier object of this process were taken by it.
  Drain(g_toUi[0]);
  Drain(g_toWatchdog[0]);
  m_notifier = std::make_unique<QSocketNotifier>(g_toUi[0], QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
    unsigned char byte;
    while (read(g_toUi[0], &byte, 1) == 1)
      if (m_onSignal) m_onSignal(byte);
  });
  if (m_onOverdue && pipe2(m_stop, O_CLOEXEC | O_NONBLOCK) == 0) m_watchdog = std::thread(&CQuitOnSignal::Watch, this);
  SetSignalAction(&OnSignal);
}

CQuitOnSignal::~CQuitOnSignal() {
  BeginExit();
  if (m_watchdog.joinable()) {
    const unsigned char byte = 0;
    (void)!write(m_stop[1], &byte, 1);
    m_watchdog.join();
  }
  for (int fd : m_stop)
    if (fd >= 0) close(fd);
}

void CQuitOnSignal::BeginExit() {
  // From here the terminal is on its way out through its normal exit (settings saved, the shared
  // login block cleared, the log's last line): a second SIGINT or SIGTERM, such as a session ending
  // every process or a script stopping what it started, must not cut that short.
  SetSignalAction(SIG_IGN);
  m_notifier.reset();
}

void CQuitOnSignal::Watch() {
  using Clock = std::chrono::steady_clock;
  bool armed = false;
  Clock::time_point deadline;
  for (;;) {
    int waitMs = -1;
    if (armed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      waitMs = static_cast<int>(left);
    }
    pollfd fds[2] = {{m_stop[0], POLLIN, 0}, {g_toWatchdog[0], POLLIN, 0}};
    const int n = poll(fds, 2, waitMs);
    if (n < 0 && errno != EINTR) return;
    if (fds[0].revents) return;  // the exit is done
    if (fds[1].revents & POLLIN) {
      Drain(g_toWatchdog[0]);
      if (!armed) {
        armed = true;
        deadline = Clock::now() + std::chrono::milliseconds(m_overdueMs);
      }
    }
  }
  // Overdue: whatever holds the UI thread, the process ends here.
  _exit(m_onOverdue());
}
