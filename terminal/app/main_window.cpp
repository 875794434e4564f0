#include "main_window.h"

#include "login_resources.h"
#include "ui_app.h"

CFrameWnd* g_pMainFrame = nullptr;

namespace {

// The plain frame that stands in for the main frame.
class CPlainMainFrame : public CFrameWnd {
 protected:
  // The frame layer ends the message loop when the application's main window goes.
  void PostNcDestroy() override {
    if (g_pMainFrame == this) g_pMainFrame = nullptr;
    CFrameWnd::PostNcDestroy();
  }
};

}  // namespace

CFrameWnd* CreateMainWindow() {
  RegisterLoginResources();
  auto* frame = new CPlainMainFrame;
  g_pMainFrame = frame;
  if (!frame->Create(nullptr, LoadStringResource(IDS_APP_TITLE), WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
    g_pMainFrame = nullptr;
    delete frame;
    return nullptr;
  }
  return frame;
}
