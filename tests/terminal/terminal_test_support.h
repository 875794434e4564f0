// What the terminal's tests share: a private application folder, runtime folder (shared block,
// message sockets), key folder and avconfig.ini per test; the generated skin set as the program
// folder; a driver that answers the modal dialogs of the sign-in road as they come up; the
// stand-in programs; and checks that a password reached no file.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "command_manager.h"
#include "generated_skins.h"
#include "login_info.h"
#include "login_share_block.h"
#include "member_table.h"
#include "message_box.h"
#include "program_message.h"
#include "skin_dialog.h"
#include "terminal_config.h"
#include "ui_test_env.h"
#include "../session/scoped_env.h"
#include "scratch_folder.h"
#include "whole_file.h"

namespace terminaltest {

using sessiontest::ScopedEnv;

inline std::string ReadText(const std::string& path) {
  return testkit::ReadWholeFile(path);
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The skin set, written once per test program; its folder stands for the program's folder.
inline const std::string& ProgramFolder() {
  static std::string folder = uitest::MakeGeneratedSkinFolder("terminal_skins") + "/";
  return folder;
}

// Every file below `folder` whose bytes contain `secret` (the password must be in none).
inline std::vector<std::string> FilesHolding(const std::string& folder, const std::string& secret) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file() && ReadText(it->path().string()).find(secret) != std::string::npos)
      found.push_back(it->path().string());
  }
  return found;
}

// A private environment and clean terminal globals for one test.
class TerminalEnv {
 public:
  CScratchFolder home{"session-test"}, runtime{"session-test"}, config{"session-test"};
  ScopedEnv homeEnv{"CONFDESK_HOME", home.Dir()};
  ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Dir()};
  ScopedEnv configEnv{"XDG_CONFIG_HOME", config.Dir()};
  ScopedEnv avEnv{"CONFDESK_AVCONFIG", runtime.Path("avconfig.ini")};
  ScopedEnv reportEnv{"STUB_REPORT", runtime.Path("stub.report")};

  TerminalEnv() {
    // As the program runs: closing the main window does not end the application by itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // A test before this one may have ended a program's message loop: deliver what is pending and
    // start with no quit under way.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    ProgramFolder();
    ResetGlobals();
  }
  ~TerminalEnv() { ResetGlobals(); }

  static void ResetGlobals() {
    g_CommandManager.Close();
    g_CommandManager.SetLogWriter(nullptr);  // the log's folder goes with the test
    g_ShareMemory.Close();
    g_MemberTable.RemoveAll();
    g_LoginInfo = LoginInfo();
    g_Settings = TerminalSettings();
  }
  std::string Ini() const { return GetConfigFilePath(); }
  std::string AvConfig() const { return runtime.Path("avconfig.ini"); }
  std::string StubReport() const { return runtime.Path("stub.report"); }
};

// A stand-in program's report once it says "ready" (and, when `line` is given, holds that line).
inline std::string WaitForReport(const std::string& path, const std::string& line = "ready\n", int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text = ReadText(path);
    if (text.find("ready\n") != std::string::npos && text.find(line) != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return text;
}

// The value of the first report line "KEY VALUE", or "(none)".
inline std::string ReportValue(const std::string& report, const std::string& key) {
  const std::string text = "\n" + report, head = "\n" + key + " ";
  const size_t at = text.find(head);
  if (at == std::string::npos) return "(none)";
  const size_t from = at + head.size();
  return text.substr(from, text.find('\n', from) - from);
}

// Ends a process by pid and waits until it is gone (it may be another process's child).
inline void StopProcess(pid_t pid, const std::string& name) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  waitpid(pid, nullptr, WNOHANG);
  for (int i = 0; i < 2000 && IsLiveProgram(static_cast<uint32_t>(pid), name); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    waitpid(pid, nullptr, WNOHANG);
  }
}

// Copies a stand-in program to `path` (folders made), keeping it executable.
inline void InstallStub(const std::string& stub, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::copy_file(stub, path, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Answers the modal dialogs as they become active, one step each, in order. A dialog is named by
// its dialog name ("CDlgConnectServer", "CDlgSelectConf", "CMessageBox", ...); a message box's text
// is recorded with it. A dialog with no step left, or a step that leaves its dialog up for ten
// seconds, is cancelled and the test fails.
class CModalDriver {
 public:
  struct Seen {
    std::string name;
    std::string text;
  };
  using Action = std::function<void(CDialog&)>;

  CModalDriver() {
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
  }
  ~CModalDriver() {
    m_timer.stop();
    EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " steps were not reached; first: " << m_steps.front().name;
  }

  // A dialog that may come up without a step (one that ends itself, such as a room dialog that
  // enters at once): recorded, not acted on.
  CModalDriver& Allow(const std::string& name) {
    m_allowed.push_back(name);
    return *this;
  }
  CModalDriver& Then(const std::string& name, Action act) {
    m_steps.push_back({name, std::move(act)});
    return *this;
  }
  // Presses a button of the dialog (posted, as a click would be).
  static Action Press(UINT id) {
    return [id](CDialog& d) { d.PostMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); };
  }
  // Sets a control's text, then presses a button.
  static Action Type(std::vector<std::pair<UINT, std::string>> fields, UINT press) {
    return [fields, press](CDialog& d) {
      for (const auto& [id, text] : fields)
        if (CWnd* c = d.GetDlgItem(static_cast<int>(id))) c->SetWindowText(text.c_str());
      d.PostMessage(WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), 0);
    };
  }

  std::vector<Seen> seen;
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Seen& s : seen) names.push_back(s.name);
    return names;
  }

 private:
  struct Step {
    std::string name;
    Action act;
  };

  // The dialog the user faces: the active window when it is a dialog, else (a closed message box
  // activates nothing) the most recent dialog seen that is still shown.
  CNamedDialog* Current() {
    if (auto* active = dynamic_cast<CNamedDialog*>(CWnd::GetActiveWindow())) return active;
    for (auto it = m_shown.rbegin(); it != m_shown.rend(); ++it)
      if (IsWindow(*it) && IsWindowVisible(*it)) return dynamic_cast<CNamedDialog*>(CWnd::FromHandle(*it));
    return nullptr;
  }

  void Poll() {
    CNamedDialog* dialog = Current();
    HWND h = dialog ? dialog->m_hWnd : nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (h == m_last) {
      if (dialog && now - m_since > std::chrono::seconds(10)) {
        ADD_FAILURE() << dialog->m_strName.str() << " stayed up after its step; cancelled";
        m_since = now;
        dialog->PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      }
      return;
    }
    m_last = h;
    m_since = now;
    if (!dialog) return;
    m_shown.push_back(h);
    Seen s{dialog->m_strName.str(), {}};
    if (CWnd* text = dialog->GetDlgItem(IDC_MESSAGE_BOX_TEXT); text && s.name == "CMessageBox")
      s.text = text->GetWindowText().str();
    seen.push_back(s);
    const bool allowed = std::find(m_allowed.begin(), m_allowed.end(), s.name) != m_allowed.end();
    if (allowed && (m_steps.empty() || m_steps.front().name != s.name)) return;
    if (m_steps.empty()) {
      ADD_FAILURE() << "unexpected " << s.name << " " << s.text << "; cancelled";
      dialog->PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return;
    }
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    EXPECT_EQ(step.name, s.name) << "text: " << s.text;
    step.act(*dialog);
  }

  QTimer m_timer;
  std::deque<Step> m_steps;
  std::vector<std::string> m_allowed;
  HWND m_last = nullptr;
  std::vector<HWND> m_shown;  // dialogs seen, oldest first
  std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
};

}  // namespace terminaltest
