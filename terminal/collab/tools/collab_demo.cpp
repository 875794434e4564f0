// collab_demo --server ADDR --port N --user NAME [--room ID] [--script FILE] [--shots DIR] [--web]
// [--screen] [--doc] [--docshare] [--direct-print]: one terminal's collaboration panes signed in to
// a conference server (the password is read from standard input). Its 10 ms drain hands every server
// message to the terminal's dispatcher (CServerDispatcher), which keeps the member table and the
// sign-in record, routes data blocks by kind (the whiteboard with its history step on the bytes it
// used, the page query relay 0x40) and follows the own data-control state. Beside the data pane the
// chat pane gets chat messages, arrivals and departures. With --web the data pane also holds the web
// browsing frame (WebEngine; its 0x2_ records and the own data control reach it), with --screen the
// screen-broadcast pane (0x81D starts and stops receiving; losing data control stops a broadcast).
// The shared document pages (--doc, WebEngine) and the document-share tree with the share manager
// (--docshare) are hosted when asked for (collab_demo_docs.h, which lists their script steps);
// otherwise the dispatcher drops their data (null panes). With --direct-print documents are printed
// into whiteboard pages without the CUPS queue.
//
// Script steps, one per line ('#' starts a comment):
//   datacontrol on|off    ask for (the chairman: grant itself) or give up data control
//   tool N                choose tool N (1 delete, 2 select, 3..15 the drawing tools)
//   click X Y | drag X1 Y1 X2 Y2 | rclick X Y   mouse gestures on the shown page (window units)
//   type TEXT | key VK    characters into the text editor, a key to the shown page
//   command ID            a tool bar command (32718 "新建", 32758 next sub-page, ...)
//   zoom PERCENT          the zoom combo's item (0: fit)
//   wait N                until N whiteboard records have been received in all
//   waitdrawing           until this terminal may draw (data control granted)
//   waitmember NAME       until the member table holds NAME
//   waitreceiving         until another member's screen broadcast is being received
//   waitfile PATH         until the file exists (another terminal's dump)
//   pause TICKS           ten milliseconds each
//   dump FILE             every page, object by object, into FILE
//   shot NAME             the window as NAME.png in the --shots folder
//   pane board|web|screen|doc show that pane of the data pane
//   go URL                the web frame opens the address (with data control)
//   screen start|stop     broadcast the own screen, or stop
//   chat TO TEXT          the chat pane sends TEXT to member TO (0: everybody; a name or an id)
//   quit                  sign out and end (also at the script's end when --shots or a dump ran)
// Whiteboard documents (the file dialog answers FILE, the listing question is answered OK, message
// boxes and notices are printed; --direct-print prints without the CUPS queue):
//   open FILE             "打开": a picture or .wbf becomes the shown page, any other document is printed
//   save FILE             "保存": the shown page into FILE
//   print-share CATEGORY FILE   FILE into the shared-document category CATEGORY
//   waitprinted           until no print job of the whiteboard runs
//   waitpictures          until every picture of the shown page has arrived
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "program_usage.h"
#include "collab_demo_docs.h"
#include "collab_host.h"
#include "command_manager.h"
#include "demo_shots.h"
#include "dlg_chat.h"
#include "screen_broadcast_dlg.h"
#include "web_frame.h"
#include "web_view.h"
#include "web_view_man_view.h"
#include "webengine_browser_view.h"
#include "dispatch_entry_points.h"
#include "login_info.h"
#include "member_table.h"
#include "message_box.h"
#include "paths.h"
#include "server_dispatcher.h"
#include "stop_signal.h"
#include "terminal_config.h"
#include "ui.h"
#include "ui_app.h"
#include "wb_dump.h"
#include "wb_frame.h"
#include "wb_history.h"
#include "wb_paint.h"
#include "wb_view.h"
#include "wb_view_man_view.h"
#include "ui_std_dialogs.h"
#include "virtual_printer.h"

namespace {

constexpr int kTickMs = 10;
// A wait that sees nothing for 10 min fails the run. It only bounds a run that hangs: a document
// printed through LibreOffice has kept a step waiting for over three minutes on a machine loaded
// far beyond its cores.
constexpr int kWaitLimitTicks = 60000;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: collab_demo --server ADDR --port N --user NAME [--room ID] [--script FILE] [--shots DIR]\n"
               "                   [--web] [--screen] [--doc] [--docshare] [--direct-print]\n"
               "Signs in to the conference server (password on standard input) and shows the whiteboard and chat\n"
               "panes (--web: also web browsing, --screen: also screen broadcast, --doc: also the document pages,\n"
               "--docshare: also the document-share tree; --direct-print: documents are printed into whiteboard\n"
               "pages without the CUPS queue);\n"
               "server messages go through the terminal's dispatcher. See the source head for script steps.\n");
}

// The whiteboard as the dispatcher sees it, counting the page records it applied.
class CCountingBoard : public IBoardFrame {
 public:
  explicit CCountingBoard(CWBFrame* frame) : m_frame(frame) {}
  size_t OnReceiveRecords(std::span<const BYTE> records) override {
    const size_t used = m_frame->OnReceiveRecords(records);
    for (size_t at = 0; at < used;) {
      WBPageRecord rec;
      const size_t n = ParsePageRecord(records.data() + at, used - at, rec);
      if (n == 0) break;
      ++count;
      at += n;
    }
    return used;
  }
  void EnableDrawing(BOOL enable) override { m_frame->EnableDrawing(enable); }
  void SendCurrentSubPage() override { m_frame->SendCurrentSubPage(); }
  size_t count = 0;

 private:
  CWBFrame* m_frame;
};

// The chat pane as the dispatcher sees it.
class CChatRoute : public IChatPane {
 public:
  explicit CChatRoute(CDlgChat* pane) : m_pane(pane) {}
  void AddUser(DWORD userId) override { m_pane->AddUser(userId); }
  void RemoveUser(DWORD userId) override { m_pane->RemoveUser(userId); }
  void AddSystemMessage(const std::string& text, COLORREF colour) override {
    m_pane->AddSystemMessage(text.c_str(), colour);
  }
  void OnChatMessage(DWORD toId, DWORD fromId, COLORREF colour, const std::string& text) override {
    std::printf("chat from %u to %u: %s\n", fromId, toId, text.c_str());
    m_pane->OnChatMessage(toId, fromId, colour, text.data(), static_cast<int>(text.size()));
  }

 private:
  CDlgChat* m_pane;
};

// The web frame and the screen pane as the dispatcher sees them.
class CWebRoute : public ISharedPageFrame {
 public:
  explicit CWebRoute(CWebFrame* frame) : m_frame(frame) {}
  size_t OnReceiveRecords(std::span<const BYTE> records) override {
    return m_frame->OnReceiveRecords(records.data(), records.size());
  }
  void EnableControl(BOOL enable) override { m_frame->EnableControl(enable); }

 private:
  CWebFrame* m_frame;
};

class CScreenRoute : public IScreenBroadcast {
 public:
  explicit CScreenRoute(CDlgScreenBroadcast* pane) : m_pane(pane) {}
  void StartReceive() override {
    receiving = m_pane->StartReceive() != FALSE;
    std::printf("screen: receiving %s\n", receiving ? "started" : "failed");
  }
  void StopReceive() override {
    receiving = false;
    m_pane->StopReceive();
  }
  BOOL IsBroadcasting() override { return m_pane->IsBroadcasting(); }
  void StopBroadcast() override { m_pane->StopBroadcast(); }
  bool receiving = false;

 private:
  CDlgScreenBroadcast* m_pane;
};

struct Options {
  std::string server = "127.0.0.1";
  int port = 0;
  std::string user;
  DWORD room = 1;
  std::string script;
  std::string shots;
  bool web = false;
  bool screen = false;
  bool doc = false;
  bool docshare = false;
  bool directPrint = false;
};

class CDemo : public ICollabHost {
 public:
  CDemo(Options options, CStopSignal* stop) : m_opt(std::move(options)), m_stop(stop) {}

  // ICollabHost: the data pane shows one pane at a time.
  void SelectDataTab(int tab) override {
    m_tab = tab;
    m_placed = CRect();
    Place();
  }
  void OnScreenBroadcastChanged(BOOL broadcasting) override {
    if (broadcasting) SelectDataTab(kDataTabScreen);
  }
  CWnd* MessageBoxOwner() override { return &m_main; }

  bool Start(const std::string& password) {
    InitDefaultConfig();
    LoadConfig();
    g_LoginInfo.serverAddress = m_opt.server;
    g_LoginInfo.serverPort = static_cast<uint32_t>(m_opt.port);
    g_LoginInfo.userName = g_LoginInfo.account = m_opt.user;
    g_LoginInfo.password = password;
    g_LoginInfo.conferenceId = m_opt.room;
    if (!m_opt.script.empty()) {
      std::ifstream in(m_opt.script);
      if (!in) return Fail("cannot read the script " + m_opt.script);
      for (std::string line; std::getline(in, line);) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        if (line.find_first_not_of(" \t\r") != std::string::npos) m_steps.push_back(line);
      }
    }
    std::string error;
    if (!g_CommandManager.Login(&g_LoginInfo, error)) return Fail("login failed: " + error);
    std::printf("%s signed in as %u (role %u, mode %u)\n", m_opt.user.c_str(), g_LoginInfo.ownUserId,
                g_LoginInfo.ownRole, g_LoginInfo.meetingMode);
    m_main.CreateEx(0, nullptr, ("confdesk 白板 " + m_opt.user).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                    CRect(40, 40, 1000, 760), nullptr, 0);
    AfxGetApp()->m_pMainWnd = &m_main;
    CRect client;
    m_main.GetClientRect(&client);
    PrepareDocuments();
    m_frame = new CWBFrame;  // deletes itself with its window
    m_frame->SetSendCallback(&WBSendRecord, nullptr);
    if (!m_frame->CreateFrame(&m_main, client)) return Fail("the whiteboard pane could not be made");
    m_board = std::make_unique<CCountingBoard>(m_frame);
    m_chat = std::make_unique<CDlgChat>(&m_main);
    if (!m_chat->Create()) return Fail("the chat pane could not be made");
    m_chatRoute = std::make_unique<CChatRoute>(m_chat.get());
    SetCollabHost(this);
    DispatchPanes panes;
    panes.board = m_board.get();
    panes.chat = m_chatRoute.get();  // document pages and the document tree: not hosted here
    if (m_opt.web) {
      m_web = new CWebFrame;  // deletes itself with its window
      if (!m_web->CreateFrame(&m_main, client, AFX_IDW_PANE_FIRST + 1)) return Fail("the web frame could not be made");
      m_webRoute = std::make_unique<CWebRoute>(m_web);
      panes.webFrame = m_webRoute.get();
    }
    if (m_opt.screen) {
      m_screen = std::make_unique<CDlgScreenBroadcast>(&m_main);
      if (!m_screen->Create(&m_main)) return Fail("the screen-broadcast pane could not be made");
      m_screenRoute = std::make_unique<CScreenRoute>(m_screen.get());
      panes.screen = m_screenRoute.get();
    }
    m_docs.SetBoard(m_frame);
    if ((m_opt.doc || m_opt.docshare) && !m_docs.Create(&m_main, m_opt.doc, m_opt.docshare, panes, error))
      return Fail(error);
    Place();
    m_dispatcher = std::make_unique<CServerDispatcher>(
        DispatchState{g_LoginInfo, g_MemberTable, g_Settings, nullptr}, panes, RealDispatchEntryPoints());
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start(kTickMs);
    return true;
  }

  ~CDemo() {
    m_timer.stop();
    m_answerTimer.stop();
    SetStdDialogHandler(std::move(m_previousDialogs));
    m_dispatcher.reset();
    SetCollabHost(nullptr);
    if (m_screen) m_screen->StopBroadcast();
    m_screen.reset();
    if (m_web && ::IsWindow(m_web->m_hWnd)) m_web->DestroyWindow();
    m_chat.reset();
    m_docs.Destroy();
    if (m_frame && ::IsWindow(m_frame->m_hWnd)) m_frame->DestroyWindow();
    AfxGetApp()->m_pMainWnd = nullptr;
    if (m_main.m_hWnd) m_main.DestroyWindow();
    g_CommandManager.Close();
    WBHistoryClear();
  }

  int result = 0;

 private:
  bool Fail(const std::string& what) {
    std::fprintf(stderr, "collab_demo: %s\n", what.c_str());
    result = 1;
    return false;
  }

  void Tick() {
    if (m_stop->Wait(0)) return Finish("stopped", 0);
    if (!::IsWindow(m_main.m_hWnd)) return Finish("closed", 0);
    while (CDataBuffer* b = g_CommandManager.GetFull(0)) {
      if (b->GetLength() == 0) {
        g_CommandManager.PutFree(b);
        return Finish("the conference server closed the connection", 1);
      }
      m_dispatcher->DispatchServerMessage(b->GetData(), b->GetLength());
      g_CommandManager.PutFree(b);
    }
    Place();
    if (!AnswerDuringDocumentStep()) RunSteps();
  }

  // The whiteboard on the left, the chat pane on the right third.
  void Place() {
    CRect rc;
    m_main.GetClientRect(&rc);
    if (rc == m_placed) return;
    m_placed = rc;
    const int chatWidth = rc.Width() / 3;
    const CRect data(0, 0, rc.Width() - chatWidth, rc.Height());
    auto show = [&](CWnd* pane, int tab) {
      if (!pane || !::IsWindow(pane->m_hWnd)) return;
      pane->MoveWindow(&data);
      pane->ShowWindow(m_tab == tab ? SW_SHOW : SW_HIDE);
    };
    show(m_frame, kDataTabWhiteboard);
    show(m_web, kDataTabWeb);
    show(m_screen.get(), kDataTabScreen);
    // With the document-share tree, the tree takes the upper half of the chat's third.
    const int treeHeight = m_docs.HasTree() ? rc.Height() / 2 : 0;
    m_docs.Place(data, m_tab == kDataTabDocument, CRect(rc.Width() - chatWidth, 0, rc.Width(), treeHeight));
    if (m_chat && m_chat->GetSafeHwnd())
      m_chat->MoveWindow(rc.Width() - chatWidth, treeHeight, chatWidth, rc.Height() - treeHeight);
  }

  CWBView* Page() { return m_frame->GetManView() ? m_frame->GetManView()->GetActiveView() : nullptr; }

  void Mouse(UINT message, int x, int y, UINT flags) {
    if (CWBView* view = Page()) view->SendMessage(message, flags, MAKELPARAM(x, y));
  }

  void RunSteps() {
    if (m_pause > 0) {
      --m_pause;
      return;
    }
    while (m_next < m_steps.size()) {
      std::istringstream in(m_steps[m_next]);
      std::string verb;
      in >> verb;
      if (verb == "wait") {
        size_t n = 0;
        in >> n;
        if (m_board->count < n) {
          if (++m_waited > kWaitLimitTicks) return Finish(("waited in vain: " + m_steps[m_next]).c_str(), 1);
          return;
        }
        m_waited = 0;
      } else if (verb == "waitdrawing" || verb == "waitfile" || verb == "waitmember" || verb == "waitreceiving" ||
                 IsDocumentWait(verb)) {
        std::string what;
        in >> what;
        bool ready = false;
        if (IsDocumentWait(verb)) {
          ready = DocumentWaitReady(verb);
        } else if (verb == "waitdrawing") {
          ready = m_frame->IsDrawingEnabled() != FALSE;
        } else if (verb == "waitreceiving") {
          ready = m_screenRoute && m_screenRoute->receiving;
        } else if (verb == "waitfile") {
          ready = std::filesystem::exists(what);
        } else {
          for (int i = 0; i < g_MemberTable.GetCount() && !ready; ++i) {
            MemberInfo m;
            ready = g_MemberTable.GetAt(i, &m) && m.name == what;
          }
        }
        if (!ready) {
          if (++m_waited > kWaitLimitTicks) return Finish(("waited in vain: " + m_steps[m_next]).c_str(), 1);
          return;
        }
        m_waited = 0;
      } else if (bool ready = false; m_docs.Wait(verb, in, ready)) {
        if (!ready) {
          if (++m_waited > kWaitLimitTicks) return Finish(("waited in vain: " + m_steps[m_next]).c_str(), 1);
          return;
        }
        m_waited = 0;
      } else if (verb == "pause") {
        in >> m_pause;
        ++m_next;
        return;
      } else if (!Step(verb, in)) {
        return Finish(("bad step: " + m_steps[m_next]).c_str(), 1);
      }
      std::printf("step %zu: %s\n", m_next + 1, m_steps[m_next].c_str());
      ++m_next;
      if (verb == "quit") return Finish("done", 0);
      m_pause = 2;  // the peer's records have time to arrive between two gestures
      return;
    }
    if (!m_steps.empty() && !m_opt.shots.empty()) Finish("done", 0);
  }

  bool Step(const std::string& verb, std::istringstream& in) {
    if (bool ok = false; m_docs.Step(verb, in, ok)) return ok;
    if (IsDocumentStep(verb)) return DocumentStep(verb, in);
    if (verb == "datacontrol") {
      std::string on;
      in >> on;
      if (on == "on")
        return g_LoginInfo.ownRole == 1 ? g_CommandManager.GrantDataControl(g_LoginInfo.ownUserId, 1)
                                        : g_CommandManager.RequestDataControl();
      return g_CommandManager.ReleaseDataControl();
    }
    if (verb == "tool") {
      int tool = 0;
      in >> tool;
      const UINT id = WBCommandForTool(tool);
      if (id == 0) return false;
      m_frame->SendMessage(WM_COMMAND, id, 0);
      return true;
    }
    if (verb == "command") {
      UINT id = 0;
      in >> id;
      m_frame->SendMessage(WM_COMMAND, id, 0);
      return true;
    }
    if (verb == "zoom") {
      int percent = -1;
      in >> percent;
      CCJFlatComboBox& combo = m_frame->GetZoomCombo();
      for (int i = 0; i < combo.GetCount(); ++i)
        if (static_cast<int>(combo.GetItemData(i)) == percent) {
          combo.SetCurSel(i);
          m_frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_WB_ZOOM, CBN_SELCHANGE),
                               reinterpret_cast<LPARAM>(combo.GetSafeHwnd()));
          return true;
        }
      return false;
    }
    if (verb == "click" || verb == "rclick") {
      int x = 0, y = 0;
      if (!(in >> x >> y)) return false;
      const bool right = verb == "rclick";
      Mouse(right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, x, y, right ? MK_RBUTTON : MK_LBUTTON);
      Mouse(right ? WM_RBUTTONUP : WM_LBUTTONUP, x, y, 0);
      return true;
    }
    if (verb == "drag") {
      int x1, y1, x2, y2;
      if (!(in >> x1 >> y1 >> x2 >> y2)) return false;
      Mouse(WM_LBUTTONDOWN, x1, y1, MK_LBUTTON);
      for (int i = 1; i <= 6; ++i) Mouse(WM_MOUSEMOVE, x1 + (x2 - x1) * i / 6, y1 + (y2 - y1) * i / 6, MK_LBUTTON);
      Mouse(WM_LBUTTONUP, x2, y2, 0);
      return true;
    }
    if (verb == "type") {
      std::string text;
      std::getline(in >> std::ws, text);
      CWBView* view = Page();
      if (!view) return false;
      for (unsigned char c : text) view->GetTextEdit().SendMessage(WM_CHAR, c, 1);
      return true;
    }
    if (verb == "key") {
      UINT vk = 0;
      in >> vk;
      CWBView* view = Page();
      if (!view) return false;
      MSG msg{};
      msg.hwnd = view->GetTextEdit().GetSafeHwnd() ? view->GetTextEdit().GetSafeHwnd() : view->GetSafeHwnd();
      msg.message = WM_KEYDOWN;
      msg.wParam = vk;
      msg.lParam = 1;
      if (!AfxPreTranslateInput(&msg)) ::SendMessage(msg.hwnd, WM_KEYDOWN, vk, 1);
      return true;
    }
    if (verb == "pane") {
      std::string which;
      in >> which;
      if (which == "board") SelectDataTab(kDataTabWhiteboard);
      else if (which == "web" && m_web) SelectDataTab(kDataTabWeb);
      else if (which == "screen" && m_screen) SelectDataTab(kDataTabScreen);
      else if (which == "doc" && m_docs.HasPages()) SelectDataTab(kDataTabDocument);
      else return false;
      return true;
    }
    if (verb == "go") {
      std::string url;
      in >> url;
      if (!m_web) return false;
      m_web->GetAddressBox().SetWindowText(url.c_str());
      m_web->OpenAddress();
      return true;
    }
    if (verb == "screen") {
      std::string what;
      in >> what;
      if (!m_screen) return false;
      if (what == "start") {
        if (!m_screen->StartBroadcast()) return false;
        return g_CommandManager.SetScreenBroadcast(1);
      }
      g_CommandManager.SetScreenBroadcast(0);
      m_screen->StopBroadcast();
      return true;
    }
    if (verb == "chat") {
      std::string to, text;
      in >> to;
      std::getline(in >> std::ws, text);
      DWORD id = static_cast<DWORD>(std::strtoul(to.c_str(), nullptr, 10));
      for (int i = 0; i < g_MemberTable.GetCount(); ++i) {
        MemberInfo m;
        if (g_MemberTable.GetAt(i, &m) && m.name == to) id = m.userId;
      }
      bool found = to == "0";
      for (int i = 0; i < m_chat->m_cmbTarget.GetCount(); ++i)
        if (m_chat->m_cmbTarget.GetItemData(i) == id) {
          m_chat->m_cmbTarget.SetCurSel(i);
          found = true;
        }
      if (!found) return false;
      m_chat->m_editInput.SetWindowText(text.c_str());
      m_chat->OnSend();
      return true;
    }
    if (verb == "dump") {
      std::string file;
      in >> file;
      return Dump(file);
    }
    if (verb == "shot") {
      std::string name;
      in >> name;
      if (m_opt.shots.empty()) return true;
      const std::string path = m_opt.shots + "/" + name + ".png";
      if (!RenderToImage(&m_main).save(QString::fromStdString(path))) return false;
      std::printf("wrote %s\n", path.c_str());
      return true;
    }
    return verb == "quit";
  }

  // ---- whiteboard documents

  void PrepareDocuments() {
    if (m_opt.directPrint) {
      VPrinterSettings settings;
      settings.direct = true;
      // Only the job's own limit bounds the conversion here: a slow LibreOffice is waited for.
      settings.convertTimeoutMs = settings.jobTimeoutMs;
      GetVirtualPrinter().SetSettings(settings);
    }
    CWBFrame::SetNotice([](const std::string& text, UINT) { std::printf("notice: %s\n", text.c_str()); });
    QObject::connect(&m_answerTimer, &QTimer::timeout, [this] { AnswerQuestion(); });
    m_answerTimer.start(kTickMs);
    m_previousDialogs = SetStdDialogHandler([this](const StdDialogRequest& r, StdDialogAnswer& a) {
      if ((r.kind == StdDialogKind::FileOpen || r.kind == StdDialogKind::FileSave) && !m_answerPath.empty()) {
        a.path = m_answerPath;
        a.result = IDOK;
      } else if (r.kind == StdDialogKind::MessageBox) {
        std::printf("message box: %s\n", r.text.c_str());
        a.result = IDOK;
      } else if (m_previousDialogs) {
        m_previousDialogs(r, a);
      } else {
        RunQtStdDialog(r, a);
      }
    });
  }
  static bool IsDocumentStep(const std::string& verb) {
    return verb == "open" || verb == "save" || verb == "print-share";
  }
  static bool IsDocumentWait(const std::string& verb) { return verb == "waitprinted" || verb == "waitpictures"; }
  bool DocumentWaitReady(const std::string& verb) {
    if (verb == "waitprinted") return !m_frame->IsPrinting();
    CWBView* page = Page();
    if (!page || page->GetBackgroundCount() == 0) return false;
    std::vector<std::string> files(static_cast<size_t>(page->GetBackgroundCount()));
    files.resize(static_cast<size_t>(std::max(page->GetBackgroundFiles(files.data(), static_cast<int>(files.size())), 0)));
    std::error_code ec;
    for (const std::string& f : files)
      if (std::filesystem::file_size(f, ec) == 0 || ec) return false;
    return true;
  }
  // The question whether to list a document is answered OK by a timer of its own (the tick's
  // timer does not fire again while a step it runs waits in the question); no step runs while a
  // document step or a question is under way.
  void AnswerQuestion() {
    if (auto* box = dynamic_cast<CMessageBox*>(CWnd::GetActiveWindow())) {
      std::printf("question answered OK: %s\n", box->m_strText.GetString());
      box->EndDialog(IDOK);
    }
  }
  bool AnswerDuringDocumentStep() {
    return m_inDocumentStep || dynamic_cast<CMessageBox*>(CWnd::GetActiveWindow()) != nullptr;
  }
  bool DocumentStep(const std::string& verb, std::istringstream& in) {
    DWORD category = 0;
    if (verb == "print-share" && !(in >> category)) return false;
    std::getline(in >> std::ws, m_answerPath);
    if (m_answerPath.empty()) return false;
    m_inDocumentStep = true;
    bool ok = true;
    if (verb == "open")
      m_frame->SendMessage(WM_COMMAND, ID_WB_OPEN, 0);
    else if (verb == "save")
      m_frame->SendMessage(WM_COMMAND, ID_WB_SAVE, 0);
    else
      ok = m_frame->PrintDocument(category) != FALSE;
    m_inDocumentStep = false;
    m_answerPath.clear();
    return ok;
  }

  bool Dump(const std::string& file) {
    std::ofstream out(file);
    if (!out) return false;
    CWBViewManView* pages = m_frame->GetManView();
    out << "zoom " << m_frame->GetSettings().zoomNumerator << "/" << m_frame->GetSettings().zoomDenominator << "\n";
    for (int i = 0; pages && i < pages->GetPageCount(); ++i) {
      CWBView* page = pages->GetPage(i);
      WBSize size;
      page->GetPageSize(&size);
      out << "page " << page->GetTitle() << " " << size.cx << "x" << size.cy << " shows sub-page "
          << page->GetCurSubPage() << (page == pages->GetActiveView() ? " (shown)" : "") << "\n"
          << DescribeSubPages(page->GetDocument());
    }
    if (m_web && m_web->GetManView()) {
      CWebViewManView* web = m_web->GetManView();
      for (int i = 0; i < web->GetPageCount(); ++i)
        out << "web page " << web->GetPage(i)->GetLocationUrl()
            << (web->GetPage(i) == web->GetActiveView() ? " (shown)" : "") << "\n";
    }
    m_docs.Dump(out);
    if (m_screen) out << "screen " << (m_screen->IsBroadcasting() ? "broadcasting" : "not broadcasting") << "\n";
    std::printf("dumped %d page(s) into %s\n", pages ? pages->GetPageCount() : 0, file.c_str());
    return static_cast<bool>(out);
  }

  void Finish(const char* what, int code) {
    std::printf("%s\n", what);
    result = code;
    m_timer.stop();
    QCoreApplication::exit(code);
  }

  Options m_opt;
  CStopSignal* m_stop;  // not owned
  CWnd m_main;
  CWBFrame* m_frame = nullptr;
  std::unique_ptr<CCountingBoard> m_board;
  std::unique_ptr<CDlgChat> m_chat;
  std::unique_ptr<CChatRoute> m_chatRoute;
  CWebFrame* m_web = nullptr;  // deletes itself with its window
  std::unique_ptr<CWebRoute> m_webRoute;
  std::unique_ptr<CDlgScreenBroadcast> m_screen;
  std::unique_ptr<CScreenRoute> m_screenRoute;
  CDemoDocuments m_docs;
  std::unique_ptr<CServerDispatcher> m_dispatcher;
  CRect m_placed;
  int m_tab = kDataTabWhiteboard;
  QTimer m_timer;
  std::vector<std::string> m_steps;
  size_t m_next = 0;
  int m_pause = 0;
  int m_waited = 0;
  std::string m_answerPath;  // what the next file dialog chooses
  bool m_inDocumentStep = false;
  StdDialogHandler m_previousDialogs;
  QTimer m_answerTimer;
};

}  // namespace

int main(int argc, char** argv) {
  CStopSignal stop;  // before any thread starts
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--server" && more) {
      opt.server = argv[++i];
    } else if (a == "--port" && more) {
      opt.port = std::atoi(argv[++i]);
    } else if (a == "--user" && more) {
      opt.user = argv[++i];
    } else if (a == "--room" && more) {
      opt.room = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--script" && more) {
      opt.script = argv[++i];
    } else if (a == "--shots" && more) {
      opt.shots = argv[++i];
    } else if (a == "--web") {
      opt.web = true;
    } else if (a == "--screen") {
      opt.screen = true;
    } else if (a == "--doc") {
      opt.doc = true;
    } else if (a == "--docshare") {
      opt.docshare = true;
    } else if (a == "--direct-print") {
      opt.directPrint = true;
    } else {
      ReportWrongArgument(argv[0], argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  if (opt.port <= 0 || opt.port > 65535 || opt.user.empty()) {
    Usage(stderr);
    return 2;
  }
  if (!MakeShotFolder("collab_demo", opt.shots)) return 1;
  std::string password;
  std::getline(std::cin, password);
  if (opt.web || opt.doc) PrepareWebEngineApplication();
  QApplication app(argc, argv);
  UiInitialize();
  if (opt.web || opt.doc) UseWebEngineBrowserViews();
  CWinApp winApp("confdesk");
  RegisterWhiteboardIcons();
  RegisterWhiteboardCursors();
  int result = 1;
  {
    CDemo demo(opt, &stop);
    if (demo.Start(password)) {
      QApplication::exec();
      result = demo.result;
    } else {
      result = demo.result;
    }
  }
  return result;
}
