// Shared set-up of the transfer dialog tests: the window layer on the manual clock with a main
// window, a fake conference server the terminal's command channel is signed in to, a fake file
// server (framed and HTTP) the settings point at, a scratch application folder, and a watcher
// that answers the modal notices and records them.
#pragma once
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_codes.h"
#include "command_manager.h"
#include "fake_fileserver.h"
#include "fake_mcu.h"
#include "fake_mcu_wire.h"
#include "global_sign_in.h"
#include "login_info.h"
#include "member_table.h"
#include "message_box.h"
#include "temp_folder.h"
#include "terminal_config.h"
#include "transfer_resources.h"
#include "ui_test_env.h"

namespace transfertest {

inline constexpr uint32_t kSenderId = 7;
inline constexpr uint32_t kConference = 1;

struct Notice {
  std::string text;
  UINT timeout;
};

// Answers every modal message box while it is up and records its text and time-out.
class NoticeWatcher {
 public:
  NoticeWatcher() {
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* box = dynamic_cast<CMessageBox*>(CWnd::GetActiveWindow());
      if (!box || box->m_nTimeout == 0) return;
      notices.push_back({box->m_strText.GetString(), box->m_nTimeout});
      box->m_nTimeout = 0;  // answered once
      box->EndDialog(IDCANCEL);
    });
    m_timer.start();
  }
  std::vector<Notice> notices;

 private:
  QTimer m_timer;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class TransferFixture : public ::testing::Test {
 protected:
  // A failure here is kept and failed in every test's SetUp: a failed suite set-up alone would
  // show the suite's tests as skipped.
  static void SetUpTestSuite() {
    s_setupError.clear();
    s_mcu = std::make_unique<fakemcu::CFakeMcu>();
    std::string error;
    if (!s_mcu->Start())
      s_setupError = "the fake conference server did not start";
    else if (!SignInGlobalTerminal(s_mcu->Port(), "本机", kConference, &error))
      s_setupError = "sign-in failed: " + error;
    else if (!s_mcu->WaitForUser(g_LoginInfo.ownUserId))
      s_setupError = "the server never saw the signed-in user";
  }
  static void TearDownTestSuite() {
    g_CommandManager.Close();
    s_mcu.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(s_setupError.empty()) << s_setupError;
    ASSERT_TRUE(m_files.Start());
    g_Settings = TerminalSettings{};
    DrainMessages();
    g_Settings.FileServerPort = m_files.Port();
    g_Settings.HttpServerPort = m_files.HttpPort();
    g_Settings.RecvFilePath = m_home.File("RecvFile") + "/";
    g_MemberTable.RemoveAll();
    g_MemberTable.AddMember(kSenderId, "张三", 2);
    ASSERT_TRUE(m_main.CreateTop(CRect(0, 0, 800, 600), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    AfxGetApp()->m_pMainWnd = &m_main;
    uitest::Pump();
    s_mcu->ClearRequests();
  }
  void TearDown() override {
    AfxGetApp()->m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    uitest::Pump();
    m_files.Stop();
  }

  // Moves the clock by one poll at a time until done() (false after a real 10 s).
  static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      uitest::Advance(kTransferPollMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // CMD_SHARE_CREATE requests the conference server received from this terminal, after a marker
  // request proves that everything sent before it has arrived.
  static std::vector<testkit::Bytes> ShareCreates() {
    static DWORD marker = 0x5A000000;
    const DWORD id = ++marker;
    EXPECT_TRUE(g_CommandManager.RequestShareList(id, 0));
    EXPECT_TRUE(s_mcu->WaitForRequest([&](const fakemcu::Received& r) {
      return r.payload.size() >= 8 && fakemcu::GetU16(r.payload, 0) == CMD_SHARE_LIST_REQUEST &&
             fakemcu::GetU32(r.payload, 4) == id;
    }));
    DrainMessages();
    std::vector<testkit::Bytes> out;
    for (const fakemcu::Received& r : s_mcu->Requests())
      if (r.payload.size() >= 2 && fakemcu::GetU16(r.payload, 0) == CMD_SHARE_CREATE) out.push_back(r.payload);
    return out;
  }

  // Gives back what the command channel queued (nothing here reads the server's messages).
  static void DrainMessages() {
    while (CDataBuffer* b = g_CommandManager.GetFull(0)) g_CommandManager.PutFree(b);
  }

  static inline std::unique_ptr<fakemcu::CFakeMcu> s_mcu;
  static inline std::string s_setupError;
  sessiontest::TempFolder m_home;
  fakefs::CFakeFileServer m_files;
  uitest::CSpyWnd m_main;
  NoticeWatcher m_watcher;
};

}  // namespace transfertest
