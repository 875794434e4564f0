// lobby on a test's screen against the fake presence service with lobby's demo groups: the
// service, alice's folders and avconfig.ini in the test's scratch folder, lobby started as her on
// the screen with its test probe (CONFDESK_TEST_PROBE), and the probe's answers. lobby ends with
// the object (SIGTERM, SIGKILL after 5 s), then the service.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fake_presence.h"
#include "meeting_fixture.h"
#include "pointer_screen.h"
#include "probe_client.h"

namespace pointertest {

class CLobbyOnScreen {
 public:
  CLobbyOnScreen() = default;
  ~CLobbyOnScreen() { Stop(); }
  CLobbyOnScreen(const CLobbyOnScreen&) = delete;
  CLobbyOnScreen& operator=(const CLobbyOnScreen&) = delete;

  // Starts the service, makes alice's home, runtime and settings folders in `dir` and her
  // avconfig.ini naming the service (with `autoSignIn` lobby signs her in at its start with her
  // password, as "auto" asks; without, its sign-in dialog waits for one), then lobby on `screen`,
  // which must outlive this object, with its probe at dir/probe.
  ::testing::AssertionResult Start(const std::string& dir, Screen& screen, bool autoSignIn = true) {
    m_dir = dir;
    m_screen = &screen;
    std::string error;
    fakepresence::Script script;
    if (!fakepresence::LoadScript(LOBBY_DEMO_JSON, script, error)) return ::testing::AssertionFailure() << error;
    m_server = std::make_unique<fakepresence::CFakePresence>(script);
    if (!m_server->Start()) return ::testing::AssertionFailure() << "the fake presence service did not start";
    for (const char* sub : {"/home", "/run", "/config"}) std::filesystem::create_directories(dir + sub);
    chmod((dir + "/run").c_str(), 0700);
    std::ofstream avconfig(dir + "/avconfig.ini");
    avconfig << "[会议设置]\nauto=" << (autoSignIn ? 1 : 0) << "\nmcuip=127.0.0.1\nmcuport=" << m_server->Port()
             << "\nusername=alice\n";
    if (autoSignIn) avconfig << "UserPassword=alicepw\n";
    avconfig.close();
    m_probe = dir + "/probe";
    m_pid = Launch(m_probe);
    if (m_pid < 0) return ::testing::AssertionFailure() << "lobby did not start: fork failed";
    return ::testing::AssertionSuccess();
  }

  // Starts lobby as alice on the screen with its probe at `probe` (Start's lobby, or a second one
  // of the same user); its process id, -1 when it could not start.
  pid_t Launch(const std::string& probe) const {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("CONFDESK_AVCONFIG", (m_dir + "/avconfig.ini").c_str(), 1);
      setenv("CONFDESK_HOME", (m_dir + "/home").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (m_dir + "/run").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
      setenv("CONFDESK_TEST_PROBE", probe.c_str(), 1);
      setenv("DISPLAY", m_screen->xvfb->Display().c_str(), 1);
      unsetenv("QT_QPA_PLATFORM");
      execl(LOBBY_PATH, LOBBY_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // lobby ended (SIGTERM, SIGKILL when it still runs 5 s later), then the service stopped.
  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      pid_t ended = 0;
      for (int i = 0; i < 100 && (ended = waitpid(m_pid, &status, WNOHANG)) == 0; ++i) usleep(50000);
      if (ended == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
      }
      m_pid = -1;
    }
    if (m_server) m_server->Stop();
  }

  // lobby's status as waitpid gives it once lobby has ended, within `deadlineMs`; -1 while it runs.
  int AwaitExit(int deadlineMs) {
    const int64_t end = e2e::NowMs() + deadlineMs;
    while (m_pid > 0 && e2e::NowMs() < end) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return status;
      }
      usleep(50000);
    }
    return -1;
  }

  QJsonObject Ask(const QJsonObject& request) const {
    std::string answer, error;
    if (!AskProbe(m_probe, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), 5000, &answer, &error))
      return QJsonObject{{"ok", false}, {"error", QString::fromStdString(error)}};
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
  }
  QJsonObject State() const { return Ask(QJsonObject{{"cmd", "state"}})["state"].toObject(); }

  // Asks "where" until it is answered.
  QJsonObject Where(QJsonObject request, int deadlineMs = 5000) const {
    request["cmd"] = "where";
    return AwaitAnswer([this](const QJsonObject& r) { return Ask(r); }, request, deadlineMs);
  }

  // A click of `button` (1 left, 3 right) on the place lobby's probe answers for `where`.
  ::testing::AssertionResult ClickWhere(const std::string& step, const QJsonObject& where, int button = 1) const {
    const QJsonObject place = Where(where);
    if (!place["ok"].toBool()) return ::testing::AssertionFailure() << step << ": " << e2e::Dump(place);
    const QJsonArray p = place["point"].toArray();
    if (!m_screen->pointer->ClickAt(p[0].toInt(), p[1].toInt(), button))
      return ::testing::AssertionFailure() << step << ": xdotool";
    return ::testing::AssertionSuccess();
  }

  // Whether a window of this class shows (`shown`), or no longer shows, within 5 s.
  bool AwaitShown(const QString& cls, bool shown) const {
    const int64_t end = e2e::NowMs() + 5000;
    while (e2e::NowMs() < end) {
      if (e2e::WindowShown(State(), cls) == shown) return true;
      usleep(100000);
    }
    return false;
  }

  fakepresence::CFakePresence& Service() { return *m_server; }
  // lobby's process id while it runs (Start's lobby), else -1.
  pid_t Pid() const { return m_pid; }

 private:
  std::string m_dir;
  Screen* m_screen = nullptr;  // not owned
  std::unique_ptr<fakepresence::CFakePresence> m_server;
  std::string m_probe;
  pid_t m_pid = -1;
};

}  // namespace pointertest
