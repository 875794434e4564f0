// The application object and the layer's controls: starting the UI layer on a QApplication, the
// clock that drives window timers, pumping for tests, and rendering a window to an image.
#pragma once
#include <QImage>

#include "afx.h"
#include "win32_time.h"

class CWnd;
class QTranslator;

class CWinApp {
 public:
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return m_exitCode; }
  // Runs the Qt event loop until WM_QUIT (PostQuitMessage) or the last window closes.
  virtual int Run();
  // Sees every queued message after the windows' own PreTranslateMessage; TRUE swallows it.
  virtual BOOL PreTranslateMessage(MSG* msg) { return FALSE; }
  // The last stop of a command a frame routes (after its view and itself): TRUE if handled.
  virtual BOOL OnCmdMsg(UINT id, int code) { return FALSE; }
  // Runs when the message queue has emptied after some messages: count is 0 the first time and
  // grows while OnIdle returns TRUE (asking to be called again while nothing else happens). The
  // base updates the command states of the windows (UiSendIdleUpdates) and returns FALSE.
  virtual BOOL OnIdle(LONG count);

  // Numbers the program keeps between runs (the registry's place): a profile file of the program's
  // own in the application folder ("<program>.profile"), never its settings ini.
  UINT GetProfileInt(const char* section, const char* entry, int defaultValue);
  BOOL WriteProfileInt(const char* section, const char* entry, int value);

  CWnd* m_pMainWnd = nullptr;
  const char* m_pszAppName = nullptr;
  int m_exitCode = 0;
};

CWinApp* AfxGetApp();
// The application's profile numbers without an application object (what CWinApp's calls use).
UINT AfxGetProfileInt(const char* section, const char* entry, int defaultValue);
BOOL AfxWriteProfileInt(const char* section, const char* entry, int value);
// Sends WM_ACTIVATEAPP (wParam: active) to every top-level window; the layer does so when Qt's
// application state changes.
void UiSendActivateApp(BOOL active);
CWnd* AfxGetMainWnd();
// Creates the QApplication, starts the layer, loads Qt's own Chinese texts, then runs the
// application object's InitInstance, Run and ExitInstance.
int AfxWinMain(int argc, char** argv);
// Makes Qt's own dialogs (folder and file browsers, colour and font dialogs, their buttons) speak
// the programs' language, Chinese, from Qt's translations (qtbase_zh_CN); false when they are not
// installed (the dialogs stay English). The translator belongs to the application; null when none.
QTranslator* UiLoadQtTranslations();

// Starts the layer on the running QApplication (idempotent): the message dispatcher, the hot-key
// filter and the timer clock.
void UiInitialize();
bool UiIsInitialized();
// The clock of window timers and hover tracking. The system clock (the default) arms a real Qt
// timer; any other clock is manual: timers fire only in UiRunDueTimers (called by UiPump).
void UiSetClock(IClock* clock);
IClock* UiGetClock();
// Fires every due timer and hover, once each however far the clock moved.
void UiRunDueTimers();
// Delivers everything pending (due timers, posted messages, paints, deferred deletes), then runs
// the idle pass once whether or not a message came, then delivers what that caused.
void UiPump();
// Sends WM_IDLEUPDATECMDUI (wParam TRUE) to the main window and every visible top-level frame, and
// to all their descendants, so bars and menus follow their command handlers.
void UiSendIdleUpdates();
// Runs pending paints of the window and its children, then grabs it as Qt shows it (children and
// wrapped Qt widgets included); pixels outside the window region are transparent.
QImage RenderToImage(CWnd* wnd);
// The window's backing store (whole window, non-client area included), after pending paints.
QImage GetBackingStore(CWnd* wnd);
