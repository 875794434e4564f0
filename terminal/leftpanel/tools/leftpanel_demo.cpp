// leftpanel_demo [--shot DIR]: the left panel live against a fake conference server started on
// loopback in this process. This terminal signs in as the chairman of a chaired meeting with three
// other members already in the room (张三 holding the floor, 李四 a listener, a phone user asking for
// the floor); the server's messages reach the panel through the terminal's own event dispatcher,
// so the buttons and rows follow what the server says. The sound card is a fake one (speakers
// "Master", microphone "Mic"); the level meters move with a made-up energy. The other panes and
// the main frame are stand-ins that print what the panel asks of them. With --shot the panel asks
// for data control, the own video opens, and the window is written to DIR/left_panel.png; without
// it the panel stays for clicking until Ctrl-C or the window closes.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "command_manager.h"
#include "demo_shots.h"
#include "dispatch_trace.h"
#include "dlg_left.h"
#include "fake_mcu.h"
#include "fake_mixer_devices.h"
#include "left_panel_resources.h"
#include "login_info.h"
#include "member_table.h"
#include "stop_signal.h"
#include "terminal_config.h"
#include "ui.h"
#include "ui_app.h"

namespace {

constexpr int kTickMs = 10;
constexpr int kStepTicks = 40;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: leftpanel_demo [--shot DIR]\n"
               "Starts a fake conference server on 127.0.0.1 with three members, signs this terminal in\n"
               "as the chairman and shows the left panel on a fake sound card.\n"
               "  --shot DIR  write the window as DIR/left_panel.png after a few steps and end\n");
}

// The main frame and the chooser as the demo has them: every call printed.
class CDemoHost : public ILeftPanelHost {
 public:
  BOOL IsRecording() override { return m_recording; }
  void StartRecord(int) override { Say("start recording"); m_recording = TRUE; if (panel) panel->SetRecordButtons(); }
  void StopRecord() override { Say("stop recording"); m_recording = FALSE; if (panel) panel->SetRecordButtons(); }
  void ToggleRoomLock() override {
    g_LoginInfo.roomLocked = !g_LoginInfo.roomLocked;
    g_CommandManager.LockRoom(static_cast<BYTE>(g_LoginInfo.roomLocked));
    if (panel) panel->SetLockButtons(g_LoginInfo.roomLocked);
  }
  BOOL StartScreenBroadcast() override { Say("screen broadcast would start here"); return FALSE; }
  BOOL IsVideoPolling() override { return m_polling; }
  void ToggleVideoPolling() override { m_polling = !m_polling; Say(m_polling ? "video polling on" : "video polling off"); }
  void OpenRemoteSettings(DWORD id) override { std::printf("remote settings of member %u\n", id); }
  CWnd* MenuOwner() override { return main; }
  void ShowTimedMessage(UINT id, UINT) override { std::printf("message: %s\n", LoadStringResource(id).GetString()); }
  std::unique_ptr<ILayoutChooser> CreateLayoutChooser() override {
    struct CPrintedChooser : ILayoutChooser {
      BOOL visible = FALSE;
      BOOL IsVisible() override { return visible; }
      void Show() override { visible = TRUE; std::printf("layout chooser shown\n"); }
      void Hide() override { visible = FALSE; std::printf("layout chooser hidden\n"); }
      void Activate() override {}
    };
    return std::make_unique<CPrintedChooser>();
  }
  std::unique_ptr<CWnd> CreateDocumentTree(CWnd* tabs) override {
    auto tree = std::make_unique<CStatic>();
    tree->Create("(文档共享树)", WS_CHILD, CRect(0, 0, 10, 10), tabs, IDC_DOC_TREE);
    return tree;
  }

  CDlgLeft* panel = nullptr;
  CWnd* main = nullptr;

 private:
  static void Say(const char* text) { std::printf("%s\n", text); }
  BOOL m_recording = FALSE;
  BOOL m_polling = FALSE;
};

fakemcu::Script DemoScript() {
  fakemcu::Script s;
  s.chairman = "主持人";
  s.meetingMode = 2;
  fakemcu::Member zhang;
  zhang.id = 7;
  zhang.name = "张三";
  zhang.floor = 2;
  fakemcu::Member li;
  li.id = 8;
  li.name = "李四";
  li.role = 3;
  li.hasAudio = 0;
  fakemcu::Member phone;
  phone.id = 9;
  phone.name = "电话用户";
  phone.role = 4;
  phone.floor = 1;
  phone.hasVideo = 0;
  s.members = {zhang, li, phone};
  return s;
}

CFakeMixer::Element Element(const char* name, bool playback, long min, long max, long raw) {
  CFakeMixer::Element e;
  e.info.name = name;
  if (playback) {
    e.info.hasPlaybackVolume = e.info.hasPlaybackSwitch = true;
    e.info.playbackMin = min;
    e.info.playbackMax = max;
    e.playbackRaw = raw;
  } else {
    e.info.hasCaptureVolume = e.info.hasCaptureSwitch = true;
    e.info.captureMin = min;
    e.info.captureMax = max;
    e.captureRaw = raw;
  }
  return e;
}

class CDemo {
 public:
  CDemo(std::string shots, CStopSignal* stop) : m_shots(std::move(shots)), m_stop(stop), m_mcu(DemoScript()) {}

  bool Start() {
    if (!m_mcu.Start()) {
      std::fprintf(stderr, "leftpanel_demo: cannot start the fake conference server on 127.0.0.1\n");
      return false;
    }
    g_LoginInfo.serverAddress = "127.0.0.1";
    g_LoginInfo.serverPort = m_mcu.Port();
    g_LoginInfo.userName = g_LoginInfo.account = "主持人";
    g_LoginInfo.password = "pw";
    g_LoginInfo.conferenceId = 1;
    std::string error;
    if (!g_CommandManager.Login(&g_LoginInfo, error)) {
      std::fprintf(stderr, "leftpanel_demo: login to the fake conference server failed: %s\n", error.c_str());
      return false;
    }
    std::printf("conference server 127.0.0.1:%u, own id %u, role %u\n", m_mcu.Port(), g_LoginInfo.ownUserId,
                g_LoginInfo.ownRole);
    m_card.Add(Element("Master", true, 0, 87, 60));
    m_card.Add(Element("Capture", false, 0, 63, 30));
    m_card.Add(Element("Mic", false, 10, 74, 50));
    m_devices.cards = {&m_card};
    SetMixerDevices(&m_devices);

    m_main.CreateEx(0, nullptr, "confdesk 左侧面板", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(60, 40, 320, 740), nullptr, 0);
    AfxGetApp()->m_pMainWnd = &m_main;
    m_host.main = &m_main;
    LeftPanelLinks links;
    links.host = &m_host;
    links.panes = m_trace.Panes();
    links.audio.SetSendAudio = [](int on) { std::printf("send captured audio: %d\n", on); };
    links.audio.GetCaptureEnergy = [this] { return (m_ticks * 7) % 90; };
    links.audio.GetPlayEnergy = [this] { return (m_ticks * 3) % 70; };
    m_panel = std::make_unique<CDlgLeft>(&m_main, links);
    m_host.panel = m_panel.get();
    if (!m_panel->Create()) {
      std::fprintf(stderr, "leftpanel_demo: the left panel could not be created\n");
      return false;
    }
    // The terminal's dispatcher drives the panel; the other panes print.
    DispatchPanes panes = m_trace.Panes();
    panes.leftPanel = m_panel.get();
    m_dispatcher = std::make_unique<CServerDispatcher>(DispatchState{g_LoginInfo, g_MemberTable, g_Settings, nullptr},
                                                       panes, m_trace.EntryPoints());
    Fit();
    m_timer.setInterval(kTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start();
    return true;
  }

  ~CDemo() {
    m_dispatcher.reset();
    m_panel.reset();
    AfxGetApp()->m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    g_CommandManager.Close();
    SetMixerDevices(nullptr);
  }

  int result = 0;

 private:
  void Fit() {
    CRect rc;
    m_main.GetClientRect(&rc);
    CRect pane;
    m_panel->GetWindowRect(&pane);
    if (pane.Size() != rc.Size()) m_panel->MoveWindow(0, 0, rc.Width(), rc.Height());
  }

  void Tick() {
    if (m_stop->Wait(0)) return Finish("stopped", 0);
    if (!::IsWindow(m_main.m_hWnd)) return Finish("closed", 0);
    ++m_ticks;
    Route();
    PrintPaneCalls();
    Fit();
    if (m_step >= 0 && m_ticks % kStepTicks == 0) Step();
  }

  void Route() {
    while (CDataBuffer* b = g_CommandManager.GetFull(0)) {
      if (b->GetLength() == 0) {
        g_CommandManager.PutFree(b);
        return Finish("the conference server closed the connection", 1);
      }
      m_dispatcher->DispatchServerMessage(b->GetData(), b->GetLength());
      g_CommandManager.PutFree(b);
    }
  }

  void PrintPaneCalls() {
    for (const std::string& call : m_trace.calls) std::printf("pane: %s\n", call.c_str());
    m_trace.calls.clear();
  }

  void Step() {
    switch (m_step++) {
      case 0:
        // The own row's video (the local preview) and a request for data control.
        m_panel->m_memberList->ToggleMemberVideo(g_LoginInfo.ownUserId);
        m_panel->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_REQUEST_CONTROL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(m_panel->GetDlgItem(IDC_REQUEST_CONTROL)->m_hWnd));
        break;
      case 1:
        m_panel->m_memberList->SetCurSel(0);
        break;
      default:
        m_step = -1;
        if (!m_shots.empty()) {
          if (!SaveDemoShot(&m_main, m_shots, "left_panel.png")) return Finish("the shot was not written", 1);
          return Finish("done", 0);
        }
        std::printf("click the buttons and rows (right click for the menus); Ctrl-C ends\n");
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
  CFakeMixer m_card;
  CFakeMixerDevices m_devices;
  CDispatchTrace m_trace;
  CDemoHost m_host;
  CWnd m_main;
  std::unique_ptr<CDlgLeft> m_panel;
  std::unique_ptr<CServerDispatcher> m_dispatcher;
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
  if (!MakeShotFolder("leftpanel_demo", shots)) return 1;
  const int result = RunDemo(argc, argv, [&] { return std::make_unique<CDemo>(shots, &stop); });
  return result;
}
