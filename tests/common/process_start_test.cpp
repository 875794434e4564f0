// StartProcess: exact arguments without a shell, only descriptors 0-2, standard input /dev/null,
// signals reset, exec failures reported, no zombie left behind; SessionRuns.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "process_start.h"
#include "test_fixtures.h"

namespace {

// Waits until the file exists with a last line "done" (the started script writes it last).
std::string WaitForOutput(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    const std::string text = ReadFile(path);
    if (text.size() >= 5 && text.compare(text.size() - 5, 5, "done\n") == 0) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFile(path);
}

// A script that reports what the started program gets, into $1.
const char* kReporter =
    "out=$1; shift\n"
    "{ for a in \"$@\"; do echo \"arg <$a>\"; done\n"
    "  echo \"fds $(ls /proc/self/fd | tr '\\n' ' ')\"\n"
    "  echo \"stdin $(readlink /proc/$$/fd/0)\"\n"
    "  echo \"$(grep -E '^(SigBlk|SigIgn)' /proc/$$/status | tr '\\t' ' ')\"\n"
    "  echo \"cwd $(pwd)\"\n"
    "  echo \"ppid $(awk '{print $4}' /proc/$$/stat)\"\n"
    "  echo done; } > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

}  // namespace

TEST(StartProcess, PassesArgumentsAsTheyAreWithOnlyTheStandardDescriptors) {
  CScratchFolder dir{"confdesk-test"};
  WriteFile(dir.Path("report.sh"), kReporter);
  // A descriptor this process leaves inheritable, and SIGINT blocked and SIGPIPE ignored, as a
  // program with a stop-signal waiter has them.
  const int opened = ::open(dir.Path("report.sh").c_str(), O_RDONLY);
  ASSERT_GE(opened, 0);
  const int leaked = ::dup2(opened, 50);
  ::close(opened);
  ASSERT_EQ(leaked, 50);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto oldPipe = signal(SIGPIPE, SIG_IGN);

  pid_t pid = 0;
  std::string error;
  const std::string out = dir.Path("out");
  ASSERT_TRUE(StartProcess({"/bin/sh", dir.Path("report.sh"), out, "two words", "", "\"quoted\"", "$HOME;ls", "7"},
                           {dir.Dir()}, &pid, &error))
      << error;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  signal(SIGPIPE, oldPipe);
  ::close(leaked);
  EXPECT_GT(pid, 0);

  const std::string text = WaitForOutput(out);
  EXPECT_NE(text.find("arg <two words>\narg <>\narg <\"quoted\">\narg <$HOME;ls>\narg <7>\n"), std::string::npos)
      << text;
  // What a program the script runs holds: 0-2 and the folder ls reads (3); nothing inherited
  // from this process.
  EXPECT_NE(text.find("fds 0 1 2 3 \n"), std::string::npos) << text;
  EXPECT_NE(text.find("stdin /dev/null"), std::string::npos) << text;
  EXPECT_NE(text.find("SigBlk: 0000000000000000"), std::string::npos) << text;
  EXPECT_NE(text.find("SigIgn: 0000000000000000"), std::string::npos) << text;
  EXPECT_NE(text.find("cwd " + dir.Dir() + "\n"), std::string::npos) << text;
  // Not this process's child: once it ends nothing is left to reap here.
  EXPECT_EQ(text.find("ppid " + std::to_string(getpid()) + "\n"), std::string::npos) << text;
  for (int i = 0; i < 1000 && ::kill(pid, 0) == 0; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(stat, s);
    if (s.find(") Z") != std::string::npos) break;  // a zombie of its new parent, not ours
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(StartProcess, ReportsWhatFailed) {
  CScratchFolder dir{"confdesk-test"};
  WriteFile(dir.Path("not-executable"), "#!/bin/sh\n");
  struct Case {
    std::vector<std::string> argv;
    ProcessStartOptions options;
    const char* reason;
    int errorNumber;  // what the user's text is made from
  };
  const Case cases[] = {
      {{dir.Path("missing")}, {}, "No such file", ENOENT},
      {{dir.Path("not-executable")}, {}, "Permission denied", EACCES},
      {{"/bin/true"}, {dir.Path("no-folder")}, "working folder", ENOENT},
      {{}, {}, "no program", ENOENT},
      {{""}, {}, "no program", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv[0]);
    std::string error;
    pid_t pid = 0;
    int errorNumber = 0;
    EXPECT_FALSE(StartProcess(c.argv, c.options, &pid, &error, &errorNumber));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(errorNumber, c.errorNumber);
    EXPECT_EQ(pid, 0);
  }
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The session of a started program runs while the program, or what it started, runs: also after
// a launcher has handed over to its program and ended, and also when that program moved to a
// process group of its own; never after all of them ended (an ended process left unreaped by its
// new parent does not count).
TEST(StartProcess, TheSessionRunsWhileTheProgramOrWhatItStartedRuns) {
  CScratchFolder dir{"confdesk-test"};
  const std::string pidFile = dir.Path("pid");
  struct Case {
    const char* what;
    const char* script;  // writes the pid of what is left running into $1, then goes on
    int starts;          // a launcher's hand-over is a moment a look can fall into: many starts
  } cases[] = {
      {"the program itself", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; exec sleep 60", 1},
      {"a launcher that ended", "sleep 60 & echo $! > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; exit 0", 40},
      {"a child in a group of its own",
       "perl -e 'setpgrp(0, 0); exec \"sleep\", \"60\"' & echo $! > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; exit 0", 1},
  };
  for (const Case& c : cases) {
    for (int start = 0; start < c.starts; ++start) {
      SCOPED_TRACE(c.what);
      ::unlink(pidFile.c_str());
      pid_t pid = 0, session = 0;
      std::string error;
      ASSERT_TRUE(StartProcess({"/bin/sh", "-c", c.script, "sh", pidFile}, {}, &pid, &error, nullptr, &session))
          << error;
      EXPECT_GT(session, 0);
      EXPECT_NE(session, pid);
      // From the start on, also while a launcher hands over to its program and ends.
      int notRunning = 0;
      for (int i = 0; i < 20; ++i) notRunning += SessionRuns(session) ? 0 : 1;
      EXPECT_EQ(notRunning, 0) << "looks that found nothing running";
      std::string left;
      for (int i = 0; i < 500 && (left = ReadFile(pidFile)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(SessionRuns(session));
      const pid_t running = static_cast<pid_t>(std::atoi(left.c_str()));
      ASSERT_GT(running, 0);
      ASSERT_EQ(::kill(running, SIGKILL), 0);
      bool ended = false;
      for (int i = 0; i < 500 && !(ended = !SessionRuns(session)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(ended);
    }
  }
  EXPECT_FALSE(SessionRuns(0));
  // This process's own pid leads no session it started.
  EXPECT_FALSE(SessionRuns(::getpid()));
}
