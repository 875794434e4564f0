// presence_gallery: opens each of lobby's dialogs with sample data (sign-in, settings, invite,
// topic, a text conversation with some history, the message box with and without Cancel), or with
// --shots DIR writes one PNG per dialog and exits (offscreen by default then; under xvfb-run real
// top-level windows are used). Skins come from the program's folder (the build writes them there).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program_usage.h"
#include "dlg_invite_users.h"
#include "dlg_meeting_topic.h"
#include "dlg_presence_login.h"
#include "dlg_presence_msgbox.h"
#include "dlg_presence_settings.h"
#include "dlg_text_message.h"
#include "presence_templates.h"

namespace {

class CGalleryApp : public CWinApp {};

// The program core's windows are not needed here: the dialogs only read its settings.
class CNoWindows : public IPresenceAppWindows {
 public:
  bool RunLoginDialog() override { return false; }
  void RunMainWindow() override {}
  void EndMainWindow() override {}
  void ShowMainWindow() override {}
  void MessageBox(const std::string&) override {}
  bool AskOkCancel(const std::string&) override { return false; }
  void SetMemberStatus(const PresenceStatus&) override {}
  void PostToUi(std::function<void()>) override {}
};

struct Shown {
  std::string name;
  CWnd* wnd;
};

}  // namespace

constexpr const char* kUsage =
    "usage: presence_gallery [--shots DIR]\n"
    "Opens each dialog of lobby with sample data; --shots writes DIR/<dialog>.png and exits.\n";

int main(int argc, char** argv) {
  std::string shots;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shots") == 0 && i + 1 < argc) shots = argv[++i];
    else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return PrintUsage(kUsage);
    } else {
      return UsageError(argv[0], std::string("unknown argument or missing value: ") + argv[i], kUsage);
    }
  }
  if (!shots.empty() && !getenv("DISPLAY") && !getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication qapp(argc, argv);
  UiInitialize();
  CGalleryApp theApp;

  CNoWindows noWindows;
  PresenceAppOptions options;
  options.avConfigPath = "/nonexistent/avconfig.ini";  // never written: nobody signs in here
  CPresenceApp app(noWindows, options);
  app.GetSignIn().server = "192.168.1.20";
  app.GetSignIn().user = "alice";
  app.SetAutoLogin(true);
  CPresenceClient client;  // not connected: nothing is sent from the gallery

  std::vector<Shown> shown;
  CDlgPresenceLogin login(app);
  login.Create(IDD_PRESENCE_LOGIN);
  shown.push_back({"login", &login});
  CDlgPresenceSettings* settings = CDlgPresenceSettings::Open(app);
  if (settings) shown.push_back({"settings", settings});
  CDlgInviteUsers invite({{2, "bob(在线)"}, {4, "ann lee(离线)"}, {7, "李明(会议中)"}}, "本周进度");
  invite.Create(IDD_INVITE_USERS);
  invite.m_list.SetCheck(0, 1);
  invite.m_list.SetCheck(2, 1);
  shown.push_back({"invite", &invite});
  CDlgMeetingTopic topic("项目评审会");
  topic.Create(IDD_MEETING_TOPIC);
  shown.push_back({"topic", &topic});
  CDlgTextMessage* talk = CDlgTextMessage::Open(client, {2, std::string("bob")}, nullptr);
  if (talk) {
    talk->AddMessage("下午三点开会，记得带上报告。");
    talk->AddMessage("好的");
    talk->m_editInput.SetWindowText("收到，我准时到。");
    shown.push_back({"conversation", talk});
  }
  CDlgPresenceMsgBox okOnly("用户名称或用户密码不能为空", false);
  okOnly.Create(IDD_PRESENCE_MSGBOX);
  shown.push_back({"msgbox_ok", &okOnly});
  CDlgPresenceMsgBox okCancel("bob邀请你参加\"周例会\"会议，现在是否进入？", true);
  okCancel.Create(IDD_PRESENCE_MSGBOX);
  shown.push_back({"msgbox_ok_cancel", &okCancel});
  int x = 20, y = 20;
  for (Shown& s : shown) {
    s.wnd->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    s.wnd->ShowWindow(SW_SHOW);
    x += 40;
    y += 30;
  }

  int failures = 0;
  if (shots.empty()) {
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::exec();
  } else {
    UiPump();
    std::error_code ec;
    std::filesystem::create_directories(shots, ec);  // the folder is made when it is missing
    if (ec) {
      std::fprintf(stderr, "presence_gallery: cannot create %s: %s\n", shots.c_str(), ec.message().c_str());
      failures = 1;
    }
    for (const Shown& s : shown) {
      if (failures && ec) break;
      const std::string path = shots + "/presence_" + s.name + ".png";
      QImage img = RenderToImage(s.wnd);
      if (img.isNull() || !img.save(QString::fromStdString(path))) {
        std::fprintf(stderr, "presence_gallery: cannot write %s\n", path.c_str());
        ++failures;
      } else {
        std::printf("%s\n", path.c_str());
      }
    }
  }
  // The self-deleting ones go with their windows.
  for (CWnd* w : {static_cast<CWnd*>(settings), static_cast<CWnd*>(talk)})
    if (w && IsWindow(w->m_hWnd)) w->DestroyWindow();
  for (CWnd* w : {static_cast<CWnd*>(&login), static_cast<CWnd*>(&invite), static_cast<CWnd*>(&topic),
                  static_cast<CWnd*>(&okOnly), static_cast<CWnd*>(&okCancel)})
    if (IsWindow(w->m_hWnd)) w->DestroyWindow();
  return failures ? 1 : 0;
}
