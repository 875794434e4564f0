// SIGINT and SIGTERM reach the terminal's callback while CQuitOnSignal stands; once it is gone the
// terminal is in its exit, and a further signal (a script stopping what it started after Ctrl-C
// reached the whole group) must not kill it before the exit has saved and cleared what it keeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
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
