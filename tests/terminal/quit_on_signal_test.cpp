// SIGINT and SIGTERM reach the terminal's callback while CQuitOnSignal stands; once it is gone the
// terminal is in its exit, and a further signal (a script stopping what it started after Ctrl-C
// reached the whole group) must not kill it before the exit has saved and cleared what it keeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <QTimer>

#include "quit_on_signal.h"

namespace {

// Runs `body` in a child process and gives its wait status.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

}  // namespace

TEST(QuitOnSignal, ASignalReachesTheCallbackAndOneDuringTheExitEndsNothing) {
  for (int sent : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sent == SIGINT ? "SIGINT" : "SIGTERM");
    const int status = InChild([sent] {
      int argc = 1;
      char name[] = "quit_on_signal_test";
      char* argv[] = {name, nullptr};
      QCoreApplication app(argc, argv);
      int got = 0;
      {
        CQuitOnSignal quit([&](int signal) {
          got = signal;
          app.quit();
        });
        QTimer::singleShot(0, [sent] { raise(sent); });
        QTimer::singleShot(10000, &app, &QCoreApplication::quit);  // a bound, not the expected way out
        app.exec();
      }
      if (got != sent) return 3;
      // The exit has begun: both signals again, as a second Ctrl-C or a stopping script sends them.
      raise(SIGINT);
      raise(SIGTERM);
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the callback did not get the signal";
  }
}

// A UI thread that never gets back to its loop (a busy handler, a flood) never reads the signal:
// the watchdog ends the process once the signal is overdue, with the overdue callback's status
// (the terminal's owed exit steps run there).
TEST(QuitOnSignal, AnOverdueSignalEndsABusyProcessThroughTheWatchdog) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int status = InChild([&] {
    close(pipeFds[0]);
    int argc = 1;
    char name[] = "quit_on_signal_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CQuitOnSignal quit([](int) { _exit(3); },
                       [&] {
                         (void)!write(pipeFds[1], "steps", 5);
                         return 7;
                       },
                       200);
    raise(SIGTERM);
    // Busy, and never back in the event loop, for far longer than the watchdog waits.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
    }
    return 4;
  });
  close(pipeFds[1]);
  char got[8] = {};
  const ssize_t n = read(pipeFds[0], got, sizeof got);
  close(pipeFds[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 7) << "3: the busy thread ran the callback; 4: nothing ended it";
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "steps");
}

// An exit that is done in time (the object gone) stands the watchdog down: it never fires later.
TEST(QuitOnSignal, AnExitDoneInTimeStandsTheWatchdogDown) {
  const int status = InChild([] {
    int argc = 1;
    char name[] = "quit_on_signal_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    {
      CQuitOnSignal quit([&](int) { app.quit(); }, [] { return 7; }, 200);
      QTimer::singleShot(0, [] { raise(SIGTERM); });
      QTimer::singleShot(10000, &app, &QCoreApplication::quit);  // a bound, not the expected way out
      app.exec();
    }
    usleep(600000);  // well past the watchdog's time
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "7: the watchdog ended an exit that was done";
}
