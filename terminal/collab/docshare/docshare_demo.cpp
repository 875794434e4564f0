// docshare_demo [--shot DIR]: the document-share tree and the share manager on their own, against
// a fake conference server and a fake file server started on loopback in this process. Member A
// (this terminal) holds data control and works through the tree's menu, label editing and the
// manager; member B signs in on a command channel of its own and its tree follows the server's
// results. A makes a folder and renames it, shares a .txt (converted by docpress from the program
// folder, uploaded, listed), adds a link, lists a whiteboard document as the whiteboard would,
// and moves the text document to the top level; then B opens each document (printed as the calls
// the document and whiteboard frames would get). Both trees are printed; with --shot the window
// is written to DIR/docshare.png and the demo ends, otherwise it stays until Ctrl-C.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../tools/demo_shots.h"
#include "command_manager.h"
#include "doc_share_manager.h"
#include "doc_share_targets.h"
#include "doc_share_tree.h"
#include "doc_share_walk.h"
#include "docshare_resources.h"
#include "fake_fileserver.h"
#include "fake_mcu.h"
#include "login_info.h"
#include "paths.h"
#include "member_table.h"
#include "server_dispatcher.h"
#include "stop_signal.h"
#include "terminal_config.h"
#include "ui.h"
#include "ui_app.h"

namespace {

constexpr int kTickMs = 10;
// 20 ticks of 10 ms: about 200 ms between steps.
constexpr int kStepTicks = 20;
constexpr int kWaitTicks = 3000;  // 30 s for a step's result

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: docshare_demo [--shot DIR]\n"
               "Starts a fake conference server and a fake file server on 127.0.0.1, signs two members in,\n"
               "and builds the shared document lists through the document-share tree and the share manager.\n"
               "docpress is taken from this program's folder.\n"
               "  --shot DIR  write the window as DIR/docshare.png after the script and end\n");
}

// Member B: its own command channel, tree and dispatcher; what it opens is printed.
struct CPeer {
  // The order of the members matters: members holds info, and commands holds both, so info is
  // built first and destroyed last. The dispatcher comes last because it refers to the tree and
  // the records above it.
  LoginInfo info;
  CMemberTable members{info};
  CCommandManager commands{info, members};
  CDocShareTargetsTrace targets;
  CDocShareTree tree;
  std::unique_ptr<CServerDispatcher> dispatcher;
};

// Runs the script from a timer on the GUI thread. Each tick first delivers the server messages of
// both members, then either checks the result the last step waits for or counts towards the next
// step. Nothing blocks, so the windows keep painting and the command channels keep moving while a
// result is on its way.
class CDemo {
 public:
  CDemo(std::string shots, CStopSignal* stop, std::string home)
      : m_shots(std::move(shots)), m_stop(stop), m_home(std::move(home)) {}

  bool Start() {
    if (!m_mcu.Start() || !m_files.Start()) {
      std::fprintf(stderr, "docshare_demo: cannot start the fake servers on 127.0.0.1\n");
      return false;
    }
    // Both servers must be running before their ports are read, and the settings and login record
    // must hold them before either member signs in.
    g_Settings.FileServerPort = m_files.Port();
    g_Settings.HttpServerPort = m_files.HttpPort();
    g_LoginInfo.serverAddress = "127.0.0.1";
    g_LoginInfo.serverPort = m_mcu.Port();
    g_LoginInfo.userName = g_LoginInfo.account = "甲";
    g_LoginInfo.password = "pw";
    g_LoginInfo.conferenceId = 1;
    std::string error;
    if (!g_CommandManager.Login(&g_LoginInfo, error)) {
      std::fprintf(stderr, "docshare_demo: login to the fake conference server failed: %s\n", error.c_str());
      return false;
    }
    // B starts from A's login record, so it gets the same server, password and conference; the
    // names are then replaced before B signs in on its own channel.
    m_b.info = g_LoginInfo;
    m_b.info.userName = m_b.info.account = "乙";
    if (!m_b.commands.Login(&m_b.info, error)) {
      std::fprintf(stderr, "docshare_demo: member B could not sign in: %s\n", error.c_str());
      return false;
    }
    std::printf("conference server 127.0.0.1:%u, file server %u; A is %u, B is %u\n", m_mcu.Port(), m_files.Port(),
                g_LoginInfo.ownUserId, m_b.info.ownUserId);

    // The main window must exist before the trees, which are created as its children.
    m_main.CreateEx(0, nullptr, "confdesk 文档共享: A (左), B (右)", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                    CRect(60, 60, 620, 460), nullptr, 0);
    AfxGetApp()->m_pMainWnd = &m_main;
    m_tree.SetTargets(&m_targets);
    m_b.tree.SetTargets(&m_b.targets);
    m_manager.SetConverter(GetAppDir() + "docpress");
    if (!m_tree.Create(&m_main, CRect(0, 0, 270, 380), 1001) || !m_b.tree.Create(&m_main, CRect(280, 0, 550, 380), 1002)) {
      std::fprintf(stderr, "docshare_demo: the trees could not be created\n");
      return false;
    }
    // A's dispatcher reaches both the tree and the manager, while B's gets only a tree: B never
    // shares a file here, it only follows the list.
    DispatchPanes a;
    a.shareTree = &m_tree;
    a.shareManager = &m_manager;
    m_dispatcher = std::make_unique<CServerDispatcher>(DispatchState{g_LoginInfo, g_MemberTable, g_Settings, nullptr},
                                                       a, DispatchEntryPoints{});
    DispatchPanes b;
    b.shareTree = &m_b.tree;
    m_b.dispatcher = std::make_unique<CServerDispatcher>(DispatchState{m_b.info, m_b.members, g_Settings, nullptr}, b,
                                                         DispatchEntryPoints{});
    m_timer.setInterval(kTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start();
    return true;
  }

  // The timer stops first, so no tick can touch a half-closed demo. The upload is stopped while
  // A's command channel is still open, the trees go before their parent window, and m_pMainWnd is
  // cleared before the window it points to is destroyed.
  ~CDemo() {
    m_timer.stop();
    m_manager.StopUpload();
    m_b.commands.Close();
    m_tree.DestroyWindow();
    m_b.tree.DestroyWindow();
    AfxGetApp()->m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    g_CommandManager.Close();
  }

  // Exit code of the script, set by Finish: 0 when done, stopped or closed, 1 when a step failed
  // or timed out.
  int result = 0;

 private:
  void Tick() {
    if (m_stop->Wait(0)) return Finish("stopped", 0);
    if (!::IsWindow(m_main.m_hWnd)) return Finish("closed", 0);
    // Routing comes before the m_step test, so both trees still follow the server after the script
    // has ended and the window stays up.
    Route(g_CommandManager, *m_dispatcher);
    Route(m_b.commands, *m_b.dispatcher);
    if (m_step < 0) return;
    if (m_waitFor) {
      if (!m_waitFor()) {
        // The condition is tested once a tick, so the wait fails on the 3001st unsuccessful test,
        // just over 30 s.
        if (++m_waited > kWaitTicks) Finish(("no result for: " + m_waitWhat).c_str(), 1);
        return;
      }
      m_waitFor = nullptr;
    }
    // m_ticks stands still during a wait, so the next step comes nearly a full 200 ms after the
    // result it needed, not straight after it.
    if (++m_ticks % kStepTicks == 0) Step();
  }

  // Empties the channel in one go. Each buffer goes back through PutFree after its dispatch, and a
  // zero-length one goes back without being dispatched.
  static void Route(CCommandManager& commands, CServerDispatcher& dispatcher) {
    while (CDataBuffer* b = commands.GetFull(0)) {
      if (b->GetLength()) dispatcher.DispatchServerMessage(b->GetData(), b->GetLength());
      commands.PutFree(b);
    }
  }

  // Sets the one pending wait and restarts its count. Tick drops the condition once it holds;
  // until then no further step runs.
  void WaitFor(const char* what, std::function<bool()> done) {
    m_waitWhat = what;
    m_waited = 0;
    m_waitFor = std::move(done);
  }

  static void Menu(CDocShareTree& tree, HTREEITEM node, UINT command) { RunShareMenuCommand(tree, node, command); }
  static HTREEITEM FindAny(const CDocShareTree& tree, BYTE list, const std::string& name) {
    return FindShareNode(tree, list, name);
  }

  void Step() {
    // The step number moves on before the case runs, so a Finish inside a case can set it to -1
    // and have that stay.
    switch (m_step++) {
      case 0:
        // A is granted data control (the dispatcher would call these two).
        m_tree.EnableEdit(TRUE);
        m_tree.Refresh();
        std::printf("A: data control; new folder\n");
        Menu(m_tree, m_tree.GetListRoot(kShareListWeb), ID_SHARE_NEW_FOLDER);
        // Looks in B's tree, not A's: the folder appears there only after the server's result has
        // reached the other member.
        WaitFor("the new folder", [this] { return FindAny(m_b.tree, kShareListWeb, "新建类别") != nullptr; });
        break;
      case 1: {
        std::printf("A: renames it\n");
        HTREEITEM folder = FindAny(m_tree, kShareListWeb, "新建类别");
        // If the folder is missing or the edit box does not open, the step changes nothing and the
        // wait below ends the demo with an error.
        if (CEdit* edit = folder ? m_tree.EditLabel(folder) : nullptr) {
          edit->SetWindowText("会议资料");
          // FALSE means do not cancel, so the new text is kept as if Enter had been pressed.
          m_tree.EndEditLabelNow(FALSE);
        }
        WaitFor("the rename", [this] { return FindAny(m_b.tree, kShareListWeb, "会议资料") != nullptr; });
        break;
      }
      case 2: {
        const std::string path = m_home + "/会议 纪要.txt";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the manager reads it.
        std::ofstream(path) << "会议纪要\n1. 文档共享 <演示>\n2. 下一步 & 结束\n";
        HTREEITEM folder = FindAny(m_tree, kShareListWeb, "会议资料");
        const DocShareItem* item = m_tree.GetShareItem(folder);
        std::printf("A: shares %s into it\n", path.c_str());
        // Success only means that the share has started; conversion and upload go on afterwards,
        // and the wait below looks for the listed name, which lacks the .txt ending.
        if (!item || !m_manager.ShareDocumentFile(item->itemId, path)) return Finish("the share did not start", 1);
        WaitFor("the shared document", [this] { return FindAny(m_b.tree, kShareListWeb, "会议 纪要") != nullptr; });
        break;
      }
      case 3:
        std::printf("A: converted (%s) and uploaded; adds a link\n", DocConvertOutcomeName(m_manager.GetLastOutcome()));
        // Supplies the address in place of a person typing it. The link is then looked up by that
        // address, because its node shows it as text.
        m_tree.SetAddressPrompt([](CWnd*, std::string& address) {
          address = "http://example.org/agenda";
          return true;
        });
        Menu(m_tree, FindAny(m_tree, kShareListWeb, "会议资料"), ID_SHARE_NEW_LINK);
        WaitFor("the link", [this] { return FindAny(m_b.tree, kShareListWeb, "http://example.org/agenda") != nullptr; });
        break;
      case 4:
        std::printf("A: a whiteboard folder and a whiteboard document in it\n");
        Menu(m_tree, m_tree.GetListRoot(kShareListBoard), ID_SHARE_NEW_FOLDER);
        // This wait looks at A's tree because the next step takes the new folder's id from there.
        WaitFor("the whiteboard folder", [this] { return FindAny(m_tree, kShareListBoard, "新建类别") != nullptr; });
        break;
      case 5: {
        // If the folder has gone, the document is listed at the top level instead.
        const DocShareItem* folder = m_tree.GetShareItem(FindAny(m_tree, kShareListBoard, "新建类别"));
        // As the whiteboard's upload lists a document: JPEG pages, 3 of 800 x 600, its servers and folder.
        g_CommandManager.CreateBoardShareItem(kShareNodeDocument, folder ? folder->itemId : kShareTopLevel, 0, 3, 800,
                                              600, "白板页", "127.0.0.1|");
        WaitFor("the whiteboard document", [this] { return FindAny(m_b.tree, kShareListBoard, "白板页") != nullptr; });
        break;
      }
      case 6:
        std::printf("A: cuts the text document and pastes it on the web list's root\n");
        // No wait is set here, so the paste follows 20 ticks later.
        Menu(m_tree, FindAny(m_tree, kShareListWeb, "会议 纪要"), ID_SHARE_CUT);
        break;
      case 7:  // the cut is a posted command: the paste's menu comes a step later
        Menu(m_tree, m_tree.GetListRoot(kShareListWeb), ID_SHARE_PASTE);
        // The document was already in B's tree before the move, so finding its name proves
        // nothing; its parent must now be the root of the web list.
        WaitFor("the move", [this] {
          HTREEITEM n = FindAny(m_b.tree, kShareListWeb, "会议 纪要");
          return n && m_b.tree.GetParentItem(n) == m_b.tree.GetListRoot(kShareListWeb);
        });
        break;
      case 8:
        std::printf("A opens the text document (the first open refreshes A's tree)\n");
        if (HTREEITEM n = FindAny(m_tree, kShareListWeb, "会议 纪要")) m_tree.OpenItem(*m_tree.GetShareItem(n));
        std::printf("B opens each document\n");
        // B's targets only record what they are asked to open, so the calls can be printed right
        // after the loop.
        for (const auto& [list, name] : {std::pair<BYTE, const char*>{kShareListWeb, "会议 纪要"},
                                         {kShareListWeb, "http://example.org/agenda"},
                                         {kShareListBoard, "白板页"}})
          if (HTREEITEM n = FindAny(m_b.tree, list, name)) m_b.tree.OpenItem(*m_b.tree.GetShareItem(n));
        for (const std::string& call : m_b.targets.calls) std::printf("  B %s\n", call.c_str());
        // Opening the document made A's tree refresh, so the script waits until the whiteboard
        // document is listed there before it prints both trees.
        WaitFor("A's list", [this] { return FindAny(m_tree, kShareListBoard, "白板页") != nullptr; });
        break;
      default: {
        // Ends the script but not the timer: without --shot, ticks go on routing messages and
        // watching for Ctrl-C or a closed window.
        m_step = -1;
        m_b.tree.OnListComplete();
        // Opens the first level under each root for the window and its picture. The printed
        // outline does not depend on it, as it walks collapsed nodes as well.
        for (CDocShareTree* tree : {&m_tree, &m_b.tree})
          for (BYTE list : {kShareListWeb, kShareListBoard})
            for (HTREEITEM n = tree->GetChildItem(tree->GetListRoot(list)); n; n = tree->GetNextSiblingItem(n))
              tree->Expand(n, TVE_EXPAND);
        std::printf("A's tree:\n%sB's tree:\n%s", DocShareOutline(m_tree).c_str(), DocShareOutline(m_b.tree).c_str());
        const auto uploads = m_files.WebUploads();
        std::printf("the file server holds %zu uploaded page(s)\n", uploads.size());
        if (!m_shots.empty()) {
          if (!SaveDemoShot(&m_main, m_shots, "docshare.png")) return Finish("the shot was not written", 1);
          return Finish("done", 0);
        }
        std::printf("right-click A's tree (left) to go on; Ctrl-C ends\n");
        break;
      }
    }
  }

  // Ends the event loop with the given code. The step is set to -1 and the timer stopped, so no
  // later tick can run a step or replace the result.
  void Finish(const char* what, int code) {
    std::printf("%s\n", what);
    result = code;
    m_step = -1;
    m_timer.stop();
    QCoreApplication::exit(code);
  }

  std::string m_shots;
  CStopSignal* m_stop;  // not owned
  std::string m_home;
  fakemcu::CFakeMcu m_mcu;
  fakefs::CFakeFileServer m_files;
  CWnd m_main;
  CDocShareTargetsTrace m_targets;
  CDocShareManager m_manager;
  CDocShareTree m_tree;
  // Declared after the tree and the manager it points to, so it is destroyed before them.
  std::unique_ptr<CServerDispatcher> m_dispatcher;
  CPeer m_b;
  QTimer m_timer;
  // Empty when no step is waiting; Tick tests it before each call.
  std::function<bool()> m_waitFor;
  std::string m_waitWhat;
  int m_waited = 0;
  int m_step = 0;
  int m_ticks = 0;
};

}  // namespace

int main(int argc, char** argv) {
  CStopSignal stop;  // before any thread starts
  // Line buffering makes each step's line appear at once even when the output goes to a pipe or a
  // file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string shots;
  // Zero or more means the arguments already settled the run and its exit code; a negative value
  // means go on.
  if (const int exitCode = ParseShotArguments(argc, argv, &Usage, shots); exitCode >= 0) return exitCode;
  if (!MakeShotFolder("docshare_demo", shots)) return 1;
  // The converter's page and the shared file live in a scratch application folder, removed at the end.
  std::string home = (std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  home += "/docshare-demo-XXXXXX";
  // mkdtemp replaces the six X's in place, so from here on home holds the real folder name.
  if (!::mkdtemp(home.data())) {
    std::perror("docshare_demo: cannot create a scratch folder");
    return 1;
  }
  // Set before RunDemo builds the demo, so that code reading the variable finds the scratch
  // folder, and while no demo thread is running that could read the environment at the same
  // moment.
  setenv("CONFDESK_HOME", home.c_str(), 1);
  const int result = RunDemo(argc, argv, [&] { return std::make_unique<CDemo>(shots, &stop, home); });
  std::error_code ec;
  // RunDemo has returned, so the demo no longer uses the folder. With the error_code form, a
  // failed removal neither throws nor changes the exit code.
  std::filesystem::remove_all(home, ec);
  return result;
}
