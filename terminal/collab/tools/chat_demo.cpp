// chat_demo [--shot DIR]: the chat pane live against a fake conference server started on loopback
// in this process. A second member ("李四") signs in on its own command channel, chats to everybody
// and to this terminal, receives what the pane sends, and leaves again; the pane shows every line,
// the arrival and the departure. Server messages reach the pane through a small router that does
// what the terminal's dispatcher does for chat, arrivals and departures. With --shot the pane is
// written to DIR/chat_pane.png and the demo ends; without it the pane stays for typing until
// Ctrl-C or the window closes.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "demo_shots.h"
#include "command_codes.h"
#include "command_manager.h"
#include "dlg_chat.h"
#include "fake_mcu.h"
#include "login_info.h"
#include "member_table.h"
#include "server_messages.h"
#include "stop_signal.h"
#include "terminal_config.h"
#include "text_cp936.h"
#include "ui.h"
#include "ui_app.h"

namespace {

constexpr int kTickMs = 10;
constexpr int kStepTicks = 40;
constexpr COLORREF kRed = 0x0000FF;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: chat_demo [--shot DIR]\n"
               "Starts a fake conference server on 127.0.0.1, signs this terminal and a second member in,\n"
               "and chats between them in the chat pane.\n"
               "  --shot DIR  write the pane as DIR/chat_pane.png after the exchange and end\n");
}

// The second member: a command channel of its own, with its own sign-in record and member table.
struct CPeer {
  LoginInfo info;
  CMemberTable members{info};
  CCommandManager commands{info, members};
};

class CDemo {
 public:
  CDemo(std::string shots, CStopSignal* stop) : m_shots(std::move(shots)), m_stop(stop) {}

  bool Start() {
    if (!m_mcu.Start()) {
      std::fprintf(stderr, "chat_demo: cannot start the fake conference server on 127.0.0.1\n");
      return false;
    }
    g_LoginInfo.serverAddress = "127.0.0.1";
    g_LoginInfo.serverPort = m_mcu.Port();
    g_LoginInfo.userName = g_LoginInfo.account = "演示";
    g_LoginInfo.password = "pw";
    g_LoginInfo.conferenceId = 1;
    std::string error;
    if (!g_CommandManager.Login(&g_LoginInfo, error)) {
      std::fprintf(stderr, "chat_demo: login to the fake conference server failed: %s\n", error.c_str());
      return false;
    }
    std::printf("conference server 127.0.0.1:%u, own id %u\n", m_mcu.Port(), g_LoginInfo.ownUserId);
    m_main.CreateEx(0, nullptr, "confdesk 聊天", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(80, 60, 440, 320), nullptr, 0);
    AfxGetApp()->m_pMainWnd = &m_main;
    m_pane = std::make_unique<CDlgChat>(&m_main);
    if (!m_pane->Create()) {
      std::fprintf(stderr, "chat_demo: the chat pane could not be created\n");
      return false;
    }
    CRect rc;
    m_main.GetClientRect(&rc);
    m_pane->MoveWindow(0, 0, rc.Width(), rc.Height());
    m_timer.setInterval(kTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start();
    return true;
  }

  ~CDemo() {
    if (m_peer) m_peer->commands.Close();
    m_pane.reset();
    AfxGetApp()->m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    g_CommandManager.Close();
  }

  int result = 0;

 private:
  void Tick() {
    if (m_stop->Wait(0)) return Finish("stopped", 0);
    if (!::IsWindow(m_main.m_hWnd)) return Finish("closed", 0);
    Route();
    RoutePeer();
    if (m_step >= 0 && ++m_ticks % kStepTicks == 0) Step();
    if (m_pane) {
      CRect rc;
      m_main.GetClientRect(&rc);
      CRect pane;
      m_pane->GetWindowRect(&pane);
      if (pane.Size() != rc.Size()) m_pane->MoveWindow(0, 0, rc.Width(), rc.Height());
    }
  }

  // The terminal's side of the dispatcher for the pane: chat, arrivals and departures.
  void Route() {
    while (CDataBuffer* b = g_CommandManager.GetFull(0)) {
      if (b->GetLength() == 0) {
        g_CommandManager.PutFree(b);
        return Finish("the conference server closed the connection", 1);
      }
      ServerMessage m;
      const DecodeStatus status = DecodeServerMessage(b->GetData(), b->GetLength(), m);
      g_CommandManager.PutFree(b);
      if (status != DecodeStatus::Accepted) continue;
      if (auto* c = std::get_if<ChatMsg>(&m.body)) {
        m_pane->OnChatMessage(c->toId, c->fromId, c->colour, c->text.data(), static_cast<int>(c->text.size()));
      } else if (auto* in = std::get_if<UserLoginMsg>(&m.body)) {
        g_MemberTable.AddMember(in->userId, in->name, in->role);
        m_pane->AddUser(in->userId);
        m_pane->AddSystemMessage(("用户(" + in->name + ")登陆").c_str(), kRed);
      } else if (auto* out = std::get_if<UserLogoutMsg>(&m.body)) {
        std::string name;
        if (!g_MemberTable.GetName(out->userId, name)) continue;
        m_pane->RemoveUser(out->userId);
        g_MemberTable.RemoveMember(out->userId);
        m_pane->AddSystemMessage(("用户(" + name + ")退出会议室").c_str(), kRed);
      }
    }
  }

  // What the second member receives: printed.
  void RoutePeer() {
    if (!m_peer) return;
    while (CDataBuffer* b = m_peer->commands.GetFull(0)) {
      ServerMessage m;
      if (b->GetLength() && DecodeServerMessage(b->GetData(), b->GetLength(), m) == DecodeStatus::Accepted)
        if (auto* c = std::get_if<ChatMsg>(&m.body))
          std::printf("李四 received from %u (to %u, colour %06X): %s\n", c->fromId, c->toId, c->colour,
                      c->text.c_str());
      m_peer->commands.PutFree(b);
    }
  }

  void Step() {
    switch (m_step++) {
      case 0: {
        m_peer = std::make_unique<CPeer>();
        m_peer->info = g_LoginInfo;
        m_peer->info.userName = m_peer->info.account = "李四";
        std::string error;
        if (!m_peer->commands.Login(&m_peer->info, error)) return Finish(("李四 could not sign in: " + error).c_str(), 1);
        std::printf("李四 signed in as %u\n", m_peer->info.ownUserId);
        break;
      }
      case 1:
        m_peer->commands.SendChat(0, 0x008000, "大家好, 我是李四");
        break;
      case 2:
        m_pane->m_editInput.SetWindowText("你好, 李四! <b>这不是粗体</b>");
        m_pane->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CHAT_SEND, BN_CLICKED), 0);
        break;
      case 3:
        m_peer->commands.SendChat(g_LoginInfo.ownUserId, 0xC00060, "这句只发给你");
        break;
      case 4:
        // To one member: the target list's entry for 李四, in another colour.
        for (int i = 0; i < m_pane->m_cmbTarget.GetCount(); ++i)
          if (m_pane->m_cmbTarget.GetItemData(i) == m_peer->info.ownUserId) m_pane->m_cmbTarget.SetCurSel(i);
        m_pane->m_colourPicker.SetColor(0x0080C0);
        m_pane->m_editInput.SetWindowText("收到, 只回给你");
        m_pane->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CHAT_SEND, BN_CLICKED), 0);
        break;
      case 5:
        m_peer->commands.Close();
        break;
      default:
        m_step = -1;  // the exchange is over
        if (!m_shots.empty()) {
          if (!SaveDemoShot(&m_main, m_shots, "chat_pane.png")) return Finish("the shot was not written", 1);
          return Finish("done", 0);
        }
        std::printf("type into the pane and press Enter; Ctrl-C ends\n");
        break;
    }
  }

  void Finish(const char* what, int code) {
    std::printf("%s\n", what);
    result = code;
    m_timer.stop();
    QCoreApplication::exit(code);
  }

  std::string m_shots;
  CStopSignal* m_stop;  // not owned
  fakemcu::CFakeMcu m_mcu;
  CWnd m_main;
  std::unique_ptr<CDlgChat> m_pane;
  std::unique_ptr<CPeer> m_peer;
  QTimer m_timer;
  int m_step = 0;
  int m_ticks = 0;
};

}  // namespace

int main(int argc, char** argv) {
  CStopSignal stop;  // before any thread starts
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string shots;
  if (const int exitCode = ParseShotArguments(argc, argv, &Usage, shots); exitCode >= 0) return exitCode;
  if (!MakeShotFolder("chat_demo", shots)) return 1;
  const int result = RunDemo(argc, argv, [&] { return std::make_unique<CDemo>(shots, &stop); });
  return result;
}
