#include "main_window.h"

#include <cstdlib>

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
// How long a silent server may be waited for when CONFDESK_SILENCE_MS sets it (tests shorten it).
constexpr unsigned long kMinSilenceMs = 1000, kMaxSilenceMs = 600000;

// The silence after which the server counts as gone: CONFDESK_SILENCE_MS when it holds a number of
// milliseconds in range, else the frame's own.
void ApplySilenceFromEnvironment(MainFrameOptions& options) {
  const char* value = std::getenv("CONFDESK_SILENCE_MS");
  if (!value) return;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(value, &end, 10);
  if (end == value || *end != '\0' || ms < kMinSilenceMs || ms > kMaxSilenceMs) {
    g_Log.Log(1, "CONFDESK_SILENCE_MS \"%s\" is not %lu..%lu milliseconds; the server may be silent %u ms", value,
              kMinSilenceMs, kMaxSilenceMs, options.silenceMs);
    return;
  }
  options.silenceMs = static_cast<DWORD>(ms);
  g_Log.Log(1, "The server counts as gone after %u ms of silence (CONFDESK_SILENCE_MS)", options.silenceMs);
}
}  // namespace

CFrameWnd* CreateMainWindow() {
  RegisterLoginResources();
  MainFrameOptions options;
  options.entries = RealFrameEntryPoints();
  options.dispatchEntries = RealDispatchEntryPoints();
  options.log = &g_Log;
  ApplySilenceFromEnvironment(options);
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
