// The terminal's test probe: when CONFDESK_TEST_PROBE names a socket path, the terminal listens
// there (a Unix socket of mode 0600; peers of another user are refused) for one JSON object per
// line and answers each with one JSON line ({"ok":true,...} or {"ok":false,"error":"..."}).
// Scripts (scripts/demo, probectl) and the end-to-end tests drive a running terminal through it:
//   {"cmd":"state"}                                   what the terminal shows (never the password), with
//                                                     the top-level "windows", the standard message
//                                                     "boxes" (title, text, rect) on screen and the
//                                                     window with the keyboard ("focus": class, id, rect)
//   {"cmd":"command","id":N}                          WM_COMMAND N to the main window
//   {"cmd":"command","id":N,"class":C}                WM_COMMAND N to the window of class C
//   {"cmd":"click","class":C,"id":N,"x":X,"y":Y,"button":"left"|"right","double":B}
//   {"cmd":"type","class":C,"id":N,"text":T}          keys typed into the window
//   {"cmd":"drag","class":C,"id":N,"from":[X,Y],"to":[X,Y]}
//   {"cmd":"member","user":ID,"zone":Z,"button":"left"|"right"}  a click on a member's row
//   {"cmd":"answer","id":N} or {"cmd":"answer","text":T}  a button of the top dialog
//   {"cmd":"grab","class":C,"id":N,"path":P}          the window as a PNG
//   {"cmd":"select","class":C,"id":N,"text":T}        a combo box's entry T chosen
//   {"cmd":"menu","text":T} or {"cmd":"menu","id":N}  the open popup menu's entry T (command N) chosen
//   {"cmd":"text","class":C,"id":N}                   the window's text, screen rect, visible, enabled
//                                                     (and a static's "lines", as it breaks them)
//   {"cmd":"where",...}                               where a thing is on the screen, for a real pointer:
//       "menu":T or "menuId":N                          the open popup's entry ("rect", "enabled")
//       "class":C,"id":N,"button":T or "command":N      a tool bar's button (by its text or command)
//       "user":ID,"zone":Z                              a member's row or zone (as "member" clicks it)
//       "class":C,"id":N,"item":T                       a tree view's item by its text
//       "box":T                                         a button of a standard message box by its text
//     every "rect" is [left, top, width, height] in screen coordinates; "point" is where to click
//   {"cmd":"presented"}                               pictures the video layers presented since the
//                                                     last such request (presented_log.h)
// A window is found by class (its window class or its C++ class) and control id, visible ones
// first, "index" picking among several; "title" narrows by window text. Points are in the
// window's client coordinates (default: its centre). Input goes through the window layer's event
// queue, so a click that opens a modal dialog answers at once. Everything runs on the UI thread,
// which never waits for a client: answers a client does not take yet wait for it, up to a bound
// past which the client is dropped.
#pragma once
#include <QJsonObject>
#include <functional>
#include <memory>
#include <string>

#include "afx_geometry.h"
#include "win32_types.h"

class CLogWriter;
class CPresentedLog;
class CWnd;
class QSocketNotifier;

class CTestProbe {
 public:
  // What the terminal shows, for "state" (the main frame fills it once it exists).
  using StateProvider = std::function<QJsonObject()>;
  // Clicks a member's row or one of its zones; FALSE when the member or zone is not shown.
  using MemberClicker = std::function<BOOL(DWORD userId, const std::string& zone, BOOL rightButton)>;
  // The screen point a click on a member's row or zone goes to; FALSE when it is not shown.
  using MemberLocator = std::function<BOOL(DWORD userId, const std::string& zone, POINT* screen)>;

  CTestProbe();
  ~CTestProbe();
  CTestProbe(const CTestProbe&) = delete;
  CTestProbe& operator=(const CTestProbe&) = delete;

  // Listens on the path named by CONFDESK_TEST_PROBE; null when it is unset or empty, or when the
  // socket cannot be made (logged).
  static std::unique_ptr<CTestProbe> StartFromEnvironment(CLogWriter* log);
  // Listens on `path` (a stale socket there is replaced; any other file is left and refused).
  BOOL Listen(const std::string& path, std::string* error);

  void SetStateProvider(StateProvider provider) { m_state = std::move(provider); }
  void SetMemberClicker(MemberClicker clicker) { m_member = std::move(clicker); }
  void SetMemberLocator(MemberLocator locator) { m_locate = std::move(locator); }
  void SetLog(CLogWriter* log) { m_log = log; }

  // Runs one request line and returns the answer line (without its newline).
  std::string HandleLine(const std::string& line);

  // The probe of this process (null when none listens).
  static CTestProbe* Current();

 private:
  struct Client;
  void Accept();
  void ReadClient(Client* client);
  // Sends what answers the socket takes now; false when the client was dropped (an error, or
  // answers piling up past a bound for a client that does not read).
  bool WriteClient(Client* client);
  void DropClient(Client* client);
  QJsonObject Handle(const QJsonObject& request);
  QJsonObject Where(const QJsonObject& request);

  int m_listenFd = -1;
  std::string m_path;
  std::unique_ptr<QSocketNotifier> m_listenNotifier;
  std::vector<std::unique_ptr<Client>> m_clients;
  StateProvider m_state;
  MemberClicker m_member;
  MemberLocator m_locate;
  CLogWriter* m_log = nullptr;
  std::unique_ptr<CPresentedLog> m_presented;
};

// Window lookup and input for the probe (also used by the state provider).
namespace probe {
// The C++ class of the window's object, without namespaces ("CSkinButton"); "" for none.
std::string ObjectClassName(CWnd* wnd);
// The n-th window (visible ones before hidden ones) whose window class or C++ class is `cls` (any
// when empty), whose control id is `id` (any when < 0) and whose text is `title` (any when empty).
CWnd* FindWindow(const std::string& cls, int id, const std::string& title, int index);
// Posts a click (press and release; twice with a double-click between for `twice`) at the client
// point.
void PostClick(CWnd* wnd, POINT client, BOOL rightButton, BOOL twice);
void PostDrag(CWnd* wnd, POINT from, POINT to);
void PostText(CWnd* wnd, const std::string& utf8);
}  // namespace probe
