// Invitations from a server that sends many: one question at a time, the rest queued in a bounded
// queue, a repeated inviter folded into his waiting invitation, old ones dropped unasked; and at
// most one terminal started for invitations while it runs.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "presence_app_fixture.h"

using namespace presencetest;

namespace {

PresenceInvitation Invitation(uint32_t sender, uint32_t group, const std::string& text) {
  PresenceInvitation i;
  i.invite = {group, sender, 1, text};
  i.senderName = "u" + std::to_string(sender);
  i.groupName = "g" + std::to_string(group);
  return i;
}

std::string Question(uint32_t sender, uint32_t group, const std::string& text) {
  return FormatInvitationQuestion("u" + std::to_string(sender), "g" + std::to_string(group), text);
}

// The meetings these tests invite to; a terminal started for one of them is this file's.
constexpr uint32_t kFirstMeeting = 7001;

class InvitationQueue : public AppFixture {
 protected:
  // Whatever terminal a failing test left running for its meetings is ended: only this test's
  // (its environment names this test's report file), since the same tests may run beside it in
  // other processes, whose terminals for the same meetings must live on.
  void TearDown() override {
    const std::string own = "FAKE_CONFDESK_REPORT=" + reportPath + '\0';
    if (DIR* proc = opendir("/proc")) {
      while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0 || !IsLiveProgram(static_cast<uint32_t>(pid), "fake_confdesk")) continue;
        const std::string cmdline = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
        const size_t last = cmdline.rfind('\0', cmdline.size() - 2);
        const long meeting = std::atol(cmdline.c_str() + (last == std::string::npos ? 0 : last + 1));
        if (meeting < kFirstMeeting || meeting >= kFirstMeeting + 100) continue;
        if (ReadText("/proc/" + std::to_string(pid) + "/environ").find(own) != std::string::npos)
          CFakeTerminal::Stop(pid);
      }
      closedir(proc);
    }
    AppFixture::TearDown();
  }
  uint64_t now = 1000;
  PresenceAppOptions ClockedOptions() {
    PresenceAppOptions o = Options();
    o.clockMs = [this] { return now; };
    return o;
  }
  // How often the log says `what`.
  size_t LogCount(const std::string& what) {
    const std::string t = LogText();
    size_t n = 0;
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  }
  size_t Started() { return LogCount("Started the terminal"); }
};

TEST_F(InvitationQueue, LaterOnesWaitForTheOpenQuestionAndAnInviterRepeatingHimselfIsFolded) {
  WriteAvConfig({});
  CPresenceApp app(windows, ClockedOptions());
  windows.app = &app;
  windows.answer = false;
  windows.duringQuestion = [&](size_t n) {
    if (n != 0) return;
    app.HandleInvitation(Invitation(2, 1001, "again"));  // the one being asked: dropped
    app.HandleInvitation(Invitation(3, 1001, "first"));
    app.HandleInvitation(Invitation(4, 1002, "x"));
    app.HandleInvitation(Invitation(3, 1002, "second"));  // takes the place of his first
    EXPECT_EQ(app.QueuedInvitations(), 2u);
  };
  app.HandleInvitation(Invitation(2, 1001, "topic"));
  EXPECT_EQ(windows.questions,
            (std::vector<std::string>{Question(2, 1001, "topic"), Question(3, 1002, "second"), Question(4, 1002, "x")}));
  EXPECT_EQ(windows.deepestQuestion, 1) << "a question was put on top of another";
  EXPECT_EQ(app.QueuedInvitations(), 0u);
}

TEST_F(InvitationQueue, TheQueueIsBoundedAndOldInvitationsAreDroppedUnasked) {
  WriteAvConfig({});
  CPresenceApp app(windows, ClockedOptions());
  windows.app = &app;
  windows.answer = false;
  const uint32_t flood = 40;
  windows.duringQuestion = [&](size_t n) {
    if (n == 0) {
      for (uint32_t s = 100; s < 100 + flood; ++s) app.HandleInvitation(Invitation(s, 1001, "t"));
      EXPECT_EQ(app.QueuedInvitations(), CPresenceApp::kMaxQueuedInvitations);
    } else if (n == 1) {
      // The user thinks long about the second one: the others have waited too long meanwhile.
      now += CPresenceApp::kInvitationLifetimeMs + 1;
    }
  };
  app.HandleInvitation(Invitation(2, 1001, "t"));
  ASSERT_EQ(windows.questions.size(), 2u);
  // The newest ones were kept: the first of them is the oldest kept.
  EXPECT_EQ(windows.questions[1], Question(100 + flood - CPresenceApp::kMaxQueuedInvitations, 1001, "t"));
  EXPECT_EQ(app.QueuedInvitations(), 0u);
  EXPECT_NE(LogText().find("waited too long"), std::string::npos);
}

TEST_F(InvitationQueue, AutoRunStartsOneTerminalWhileItRuns) {
  WriteAvConfig({});
  std::ofstream(avconfig, std::ios::app) << "[显示设置]\nAutoRun=1\n";
  ScopedEnv report("FAKE_CONFDESK_REPORT", reportPath);
  CPresenceApp app(windows, ClockedOptions());
  windows.app = &app;
  for (uint32_t g = 0; g < 5; ++g) app.HandleInvitation(Invitation(2 + g, kFirstMeeting + g, "t"));
  EXPECT_TRUE(windows.questions.empty());
  const std::string seen = CFakeTerminal::WaitForReport(reportPath);
  EXPECT_EQ(CFakeTerminal::Value(seen, "arg 4"), std::to_string(kFirstMeeting));
  EXPECT_EQ(Started(), 1u) << LogText();
  // Once it has ended, the next invitation starts one again.
  ASSERT_TRUE(CFakeTerminal::Stop(std::stoi(CFakeTerminal::Value(seen, "pid"))));
  unlink(reportPath.c_str());
  app.HandleInvitation(Invitation(9, kFirstMeeting + 9, "t"));
  const std::string next = CFakeTerminal::WaitForReport(reportPath);
  EXPECT_EQ(CFakeTerminal::Value(next, "arg 4"), std::to_string(kFirstMeeting + 9));
  EXPECT_EQ(Started(), 2u);
  EXPECT_TRUE(CFakeTerminal::Stop(std::stoi(CFakeTerminal::Value(next, "pid"))));
}

// A launcher that detaches what it starts into a session of its own and ends: it writes its
// process id to "launcher.pid", and the detached part adds its own to "detached" and then runs
// `detached` (shell text; "$TERMINAL" and "$@" are the terminal and its arguments), in the test's
// runtime folder.
class DetachedTerminal : public InvitationQueue {
 protected:
  // The detached parts still running (a waiting shell, or the terminal it became) end with the
  // test, before the terminals of its meetings are ended.
  void TearDown() override {
    std::istringstream pids(ReadText(runtime.Path("detached")));
    for (pid_t pid; pids >> pid;) {
      char cwd[4096];
      const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd, sizeof cwd);
      if (n > 0 && std::string(cwd, static_cast<size_t>(n)) == runtime.Dir()) kill(pid, SIGTERM);
    }
    InvitationQueue::TearDown();
  }
  void WriteLauncher(const std::string& detached) {
    const std::string launcher = runtime.Path("start-confdesk.sh");
    std::ofstream(launcher) << "#!/bin/sh\ncd '" << runtime.Dir() << "'\necho $$ > launcher.pid\nTERMINAL='"
                            << FAKE_CONFDESK_PATH << "'\nexport TERMINAL\nsetsid sh -c 'echo $$ >> detached; "
                            << detached << "' sh \"$@\" &\n";
    chmod(launcher.c_str(), 0700);
    WriteAvConfig({}, launcher);
    std::ofstream(avconfig, std::ios::app) << "[显示设置]\nAutoRun=1\n";
  }
  // Waits until the launcher has ended and its detached part runs: nothing lobby started runs.
  bool LauncherGone() {
    for (int i = 0; i < 1000; ++i) {
      const pid_t launcher = static_cast<pid_t>(std::atoi(ReadText(runtime.Path("launcher.pid")).c_str()));
      if (launcher > 0 && CFakeTerminal::Ended(launcher) && access(runtime.Path("detached").c_str(), F_OK) == 0)
        return true;
      usleep(10000);
    }
    return false;
  }
  size_t NotComeUp() { return LogCount("has not come up yet"); }
};

// A terminal that never comes up holds invitations off for its allowance only.
TEST_F(DetachedTerminal, OneThatNeverComesUpHoldsInvitationsOffForItsAllowance) {
  WriteLauncher("exit 0");
  CPresenceApp app(windows, ClockedOptions());
  windows.app = &app;
  app.HandleInvitation(Invitation(2, kFirstMeeting, "t"));
  ASSERT_EQ(Started(), 1u) << LogText();
  ASSERT_TRUE(LauncherGone());
  now += CPresenceApp::kTerminalComingUpMs - 1;
  app.HandleInvitation(Invitation(3, kFirstMeeting + 1, "t"));
  EXPECT_EQ(Started(), 1u) << LogText();
  EXPECT_EQ(NotComeUp(), 1u) << LogText();
  now += 1;
  app.HandleInvitation(Invitation(4, kFirstMeeting + 2, "t"));
  EXPECT_EQ(Started(), 2u) << LogText();
}

// Once the terminal has come up, its end frees the next invitation at once, also when no
// invitation came while it ran.
TEST_F(DetachedTerminal, OneThatCameUpFreesTheNextInvitationWhenItEnds) {
  ScopedEnv report("FAKE_CONFDESK_REPORT", reportPath);
  // The terminal starts once the test has made "go" (the detached part gives up after 10 s).
  WriteLauncher("for i in $(seq 500); do [ -e go ] && exec \"$TERMINAL\" \"$@\"; sleep 0.02; done");
  CPresenceApp app(windows, ClockedOptions());
  windows.app = &app;
  app.HandleInvitation(Invitation(2, kFirstMeeting, "t"));
  ASSERT_EQ(Started(), 1u) << LogText();
  ASSERT_TRUE(LauncherGone());
  // Lobby's launcher has ended, the terminal has not started yet.
  app.HandleInvitation(Invitation(3, kFirstMeeting + 1, "t"));
  EXPECT_EQ(NotComeUp(), 1u) << LogText();
  std::ofstream(runtime.Path("go")).close();
  const std::string seen = CFakeTerminal::WaitForReport(reportPath);
  ASSERT_EQ(CFakeTerminal::Value(seen, "runlock"), "held") << seen;
  ASSERT_TRUE(CFakeTerminal::Stop(std::stoi(CFakeTerminal::Value(seen, "pid"))));
  // Well within the allowance of its start.
  unlink(reportPath.c_str());
  app.HandleInvitation(Invitation(5, kFirstMeeting + 3, "t"));
  EXPECT_EQ(Started(), 2u) << LogText();
  EXPECT_EQ(NotComeUp(), 1u) << LogText();
  const std::string next = CFakeTerminal::WaitForReport(reportPath);
  EXPECT_EQ(CFakeTerminal::Value(next, "arg 4"), std::to_string(kFirstMeeting + 3));
  EXPECT_TRUE(CFakeTerminal::Stop(std::stoi(CFakeTerminal::Value(next, "pid"))));
}

TEST_F(InvitationQueue, AnAcceptedInvitationStartsNoTerminalWhileOneIsSignedInForThisUser) {
  WriteAvConfig({{"auto", "1"}, {"username", "alice"}, {"UserPassword", "alicepw"}});
  ScopedEnv report("FAKE_CONFDESK_REPORT", reportPath);
  CPresenceApp app(windows, ClockedOptions());
  windows.app = &app;
  windows.answer = true;
  windows.mainWindow = [&] {
    // The user's terminal signs in (and announces itself in the block) after lobby did.
    std::string signedIn;
    {
      ScopedEnv announce("FAKE_CONFDESK_USER_ID", "1");
      CFakeTerminal terminal(reportPath, {"127.0.0.1", "alice", "", "1001"});
      ASSERT_EQ(CFakeTerminal::Value(terminal.report, "announce"), "same login, notice posted") << terminal.report;
      app.HandleInvitation(Invitation(2, kFirstMeeting + 2, "t"));
      ASSERT_EQ(windows.questions.size(), 1u);
      EXPECT_EQ(Started(), 0u) << LogText();
      EXPECT_NE(LogText().find("A terminal runs for this user"), std::string::npos);
    }
    // It has ended: the next accepted invitation starts one.
    unlink(reportPath.c_str());
    app.HandleInvitation(Invitation(2, kFirstMeeting + 3, "t"));
    const std::string seen = CFakeTerminal::WaitForReport(reportPath);
    EXPECT_EQ(CFakeTerminal::Value(seen, "arg 4"), std::to_string(kFirstMeeting + 3));
    EXPECT_TRUE(CFakeTerminal::Stop(std::stoi(CFakeTerminal::Value(seen, "pid"))));
  };
  app.InitInstance({});
  ASSERT_EQ(windows.mainWindows, 1);
  app.ExitInstance();
}

}  // namespace
