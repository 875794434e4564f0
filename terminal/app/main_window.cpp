#include "main_window.h"

#include "avconfig.h"
#include "dispatch_entry_points.h"
#include "frame_notices.h"
#include "lobby_link.h"
#include "login_resources.h"
#include "login_share_block.h"
#include "frame_probe.h"
#include "real_frame_panes.h"
#include "terminal_app.h"
#include "ui_app.h"

namespace {
// The reason 邀请加入 did nothing names a file to fix: it stays a while.
constexpr int kInviteNoticeSeconds = 15;
}  // namespace

CFrameWnd* CreateMainWindow() {
  RegisterLoginResources();
  MainFrameOptions options;
  options.entries = RealFrameEntryPoints();
  options.dispatchEntries = RealDispatchEntryPoints();
  options.log = &g_Log;
  options.onAbout = [] {
    if (g_pApp) g_pApp->OnAppAbout();
  };
  // When lobby cannot be shown or started, a notice says why and what to fix.
  options.onInvite = [] {
    std::string whyNot;
    if (ShowOrStartLobby(g_ShareMemory, GetAvConfigPath(), &g_Log, &whyNot) || !g_pMainFrame) return;
    if (CFrameNotices* notices = g_pMainFrame->Notices()) notices->ShowNotice(DispatchNotice{whyNot, kInviteNoticeSeconds});
  };
  auto* frame = new CMainFrame(RealFramePanes(), std::move(options));
  g_pMainFrame = frame;
  // The caption names the program and the room the user is in.
  std::string title = LoadStringResource(IDS_APP_TITLE).GetString();
  if (!g_LoginInfo.roomName.empty()) title += " - " + g_LoginInfo.roomName;
  if (!frame->CreateMainFrame(title.c_str())) {
    // A frame whose creation failed was destroyed (and deleted) by the layer.
    g_pMainFrame = nullptr;
    return nullptr;
  }
  ConnectFrameToProbe();
  return frame;
}
