#include "main_window.h"

#include "avconfig.h"
#include "dispatch_entry_points.h"
#include "lobby_link.h"
#include "login_resources.h"
#include "login_share_block.h"
#include "frame_probe.h"
#include "real_frame_panes.h"
#include "terminal_app.h"
#include "ui_app.h"

CFrameWnd* CreateMainWindow() {
  RegisterLoginResources();
  MainFrameOptions options;
  options.entries = RealFrameEntryPoints();
  options.dispatchEntries = RealDispatchEntryPoints();
  options.log = &g_Log;
  options.onAbout = [] {
    if (g_pApp) g_pApp->OnAppAbout();
  };
  options.onInvite = [] { ShowOrStartLobby(g_ShareMemory, GetAvConfigPath(), &g_Log); };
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
