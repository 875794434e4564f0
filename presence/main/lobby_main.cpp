// lobby: the presence program. Signs in to the presence service (automatically with "auto" = 1 in
// avconfig.ini, or the shared block of a running terminal; otherwise the login dialog), shows the
// groups and their members in its panel at the right edge of the screen, carries invitations and
// text messages, and starts the terminal. One per user.
//   lobby [SECONDS] [--shot FILE]
// SECONDS waits that long before start-up. --shot FILE (for screenshots under xvfb-run) waits for
// the group lists and for a first text conversation (at most a few seconds), opens the invitation
// dialog of the first group beside them, writes the whole screen to FILE (PNG) and ends the run.
// avconfig.ini is found in the folder above the program's (CONFDESK_AVCONFIG overrides it); the
// log goes to lobby.log in the application folder (CONFDESK_HOME overrides it).
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dlg_invite_users.h"
#include "log_writer.h"
#include "paths.h"
#include "presence_skin.h"
#include "presence_templates.h"
#include "presence_ui.h"
#include "skin_check.h"
#include "test_probe.h"

namespace {

class CLobbyApp : public CWinApp {
 public:
  CLobbyApp() : CWinApp("lobby") {}
};

int Usage(FILE* to) {
  std::fprintf(to,
               "usage: lobby [SECONDS] [--shot FILE]\n"
               "The presence program: sign-in, groups and members, invitations, text messages.\n"
               "  SECONDS      wait this long before start-up\n"
               "  --shot FILE  after the groups (and a first conversation) show, open the invitation\n"
               "               dialog, write the screen to FILE (PNG) and end\n"
               "avconfig.ini: the folder above the program's, or CONFDESK_AVCONFIG.\n");
  return to == stdout ? 0 : 2;
}

// The screenshot run: polls the main window every 100 ms.
void ArmShot(CPresenceUi& ui, CDlgPresenceMain& main, const std::string& file) {
  auto* timer = new QTimer(qApp);
  auto* clock = new QElapsedTimer;
  clock->start();
  auto invite = std::make_shared<std::unique_ptr<CDlgInviteUsers>>();
  QObject::connect(timer, &QTimer::timeout, [&ui, &main, file, timer, clock, invite] {
    if (ui.GetMainWindow() != &main) {
      timer->stop();
      return;
    }
    CUserTreeCtrl& tree = main.m_tree;
    bool groups = tree.GetCount() > 0;
    bool talk = !main.GetConversations().empty();
    if (!*invite && groups && (talk || clock->elapsed() > 8000)) {
      for (HTREEITEM g = tree.GetRootItem(); g; g = tree.GetNextSiblingItem(g)) {
        tree.Expand(g, TVE_EXPAND);
        tree.SetItemImage(g, kTreeImageExpanded, kTreeImageExpanded);
      }
      HTREEITEM first = tree.GetRootItem();
      std::vector<InviteCandidate> offered;
      for (HTREEITEM c = tree.GetChildItem(first); c; c = tree.GetNextSiblingItem(c))
        offered.push_back({static_cast<uint32_t>(tree.GetItemData(c)), std::string(tree.GetItemText(c))});
      *invite = std::make_unique<CDlgInviteUsers>(offered, "本周进度", &main);
      (*invite)->Create(IDD_INVITE_USERS, &main);
      (*invite)->SetWindowPos(nullptr, 40, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      (*invite)->ShowWindow(SW_SHOW);
      clock->restart();
      return;
    }
    if (*invite && clock->elapsed() > 700) {
      timer->stop();
      QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
      if (!shot.save(QString::fromStdString(file), "PNG")) std::fprintf(stderr, "lobby: cannot write %s\n", file.c_str());
      (*invite)->DestroyWindow();
      invite->reset();
      delete clock;
      main.EndDialog(IDCANCEL);
    } else if (!groups && clock->elapsed() > 20000) {
      timer->stop();
      std::fprintf(stderr, "lobby: no group lists arrived; no screenshot\n");
      delete clock;
      main.EndDialog(IDCANCEL);
    }
  });
  timer->start(100);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string shot;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return Usage(stdout);
    if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) shot = argv[++i];
    else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "lobby: unknown option %s\n", argv[i]);
      return Usage(stderr);
    } else {
      args.push_back(argv[i]);
    }
  }
  QApplication qapp(argc, argv);
  qapp.setQuitOnLastWindowClosed(false);  // the panel hides into the tray
  UiInitialize();
  CLobbyApp theApp;

  const std::string logPath = GetAppFilePath(".log");
  CLogWriter log(LOG_TO_FILE, 1, logPath.c_str(), true);
  PresenceLog().SetSink([&log](const std::string& line) { log.Log(1, "%s\n", line.c_str()); });
  UiLoadQtTranslations();
  // Scripts and tests ask where things are and what shows (CONFDESK_TEST_PROBE); nothing otherwise.
  const std::unique_ptr<CTestProbe> probe = CTestProbe::StartFromEnvironment(&log);
  // Without its skin files no window can show its caption or its buttons: a plain box says which
  // are missing, and the program ends.
  if (!CheckSkinsOrTellUser("Skins", PresenceSkinFiles(), "lobby", &log)) {
    PresenceLog().SetSink(nullptr);
    return 1;
  }

  CPresenceUi ui;
  if (!shot.empty()) ui.onMainWindow = [&ui, shot](CDlgPresenceMain& main) { ArmShot(ui, main, shot); };
  int code = 0;
  {
    PresenceAppOptions options;
    options.log = &log;
    CPresenceApp app(ui, options);
    ui.SetApp(&app);
    app.InitInstance(args);
    code = app.ExitInstance();
  }
  PresenceLog().SetSink(nullptr);
  return code;
}
