// lobby as a program against a hostile presence service (the fake's flood): 2000 group lists, 300
// texts from 300 senders and 1500 invitations. lobby keeps answering its probe within a second,
// shows fewer than 100 windows (one question at a time, a bounded number of conversations and one
// notice), stays under 150 MB, and with "AutoRun" starts one terminal, not one per invitation,
// whether the configured program is the terminal or a launcher script, also one that detaches the
// terminal into a session of its own and ends.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_presence.h"
#include "fast_timings.h"
#include "lock_file.h"
#include "probe_client.h"
#include "process_start.h"
#include "scratch_folder.h"
#include "terminal_run_lock.h"
#include "whole_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
  return testkit::ReadWholeFile(path);
}

long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (in >> word) {
    if (word == "VmRSS:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
    in.ignore(1 << 12, '\n');
  }
  return -1;
}

// The fake_confdesk processes this test's lobby started for a flood group (their last argument is
// its id; their environment names this test's folder).
std::set<pid_t> FloodTerminals(const std::string& folder) {
  std::set<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (size_t at = 0; at < cmdline.size();) {
      const size_t end = cmdline.find('\0', at);
      args.push_back(cmdline.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (args.size() != 5 || fs::path(args[0]).filename() != "fake_confdesk") continue;
    const long group = std::atol(args[4].c_str());
    const std::string environ = ReadFile("/proc/" + std::to_string(pid) + "/environ");
    if (group >= fakepresence::Flood::kFloodGroupBase && environ.find(folder) != std::string::npos) found.insert(pid);
  }
  closedir(proc);
  return found;
}

class LobbyFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    fakepresence::Script script;
    std::string error;
    ASSERT_TRUE(fakepresence::LoadScript(GROUPS_JSON_PATH, script, error)) << error;
    m_server = std::make_unique<fakepresence::CFakePresence>(script);
    ASSERT_TRUE(m_server->Start());
    for (const char* sub : {"home", "run", "config"}) fs::create_directories(m_dir.Path(sub));
    fs::permissions(m_dir.Path("run"), fs::perms::owner_all);
    m_probe = m_dir.Path("probe");
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    for (pid_t t : FloodTerminals(m_dir.Dir())) kill(t, SIGTERM);
    if (m_server) m_server->Stop();
  }

  // `terminal`: the program avconfig.ini names to start for a meeting.
  void Start(bool autoRun, const std::string& terminal = FAKE_CONFDESK_PATH) {
    const std::string avconfig = m_dir.Path("avconfig.ini");
    std::ofstream(avconfig) << "[会议设置]\nauto=1\nmcuip=127.0.0.1\nmcuport=" << m_server->Port()
                            << "\nusername=alice\nUserPassword=alicepw\n[显示设置]\nAutoRun=" << (autoRun ? 1 : 0)
                            << "\n[开始会议]\npath=" << terminal << "\n";
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      setenv("CONFDESK_AVCONFIG", avconfig.c_str(), 1);
      setenv("CONFDESK_HOME", m_dir.Path("home").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", m_dir.Path("run").c_str(), 1);
      setenv("XDG_CONFIG_HOME", m_dir.Path("config").c_str(), 1);
      setenv("CONFDESK_TEST_PROBE", m_probe.c_str(), 1);
      setenv("FAKE_CONFDESK_REPORT", m_dir.Path("terminal.report").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      execl(LOBBY_PATH, LOBBY_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(m_server->WaitForUser(1, 30000));
    ASSERT_TRUE(Until([&] { return Ask(R"({"cmd":"state"})").find("CDlgPresenceMain") != std::string::npos; }, 30000));
  }

  // The answer, and how long it took.
  std::string Ask(const std::string& request, Clock::duration* took = nullptr) {
    std::string answer;
    const auto start = Clock::now();
    const bool ok = AskProbe(m_probe, request, 30000, &answer);
    if (took) *took = Clock::now() - start;
    return ok ? answer : std::string();
  }
  static bool Until(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (Clock::now() > deadline) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  CScratchFolder m_dir{"presence-test"};
  std::unique_ptr<fakepresence::CFakePresence> m_server;
  std::string m_probe;
  pid_t m_pid = -1;
};

TEST_F(LobbyFlood, StaysAnsweringWithFewWindowsAndBoundedMemory) {
  Start(false);
  fakepresence::Flood flood;
  flood.groups = 2000;
  flood.texts = 300;
  flood.invitations = 1500;
  std::atomic<size_t> sent{0};
  std::thread pushing([&] { sent = m_server->PushFlood(1, flood); });
  // Meanwhile and afterwards, every probe request is answered within a second.
  Clock::duration slowest{};
  size_t windows = 0, most = 0;
  long rss = 0;
  auto sample = [&] {
    Clock::duration took{};
    const std::string state = Ask(R"({"cmd":"state"})", &took);
    slowest = std::max(slowest, took);
    windows = Count(state, "\"class\":");
    most = std::max(most, windows);
    rss = std::max(rss, RssKb(m_pid));
    return state;
  };
  const std::string last = "洪水" + std::to_string(flood.groups - 1);
  bool treeFilled = false;
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  while (Clock::now() < deadline && !(treeFilled && sent > 0)) {
    sample();
    treeFilled = Ask(R"({"cmd":"where","class":"CUserTreeCtrl","id":1005,"item":")" + last + "\"}").find(
                     "no such item") == std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  pushing.join();
  ASSERT_TRUE(treeFilled) << "the flood's group lists are not all in the tree after 90 s";
  ASSERT_EQ(sent.load(), static_cast<size_t>(flood.groups + flood.texts + flood.invitations));
  // The flood's aftermath: at least two seconds, and until the lobby has come to the invitations at
  // the end of the flood and shows a question (a loaded machine takes its time to get there).
  std::string state;
  const auto aftermath = Clock::now();
  const auto aftermathBound = aftermath + std::chrono::seconds(60);
  do {
    state = sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < aftermathBound &&
           (Clock::now() - aftermath < std::chrono::seconds(2) ||
            Count(state, "\"class\":\"CDlgPresenceMsgBox\"") == 0));
  // A second, in the sanitizer builds as many as they run slower (like every wait of the suite).
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 1000 * testkit::kSanitizerSlowdown)
      << "ms for the slowest probe answer";
  EXPECT_LT(most, 100u) << "windows shown at once";
  EXPECT_EQ(Count(state, "\"title\":\"文字消息 - "), 20u) << "conversation windows";
  EXPECT_EQ(Count(state, "\"class\":\"CTextBacklogNotice\""), 1u) << "notices of the waiting texts\n" << state;
  EXPECT_EQ(Count(state, "\"class\":\"CDlgPresenceMsgBox\""), 1u) << "questions shown at once\n" << state;
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(rss, 150 * 1024) << "kB of memory at the most";
#endif
  EXPECT_EQ(waitpid(m_pid, nullptr, WNOHANG), 0) << "lobby ended";
}

// The configured program is the terminal itself or a launcher script, the usual way to start a
// program with settings: one that replaces itself with the terminal, one that waits for it, and
// one that starts it and ends at once.
struct Launcher {
  const char* name;
  const char* script;  // the shell script's body; empty: the terminal itself is configured
};

class LobbyAutoRun : public LobbyFlood, public ::testing::WithParamInterface<Launcher> {
 protected:
  // The program avconfig.ini names: the terminal, or the parameter's launcher script for it.
  std::string ConfiguredProgram() {
    if (!*GetParam().script) return FAKE_CONFDESK_PATH;
    const std::string program = m_dir.Path("start-confdesk.sh");
    std::ofstream(program) << "#!/bin/sh\nTERMINAL='" << FAKE_CONFDESK_PATH << "'\n" << GetParam().script << "\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }
  // The most terminals seen running at once, sampled every 100 ms for `ms` milliseconds.
  size_t MostTerminalsOver(int ms) {
    size_t most = 0;
    for (int waited = 0; waited < ms; waited += 100) {
      most = std::max(most, FloodTerminals(m_dir.Dir()).size());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return most;
  }
  // Ends the running terminal; then the next invitation starts one again.
  void EndTheTerminalAndInviteAgain() {
    std::set<pid_t> sessions;
    for (pid_t t : FloodTerminals(m_dir.Dir())) {
      const pid_t session = getsid(t);
      if (session > 0) sessions.insert(session);
      kill(t, SIGTERM);
    }
    // Ended as the lobby judges its terminal: no process of the session lobby started runs, and no
    // terminal holds the run lock; and gone from the process list (a terminal that has let go of
    // its lock, or lost its command line, may still be tearing its memory down: under the
    // sanitizers 10-15 ms on a quiet machine, longer on a loaded one).
    const std::string runLock = m_dir.Path("run") + "/" + kTerminalRunLockName;
    ASSERT_TRUE(Until([&] { return std::none_of(sessions.begin(), sessions.end(), SessionRuns); }, 10000));
    ASSERT_TRUE(Until([&] { return !LockFileSharedHeld(runLock); }, 10000));
    ASSERT_TRUE(Until([&] { return FloodTerminals(m_dir.Dir()).empty(); }, 10000));
    fakepresence::Flood flood;
    flood.invitations = 1;
    ASSERT_EQ(m_server->PushFlood(1, flood), 1u);
    EXPECT_TRUE(Until([&] { return FloodTerminals(m_dir.Dir()).size() == 1; }, 10000))
        << ReadFile(m_dir.Path("home/lobby.log"));
  }
};

TEST_P(LobbyAutoRun, StartsOneTerminalForFiftyInvitations) {
  Start(true, ConfiguredProgram());
  fakepresence::Flood flood;
  flood.groups = 50;
  flood.invitations = 50;
  flood.inviters = 50;
  ASSERT_EQ(m_server->PushFlood(1, flood), 100u);
  // The invitations are taken within moments; the terminal started for the first keeps running.
  EXPECT_EQ(MostTerminalsOver(4000), 1u) << "terminals running at once";
  EXPECT_EQ(FloodTerminals(m_dir.Dir()).size(), 1u);
  EndTheTerminalAndInviteAgain();
}

INSTANTIATE_TEST_SUITE_P(ConfiguredPrograms, LobbyAutoRun,
                         ::testing::Values(Launcher{"TheTerminal", ""},
                                           Launcher{"ALauncherThatExecs", "exec \"$TERMINAL\" \"$@\""},
                                           Launcher{"ALauncherThatWaits", "\"$TERMINAL\" \"$@\""},
                                           Launcher{"ALauncherThatEnds", "\"$TERMINAL\" \"$@\" &"}),
                         [](const ::testing::TestParamInfo<Launcher>& info) { return std::string(info.param.name); });

// A launcher that detaches the terminal into a session of its own and ends: what lobby started has
// ended while the terminal runs, before it has signed in. Invitations come as people send them,
// paced, so that each after the first finds the terminal started for the first running.
class LobbyAutoRunDetached : public LobbyAutoRun {};

TEST_P(LobbyAutoRunDetached, StartsOneTerminalForTwentyPacedInvitations) {
  constexpr int kInvitations = 20;
  constexpr auto kPacing = std::chrono::milliseconds(250);
  Start(true, ConfiguredProgram());
  fakepresence::Flood groups;
  groups.groups = kInvitations;
  ASSERT_EQ(m_server->PushFlood(1, groups), static_cast<size_t>(kInvitations));
  size_t most = 0;
  for (uint32_t i = 0; i < kInvitations; ++i) {
    ASSERT_TRUE(m_server->Push(1, fakepresence::InviteMessage(fakepresence::Flood::kFloodGroupBase + i,
                                                              fakepresence::Flood::kFloodSenderBase + 2 * i, 1,
                                                              "邀请 " + std::to_string(i))));
    std::this_thread::sleep_for(kPacing);
    most = std::max(most, FloodTerminals(m_dir.Dir()).size());
  }
  // The last invitations' terminals would show within moments.
  most = std::max(most, MostTerminalsOver(1000));
  EXPECT_EQ(most, 1u) << "terminals running at once\n" << ReadFile(m_dir.Path("home/lobby.log"));
  EXPECT_EQ(FloodTerminals(m_dir.Dir()).size(), 1u);
  EndTheTerminalAndInviteAgain();
}

INSTANTIATE_TEST_SUITE_P(DetachingLaunchers, LobbyAutoRunDetached,
                         ::testing::Values(Launcher{"ANewSessionInTheBackground", "setsid \"$TERMINAL\" \"$@\" &"},
                                           Launcher{"ANewSessionForkedTwice", "( setsid -f \"$TERMINAL\" \"$@\" & )"}),
                         [](const ::testing::TestParamInfo<Launcher>& info) { return std::string(info.param.name); });

}  // namespace
