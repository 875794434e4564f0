// The presence program's core run without windows: stand-in windows that record what the core
// asks of them and run posted tasks when a test pumps them, a private runtime folder (block,
// instance lock, message sockets), a private key folder, avconfig.ini, a log file, the fake
// presence service, and fake_confdesk started and ended as a process.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "login_block_fields.h"
#include "fake_presence.h"
#include "login_share_block.h"
#include "presence_app.h"
#include "process_start.h"
#include "program_message.h"
#include "../session/scoped_env.h"
#include "scratch_folder.h"
#include "whole_file.h"

namespace presencetest {

using sessiontest::ScopedEnv;

inline std::string ReadText(const std::string& path) {
  return testkit::ReadWholeFile(path);
}

class CFakeWindows : public IPresenceAppWindows {
 public:
  CPresenceApp* app = nullptr;
  std::function<bool()> loginDialog = [] { return false; };
  std::function<void()> beforeHandOver;  // in the main window's set-up, before the hand-over
  std::function<void()> mainWindow;      // the main window's life after its set-up
  bool answer = true;                    // to every OK/Cancel question
  // Runs inside each question, as its modal loop would run posted tasks (its number, from 0).
  std::function<void(size_t question)> duringQuestion;
  int questionDepth = 0, deepestQuestion = 0;  // questions open at once

  // What the core asked for (UI thread only).
  int loginDialogs = 0, mainWindows = 0, shows = 0, ends = 0;
  std::vector<std::string> messages, questions;
  std::vector<PresenceStatus> statuses;

  bool RunLoginDialog() override {
    ++loginDialogs;
    return loginDialog();
  }
  void RunMainWindow() override {
    ++mainWindows;
    if (beforeHandOver) beforeHandOver();
    app->HandOverAtMainWindow();
    app->GetClient().StartThread();
    if (mainWindow) mainWindow();
  }
  void EndMainWindow() override { ++ends; }
  void ShowMainWindow() override { ++shows; }
  void MessageBox(const std::string& text) override { messages.push_back(text); }
  bool AskOkCancel(const std::string& text) override {
    questions.push_back(text);
    deepestQuestion = std::max(deepestQuestion, ++questionDepth);
    if (duringQuestion) duringQuestion(questions.size() - 1);
    --questionDepth;
    return answer;
  }
  void SetMemberStatus(const PresenceStatus& status) override { statuses.push_back(status); }
  void PostToUi(std::function<void()> task) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_tasks.push_back(std::move(task));
    m_posted.notify_all();
  }

  // Runs posted tasks, as the UI thread would, until `done` holds after one; false on time-out.
  bool Pump(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_posted.wait_until(guard, deadline, [&] { return !m_tasks.empty(); })) return done();
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
    }
    return true;
  }

 private:
  std::mutex m_lock;  // guards m_tasks
  std::condition_variable m_posted;
  std::deque<std::function<void()>> m_tasks;
};

// fake_confdesk as a process of its own, ended with SIGTERM.
class CFakeTerminal {
 public:
  // Waits for the report at `reportPath` that a fake_confdesk (started by anybody) writes.
  static std::string WaitForReport(const std::string& reportPath, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      text = ReadText(reportPath);
      if (text.find("ready\n") != std::string::npos) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return text;
  }
  // The value of a report line "KEY VALUE" (the first), or "(none)".
  static std::string Value(const std::string& report, const std::string& key) {
    const std::string text = "\n" + report, head = "\n" + key + " ";
    const size_t at = text.find(head);
    if (at == std::string::npos) return "(none)";
    const size_t from = at + head.size();
    return text.substr(from, text.find('\n', from) - from);
  }
  // Ends a fake_confdesk by pid and waits until it is gone: not only its program (its executable
  // link goes early in its exit) but the process itself, ended or collected. A process still
  // tearing down its memory, which a sanitizer build's large maps make last, runs as far as
  // lobby's look at the session it started is concerned.
  static bool Stop(pid_t pid) {
    if (pid <= 0) return true;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 2000; ++i) {
      if (!IsLiveProgram(static_cast<uint32_t>(pid), "fake_confdesk") && Ended(pid)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // True when the process is gone or a zombie ("pid (comm) state ...": the state follows the
  // last ')').
  static bool Ended(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
  }

  // Starts one with these arguments after the program path; its report is read at once.
  CFakeTerminal(const std::string& reportPath, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {FAKE_CONFDESK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ScopedEnv report("FAKE_CONFDESK_REPORT", reportPath);
    std::string error;
    started = StartProcess(argv, {}, &pid, &error);
    EXPECT_TRUE(started) << error;
    this->report = WaitForReport(reportPath);
  }
  ~CFakeTerminal() { Stop(pid); }

  bool started = false;
  pid_t pid = 0;
  std::string report;
};

// Everything one test of the program core needs.
class AppFixture : public testing::Test {
 protected:
  CScratchFolder runtime{"session-test"}, config{"session-test"};
  ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Dir()};
  ScopedEnv configEnv{"XDG_CONFIG_HOME", config.Dir()};
  std::string avconfig = runtime.Path("avconfig.ini");
  std::string logPath = runtime.Path("lobby.log");
  std::string reportPath = runtime.Path("confdesk.report");
  std::string blockPath = runtime.Path("Global_Viz_Ozezi_Didivad_Share_Memory");
  CLogWriter log{LOG_TO_FILE, 3, logPath.c_str(), false};
  fakepresence::CFakePresence server{Script()};
  CFakeWindows windows;

  static fakepresence::Script Script() {
    fakepresence::Script s;
    s.users = {{1, "alice", "alicepw"}, {2, "bob", "bobpw"}, {4, "ann lee", "annpw"}};
    s.groups = {{1001, "周例会", "本周进度", {{1, "alice", 1, 1}, {2, "bob", 1, 0}, {4, "ann lee", 1, 0}}}};
    return s;
  }

  void SetUp() override { ASSERT_TRUE(server.Start()); }

  PresenceAppOptions Options() {
    PresenceAppOptions o;
    o.avConfigPath = avconfig;
    o.terminalName = "fake_confdesk";
    o.log = &log;
    return o;
  }
  // avconfig.ini with these lines of "会议设置" (the server and port of the fake unless given)
  // and the terminal's path.
  void WriteAvConfig(const std::map<std::string, std::string>& meeting,
                     const std::string& terminalPath = FAKE_CONFDESK_PATH) {
    std::map<std::string, std::string> keys = {{"mcuip", "127.0.0.1"}, {"mcuport", std::to_string(server.Port())}};
    for (const auto& [k, v] : meeting) keys[k] = v;
    std::ofstream out(avconfig);
    out << "[会议设置]\n";
    for (const auto& [k, v] : keys) out << k << "=" << v << "\n";
    out << "[开始会议]\npath=" << terminalPath << "\n";
  }
  // The login dialog signs in with the program's sign-in strings.
  void LoginDialogSignsIn(CPresenceApp& app) {
    windows.loginDialog = [&app] { return app.GetClient().Login(app.GetSignIn()) == 1; };
  }
  std::string LogText() { return ReadText(logPath); }
};

}  // namespace presencetest
