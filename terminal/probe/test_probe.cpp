/*
 * Lets a test inspect and drive the running terminal over a Unix socket, one JSON object per line
 * each way. Accept makes a client, ReadClient cuts its bytes into lines, HandleLine parses and
 * answers each, and WriteClient sends the answers as far as the socket takes them. Socket
 * notifiers call these from Qt's event loop, so a request is handled between the user interface's
 * own events. Mouse and key input is posted to that same loop, so the answer to a click comes
 * before its effect.
 */
#include "test_probe.h"

#include <cxxabi.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QAbstractButton>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "log_writer.h"
#include "presented_log.h"
#include "ui.h"

namespace {

// Set by a Listen that succeeded and cleared when that same probe is destroyed.
CTestProbe* g_probe = nullptr;

// A request line longer than this is refused and the client dropped.
constexpr size_t kMaxLine = 64 * 1024;
// Answers waiting for a client that does not read: beyond this the client is dropped.
constexpr size_t kMaxPendingAnswers = 4 * 1024 * 1024;

// Carries its own "ok", which matters because HandleLine marks an answer without one as a success.
QJsonObject Error(const QString& text) { return QJsonObject{{"ok", false}, {"error", text}}; }

// The standard message boxes on screen (they are Qt's own dialogs, not windows of the layer).
QJsonArray StandardBoxes() {
  QJsonArray boxes;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || !box->isVisible()) continue;
    const QRect g = box->frameGeometry();
    boxes.append(QJsonObject{{"title", box->windowTitle()},
                             {"text", box->text()},
                             {"rect", QJsonArray{g.x(), g.y(), g.width(), g.height()}}});
  }
  return boxes;
}

// Anything but an array of exactly two gives the fallback, so a drag without "to" ends in the
// middle of the client area.
POINT PointOf(const QJsonValue& v, POINT fallback) {
  const QJsonArray a = v.toArray();
  if (a.size() != 2) return fallback;
  return POINT{a[0].toInt(), a[1].toInt()};
}

// Position and size, not edges: the rectangle from (10, 20) to (110, 50) becomes [10, 20, 100,
// 30].
QJsonArray RectJson(const CRect& r) { return QJsonArray{int(r.left), int(r.top), int(r.Width()), int(r.Height())}; }

// A popup entry as the user reads it: its text without the access key's '&' and the shortcut after
// the tab; an owner-drawn entry (no text of its own) by its command.
QString EntryText(const QAction* action) {
  QString shown = action->text();
  // Everything from the tab on is cut, then each '&' is removed: "&Open", a tab and "Ctrl+O" read
  // as "Open".
  shown = shown.left(shown.indexOf('\t') < 0 ? shown.size() : shown.indexOf('\t')).remove('&');
  return shown.isEmpty() ? QString::number(action->data().toUInt()) : shown;
}

// A screen rectangle and the point in its middle.
QJsonObject PlaceJson(const CRect& r) {
  const CPoint c = r.CenterPoint();
  return QJsonObject{{"rect", RectJson(r)}, {"point", QJsonArray{int(c.x), int(c.y)}}};
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Window lookup and input

namespace probe {

// Takes the object's dynamic type from RTTI, demangles it and keeps what follows the last "::", so
// a CFoo in an unnamed namespace is plain "CFoo". A name that cannot be demangled stays as typeid
// gives it.
std::string ObjectClassName(CWnd* wnd) {
  if (!wnd) return {};
  const char* mangled = typeid(*wnd).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  // __cxa_demangle allocates with malloc, hence free; it accepts the null of a failed call.
  std::free(demangled);
  const size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

namespace {

// What a lookup wants and what it has found so far, passed to the enumeration callbacks through
// their LPARAM. An empty cls or title and a negative id match every window.
struct Search {
  std::string cls;
  int id;
  std::string title;
  std::vector<CWnd*> visible, hidden;
};

// Returns TRUE on a match as well, so the enumeration goes on and FindWindow can count through the
// matches.
BOOL Collect(HWND h, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  CWnd* wnd = CWnd::FromHandle(h);
  if (!wnd) return TRUE;
  char cls[128];
  GetClassName(h, cls, sizeof cls);
  // `cls` may name the registered window class or the C++ class of the object, so windows sharing
  // one registered class can still be told apart.
  const bool classMatches = s->cls.empty() || s->cls == cls || s->cls == ObjectClassName(wnd);
  const bool idMatches = s->id < 0 || wnd->GetDlgCtrlID() == s->id;
  const bool titleMatches = s->title.empty() || s->title == std::string(wnd->GetWindowText());
  if (classMatches && idMatches && titleMatches) (IsWindowVisible(h) ? s->visible : s->hidden).push_back(wnd);
  return TRUE;
}

// EnumWindows yields top-level windows only; the second enumeration adds the windows inside each
// of them.
BOOL CollectTree(HWND h, LPARAM param) {
  Collect(h, param);
  EnumChildWindows(h, &Collect, param);
  return TRUE;
}

// Client point → the point in the window's widget (which covers the whole window).
QPointF WidgetPoint(CWnd* wnd, POINT client) {
  // The way leads through screen coordinates because the client area may start inside a frame:
  // when it lies 4 right and 30 down of the window's corner, client (10, 10) becomes (14, 40).
  CPoint p(client);
  wnd->ClientToScreen(&p);
  CRect window;
  wnd->GetWindowRect(&window);
  return QPointF(p.x - window.left, p.y - window.top);
}

// Queues one event, which Qt then owns and deletes. Posting matters: the handler may open a modal
// dialog, and the answer to the request must not wait until that closes. `held` gives the buttons
// down after the event, so a press includes its button and a release does not.
void PostMouse(CWnd* wnd, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
  QWidget* w = wnd->GetWidget();
  if (!w) return;
  QCoreApplication::postEvent(w, new QMouseEvent(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier));
}

}  // namespace

// Visible matches come before hidden ones, each group in enumeration order, and `index` counts
// through both: with two visible matches and one hidden, index 2 is the hidden one. A negative
// index or one past the end gives null.
CWnd* FindWindow(const std::string& cls, int id, const std::string& title, int index) {
  Search s{cls, id, title, {}, {}};
  EnumWindows(&CollectTree, reinterpret_cast<LPARAM>(&s));
  s.visible.insert(s.visible.end(), s.hidden.begin(), s.hidden.end());
  return index >= 0 && size_t(index) < s.visible.size() ? s.visible[size_t(index)] : nullptr;
}

void PostClick(CWnd* wnd, POINT client, BOOL rightButton, BOOL twice) {
  const QPointF at = WidgetPoint(wnd, client);
  const Qt::MouseButton b = rightButton ? Qt::RightButton : Qt::LeftButton;
  // The pointer first moves there, as a hand moves it: a window that holds the capture (a skin
  // button keeps it while hovered) sees the pointer leave and lets it go.
  PostMouse(wnd, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
  PostMouse(wnd, QEvent::MouseButtonPress, at, b, b);
  PostMouse(wnd, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
  if (twice) {
    // Qt's order for a double click: the second press arrives as a double-click event, followed by
    // its own release.
    PostMouse(wnd, QEvent::MouseButtonDblClick, at, b, b);
    PostMouse(wnd, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
  }
}

void PostDrag(CWnd* wnd, POINT from, POINT to) {
  const QPointF a = WidgetPoint(wnd, from), b = WidgetPoint(wnd, to);
  PostMouse(wnd, QEvent::MouseMove, a, Qt::NoButton, Qt::NoButton);
  PostMouse(wnd, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
  constexpr int kSteps = 8;
  // Moves with the button held cover the way in equal parts: from (0, 0) to (80, 40) they fall on
  // (10, 5), (20, 10) and so on up to the end point. A handler that starts dragging only after
  // some distance thus sees the pointer travel.
  for (int i = 1; i <= kSteps; ++i)
    PostMouse(wnd, QEvent::MouseMove, a + (b - a) * i / kSteps, Qt::NoButton, Qt::LeftButton);
  PostMouse(wnd, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
}

void PostText(CWnd* wnd, const std::string& utf8) {
  QWidget* w = wnd->GetWidget();
  if (!w) return;
  ::SetFocus(wnd->GetSafeHwnd());
  // An edit control's keys go to the editor its window forwards its focus to.
  while (w->focusProxy()) w = w->focusProxy();
  for (QChar c : QString::fromUtf8(utf8.c_str())) {
    int key = Qt::Key_unknown;
    if (c == '\n') {
      key = Qt::Key_Return;
    } else if (c.isLetterOrNumber() && c.unicode() < 128) {
      // Qt's key codes for A to Z and 0 to 9 equal the upper-case ASCII codes, so 'a' goes as
      // Key_A with the text "a". Other characters go as Key_unknown and are carried by their text
      // alone.
      key = c.toUpper().unicode();
    }
    // A Return key's text in Qt is a carriage return, not a newline.
    const QString text = c == '\n' ? QString("\r") : QString(c);
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
  }
}

}  // namespace probe

// ------------------------------------------------------------------------------------------------
// The socket

struct CTestProbe::Client {
  // Client has no destructor that closes it: DropClient or the probe's destructor must.
  int fd = -1;
  std::string buffer;   // received, not yet a whole line
  std::string pending;  // answers not yet taken by the client
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QSocketNotifier> writeNotifier;  // on while answers wait
};

CTestProbe::CTestProbe() = default;

CTestProbe::~CTestProbe() {
  for (auto& c : m_clients) close(c->fd);
  m_clients.clear();
  m_listenNotifier.reset();
  // Set only once listening succeeded, so a probe that failed to start does not remove the file at
  // its path.
  if (m_listenFd >= 0) {
    close(m_listenFd);
    unlink(m_path.c_str());
  }
  if (g_probe == this) g_probe = nullptr;
}

// Null before a probe listens and after it is destroyed; the caller does not own it.
CTestProbe* CTestProbe::Current() { return g_probe; }

// Returns null both when the variable is unset or empty and when listening fails; only the failure
// is logged.
std::unique_ptr<CTestProbe> CTestProbe::StartFromEnvironment(CLogWriter* log) {
  const char* path = std::getenv("CONFDESK_TEST_PROBE");
  if (!path || !*path) return nullptr;
  auto probe = std::make_unique<CTestProbe>();
  probe->SetLog(log);
  std::string error;
  if (!probe->Listen(path, &error)) {
    if (log) log->Log(1, "test probe not started on %s: %s", path, error.c_str());
    return nullptr;
  }
  if (log) log->Log(1, "test probe listening on %s", path);
  return probe;
}

// The members and g_probe are set together at the end, so a failed call leaves the probe as it
// was.
BOOL CTestProbe::Listen(const std::string& path, std::string* error) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) {
    if (error) *error = "path too long";
    return FALSE;
  }
  struct stat st;
  // A socket file outlives the process that bound it, and bind fails on an existing path, so a
  // leftover one is removed first. lstat does not follow links, so a symbolic link counts as
  // something else and stays, as does a socket of another user.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
      if (error) *error = "something else is there";
      return FALSE;
    }
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return FALSE;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Mode 0600 from the start: no other user may connect between bind and chmod.
  const mode_t old = umask(0177);
  const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Restored directly after bind, since the umask belongs to the whole process and would affect
  // files made elsewhere.
  umask(old);
  if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0) {
    if (error) *error = std::strerror(errno);
    close(fd);
    return FALSE;
  }
  m_listenFd = fd;
  m_path = path;
  m_listenNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(m_listenNotifier.get(), &QSocketNotifier::activated, [this] { Accept(); });
  g_probe = this;
  return TRUE;
}

void CTestProbe::Accept() {
  for (;;) {
    // Non-blocking: the UI thread never waits for a client.
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // Normally EAGAIN, once all waiting connections are taken; the notifier calls again when the
    // next one comes.
    if (fd < 0) return;
    ucred peer{};
    socklen_t len = sizeof peer;
    // The kernel reports the user on the other end; only processes of the terminal's own user are
    // served.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
      if (m_log) m_log->Log(1, "test probe: refused a peer of uid %u", unsigned(peer.uid));
      close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The handlers below keep this raw pointer. It holds because m_clients owns the client by
    // pointer, and because DropClient disables both notifiers before it deletes the client.
    Client* c = client.get();
    QObject::connect(c->notifier.get(), &QSocketNotifier::activated, [this, c] { ReadClient(c); });
    c->writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // A socket can nearly always be written to, so an enabled notifier with nothing to send would
    // fire again and again.
    c->writeNotifier->setEnabled(false);
    QObject::connect(c->writeNotifier.get(), &QSocketNotifier::activated, [this, c] { WriteClient(c); });
    m_clients.push_back(std::move(client));
  }
}

// Deletes the client: no caller may use the pointer afterwards. The notifiers are disabled before
// the close, so that Qt stops watching the descriptor while its number still means this socket.
void CTestProbe::DropClient(Client* client) {
  client->notifier->setEnabled(false);
  client->writeNotifier->setEnabled(false);
  close(client->fd);
  // Freed later: this runs inside one of the client's own notifiers.
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    if (it->get() != client) continue;
    Client* raw = it->release();
    m_clients.erase(it);
    // Only the notifiers have to wait for the event loop, as one of them may be emitting the
    // signal that led here.
    raw->notifier.release()->deleteLater();
    raw->writeNotifier.release()->deleteLater();
    delete raw;
    return;
  }
}

// False means the client was dropped and its pointer is dead, so ReadClient must leave at once.
// True does not mean all was sent: the rest stays in `pending` until the socket can take more.
bool CTestProbe::WriteClient(Client* client) {
  while (!client->pending.empty()) {
    const ssize_t w = send(client->fd, client->pending.data(), client->pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == EINTR) continue;
    // The socket's buffer is full; the write notifier is enabled below and calls again when there
    // is room.
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (w <= 0) {
      DropClient(client);
      return false;
    }
    client->pending.erase(0, size_t(w));
  }
  // Measured after sending, so only what the socket did not take counts against the limit.
  if (client->pending.size() > kMaxPendingAnswers) {
    if (m_log) m_log->Log(1, "test probe: a client took none of %zu bytes of answers, client dropped", client->pending.size());
    DropClient(client);
    return false;
  }
  client->writeNotifier->setEnabled(!client->pending.empty());
  return true;
}

// Reads at most one chunk per call. While more bytes wait the notifier fires again, which gives
// other events a turn in between.
void CTestProbe::ReadClient(Client* client) {
  char chunk[4096];
  const ssize_t n = recv(client->fd, chunk, sizeof chunk, MSG_DONTWAIT);
  // recv returns 0 when the other end has closed the connection.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    DropClient(client);
    return;
  }
  if (n < 0) return;
  client->buffer.append(chunk, size_t(n));
  // A read may bring several requests or part of one: of two whole lines and a beginning, the two
  // are answered and the beginning waits in `buffer` for its rest.
  for (size_t end; (end = client->buffer.find('\n')) != std::string::npos;) {
    const std::string line = client->buffer.substr(0, end);
    client->buffer.erase(0, end + 1);
    client->pending += HandleLine(line) + "\n";
    // What the socket does not take now goes when it can; a client that never reads is dropped.
    if (!WriteClient(client)) return;
  }
  // Whole lines are already taken out, so this measures only the unfinished one.
  if (client->buffer.size() > kMaxLine) {
    if (m_log) m_log->Log(1, "test probe: a request line over %zu bytes, client dropped", kMaxLine);
    DropClient(client);
  }
}

std::string CTestProbe::HandleLine(const std::string& line) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &parseError);
  QJsonObject answer;
  if (!doc.isObject()) {
    // A line that cannot be parsed gets an answer too, because the asker waits for one.
    answer = Error("not a JSON object: " + parseError.errorString());
  } else {
    answer = Handle(doc.object());
    // An empty object from Handle therefore means success: {} goes out as {"ok":true}.
    if (!answer.contains("ok")) answer.insert("ok", true);
  }
  // Compact output holds no line breaks, which the protocol needs, as a newline ends the answer.
  return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}

// ------------------------------------------------------------------------------------------------
// Requests

QJsonObject CTestProbe::Handle(const QJsonObject& r) {
  // Commands that find their own target come first and return; the others share the window lookup
  // further down.
  const QString cmd = r.value("cmd").toString();
  if (cmd == "state") {
    // The state callback's object is the base; the keys inserted below replace its entries of the
    // same name.
    QJsonObject state = m_state ? m_state() : QJsonObject();
    QJsonArray windows;
    EnumWindows(
        [](HWND h, LPARAM param) -> BOOL {
          // A callback of this kind cannot capture, so the array comes in through the LPARAM.
          CWnd* w = CWnd::FromHandle(h);
          if (!w || !IsWindowVisible(h)) return TRUE;
          CRect rect;
          w->GetWindowRect(&rect);
          reinterpret_cast<QJsonArray*>(param)->append(QJsonObject{
              {"class", QString::fromStdString(probe::ObjectClassName(w))},
              {"title", QString::fromUtf8(std::string(w->GetWindowText()).c_str())},
              {"rect", RectJson(rect)}});
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    state.insert("windows", windows);
    // The window that has the keyboard.
    if (CWnd* focus = CWnd::FromHandle(::GetFocus())) {
      CRect rect;
      focus->GetWindowRect(&rect);
      state.insert("focus", QJsonObject{{"class", QString::fromStdString(probe::ObjectClassName(focus))},
                                        {"id", focus->GetDlgCtrlID()},
                                        {"rect", RectJson(rect)}});
    }
    state.insert("boxes", StandardBoxes());
    // The toolkit's own modal dialog running now (a folder browser, a file dialog, a box).
    if (QWidget* modal = QApplication::activeModalWidget())
      state.insert("modal", QJsonObject{{"class", QString::fromUtf8(modal->metaObject()->className())},
                                        {"title", modal->windowTitle()}});
    return QJsonObject{{"ok", true}, {"state", state}};
  }
  if (cmd == "presented") {
    // Made on the first request, so a run that does not ask records nothing; the first answer
    // mainly starts the recording.
    if (!m_presented) m_presented = std::make_unique<CPresentedLog>();
    return QJsonObject{{"ok", true}, {"pictures", m_presented->Take()}};
  }
  if (cmd == "command") {
    // To the main window, or to the window named by class (a tool bar's button posts its command
    // to the frame that owns the bar).
    CWnd* target = r.contains("class") ? probe::FindWindow(r.value("class").toString().toStdString(), -1, "",
                                                           r.value("index").toInt(0))
                                       : AfxGetMainWnd();
    if (!target || !r.value("id").isDouble()) return Error("no such window or no id");
    // Posted, so that a handler which opens a modal dialog runs after the answer has been handed
    // over.
    target->PostMessage(WM_COMMAND, WPARAM(r.value("id").toInt()), 0);
    return {};
  }
  if (cmd == "member") {
    if (!m_member) return Error("no member list");
    if (!m_member(DWORD(r.value("user").toInteger()), r.value("zone").toString("row").toStdString(),
                  r.value("button").toString() == "right"))
      return Error("member not shown");
    return {};
  }
  if (cmd == "answer") {
    // The topmost visible dialog.
    struct Top {
      CDialog* dialog = nullptr;
    } top;
    EnumWindows(
        [](HWND h, LPARAM param) -> BOOL {
          auto* d = dynamic_cast<CDialog*>(CWnd::FromHandle(h));
          if (!d || !IsWindowVisible(h)) return TRUE;
          reinterpret_cast<Top*>(param)->dialog = d;
          // FALSE ends the enumeration at the first visible dialog, since EnumWindows goes from
          // the top window down.
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&top));
    if (!top.dialog) return Error("no dialog shown");
    CWnd* button = nullptr;
    // A numeric "id" takes precedence; otherwise the text must equal that of a direct child, an
    // access key's '&' included.
    if (r.value("id").isDouble()) {
      button = top.dialog->GetDlgItem(r.value("id").toInt());
    } else {
      const std::string text = r.value("text").toString().toStdString();
      for (CWnd* c = top.dialog->GetWindow(GW_CHILD); c && !button; c = c->GetWindow(GW_HWNDNEXT))
        if (std::string(c->GetWindowText()) == text) button = c;
    }
    if (!button) return Error("no such button in the top dialog");
    CRect rc;
    button->GetClientRect(&rc);
    // A posted click instead of a command message, so the button's own mouse handling runs as
    // well.
    probe::PostClick(button, rc.CenterPoint(), FALSE, FALSE);
    return QJsonObject{{"dialog", QString::fromUtf8(std::string(top.dialog->GetWindowText()).c_str())}};
  }
  if (cmd == "menu") {
    // The open popup menu's entry (by its text, or by its command for an owner-drawn one), chosen
    // as the keyboard chooses it: made current, then Enter.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return Error("no menu open");
    const QString want = r.value("text").toString();
    QStringList entries;
    for (QAction* action : menu->actions()) {
      entries.append(EntryText(action));
      const bool byId = r.value("id").isDouble();
      // By command when "id" is a number, else by the text as EntryText shows it. The entries
      // passed on the way are kept for the error message.
      if (byId ? action->data().toUInt() != UINT(r.value("id").toInt()) : entries.last() != want) continue;
      // Enter on a greyed entry would do nothing, so the asker gets an error instead of a success
      // without effect.
      if (!action->isEnabled()) return Error("entry greyed: " + entries.last());
      menu->setActiveAction(action);
      QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
      QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
      return {};
    }
    return Error("no such entry (the menu holds: " + entries.join(", ") + ")");
  }
  // Unknown commands are turned away before the lookup; this also leaves "grab" as the only one to
  // reach the last else below, which has no test of its own.
  if (cmd == "where") return Where(r);
  if (cmd != "click" && cmd != "type" && cmd != "drag" && cmd != "grab" && cmd != "select" &&
      cmd != "text")
    return Error("unknown command");

  // Fields left out match anything, and index 0 takes the first match, a visible one if there is
  // any.
  CWnd* wnd = probe::FindWindow(r.value("class").toString().toStdString(), r.value("id").toInt(-1),
                                r.value("title").toString().toStdString(), r.value("index").toInt(0));
  if (!wnd) return Error("no such window");
  CRect client;
  wnd->GetClientRect(&client);
  if (cmd == "click") {
    // "x" alone decides whether a point was given; a missing "y" then counts as 0.
    const POINT at = r.contains("x") ? POINT{r.value("x").toInt(), r.value("y").toInt()} : POINT(client.CenterPoint());
    probe::PostClick(wnd, at, r.value("button").toString() == "right", r.value("double").toBool());
  } else if (cmd == "type") {
    probe::PostText(wnd, r.value("text").toString().toStdString());
  } else if (cmd == "text") {
    CRect window;
    wnd->GetWindowRect(&window);
    QJsonObject answer{{"rect", RectJson(window)}, {"text", QString::fromUtf8(std::string(wnd->GetWindowText()).c_str())},
                       {"visible", wnd->IsWindowVisible() != 0}, {"enabled", wnd->IsWindowEnabled() != 0}};
    // A static's text as it shows, line by line (where its paint breaks the lines).
    char windowClass[64] = {};
    GetClassName(wnd->GetSafeHwnd(), windowClass, sizeof windowClass);
    if (std::string(windowClass) == "Static") {
      QJsonArray lines;
      for (const std::string& line : GetStaticTextLines(wnd)) lines.append(QString::fromStdString(line));
      answer["lines"] = lines;
    }
    return answer;
  } else if (cmd == "select") {
    // A combo box's entry chosen as the user chooses it: the selection, then CBN_SELCHANGE.
    auto* combo = dynamic_cast<CComboBox*>(wnd);
    if (!combo) return Error("not a combo box");
    const int index = combo->FindStringExact(-1, r.value("text").toString().toUtf8().constData());
    if (index < 0) return Error("no such entry");
    // As in Win32, setting the selection from code sends no CBN_SELCHANGE, so the parent would not
    // learn of it without the message below. That one is sent, not posted: the parent has handled
    // the choice before the answer goes out.
    combo->SetCurSel(index);
    if (CWnd* parent = combo->GetParent())
      parent->SendMessage(WM_COMMAND, MAKEWPARAM(combo->GetDlgCtrlID(), CBN_SELCHANGE), LPARAM(combo->GetSafeHwnd()));
    return QJsonObject{{"index", index}};
  } else if (cmd == "drag") {
    probe::PostDrag(wnd, PointOf(r.value("from"), client.CenterPoint()), PointOf(r.value("to"), client.CenterPoint()));
  } else {
    const QString path = r.value("path").toString();
    if (path.isEmpty()) return Error("no path");
    const QImage image = RenderToImage(wnd);
    // QImage::save makes no directories. The result is not tested here, as a missing directory
    // makes the save fail.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (image.isNull() || !image.save(path, "PNG")) return Error("cannot write " + path);
    return QJsonObject{{"width", image.width()}, {"height", image.height()}};
  }
  // Reached by click, type and drag: success means that the input was handed to the window, not
  // that it has taken effect.
  return {};
}

// Gives the place of something on screen, in screen coordinates, without touching it. The first
// key present decides, in the order box, menu or menuId, user; without these a window is looked
// up, and in it an item, a tool bar button or nothing further.
QJsonObject CTestProbe::Where(const QJsonObject& r) {
  if (r.contains("box")) {
    // A button of a standard message box on screen, by its text.
    QStringList buttons;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      for (QAbstractButton* b : box->buttons()) {
        buttons.append(b->text());
        // Compared with the text as Qt keeps it, so an access key's '&' has to be given.
        if (b->text() != r.value("box").toString()) continue;
        const QPoint at = b->mapToGlobal(QPoint(0, 0));
        return PlaceJson(CRect(CPoint(at.x(), at.y()), CSize(b->width(), b->height())));
      }
    }
    return Error("no such button of a message box (shown: " + buttons.join(", ") + ")");
  }
  if (r.contains("menu") || r.contains("menuId")) {
    // The entry of the popup open on top (a sub-menu once it is open).
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return Error("no menu open");
    QStringList entries;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      entries.append(EntryText(action));
      const bool byId = r.contains("menuId");
      // An entry that opens a sub-menu can be found by its text only; a search by "menuId" passes
      // over it.
      if (byId ? action->menu() || action->data().toUInt() != UINT(r.value("menuId").toInt())
               : entries.last() != r.value("menu").toString())
        continue;
      const QRect g = menu->actionGeometry(action);
      const QPoint at = menu->mapToGlobal(g.topLeft());
      QJsonObject place = PlaceJson(CRect(CPoint(at.x(), at.y()), CSize(g.width(), g.height())));
      // A greyed entry has a place as well, unlike in the "menu" command, which refuses it; this
      // flag tells the two apart.
      place.insert("enabled", action->isEnabled());
      return place;
    }
    return Error("no such entry (the menu holds: " + entries.join(", ") + ")");
  }
  if (r.contains("user")) {
    POINT at{};
    if (!m_locate || !m_locate(DWORD(r.value("user").toInteger()), r.value("zone").toString("row").toStdString(), &at))
      return Error("member not shown");
    // m_locate gives a single point, so the rectangle around it is one pixel in size.
    return PlaceJson(CRect(at, CSize(1, 1)));
  }
  CWnd* wnd = probe::FindWindow(r.value("class").toString().toStdString(), r.value("id").toInt(-1),
                                r.value("title").toString().toStdString(), r.value("index").toInt(0));
  if (!wnd) return Error("no such window");
  if (r.contains("item")) {
    // A tree view's item by its text (the first in the tree's order).
    auto* tree = dynamic_cast<CTreeCtrl*>(wnd);
    if (!tree) return Error("not a tree view");
    const std::string want = r.value("item").toString().toStdString();
    std::vector<HTREEITEM> pending;
    for (HTREEITEM i = tree->GetRootItem(); i; i = tree->GetNextSiblingItem(i)) pending.push_back(i);
    // The list grows while it is walked: children go to its end, so the search runs level by
    // level. With the roots A and X and another X below A, the root X is found.
    for (size_t at = 0; at < pending.size(); ++at) {
      HTREEITEM item = pending[at];
      if (std::string(tree->GetItemText(item)) == want) {
        CRect rect;
        // TRUE asks for the rectangle of the text alone, so the middle falls on the label. The
        // search also enters collapsed branches, whose items have no rectangle to give.
        if (!tree->GetItemRect(item, &rect, TRUE)) return Error("item not shown");
        tree->ClientToScreen(&rect);
        return PlaceJson(rect);
      }
      for (HTREEITEM c = tree->GetChildItem(item); c; c = tree->GetNextSiblingItem(c)) pending.push_back(c);
    }
    return Error("no such item");
  }
  // With no button asked for, the answer is the whole window, frame included.
  if (!r.contains("button") && !r.contains("command")) {
    CRect window;
    wnd->GetWindowRect(&window);
    return PlaceJson(window);
  }
  // A tool bar's button, by its text or its command.
  auto* bar = dynamic_cast<CToolBar*>(wnd);
  // Count, state and rectangle come by message, so the window need not be a CToolBar; only the
  // button texts need `bar`, and without it a button is known by its command.
  const int count = int(wnd->SendMessage(TB_BUTTONCOUNT));
  QStringList buttons;
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (!wnd->SendMessage(TB_GETBUTTON, WPARAM(i), LPARAM(&button)) || (button.fsStyle & TBSTYLE_SEP)) continue;
    const QString text = bar ? QString::fromUtf8(std::string(bar->GetButtonText(i)).c_str()) : QString();
    buttons.append(text.isEmpty() ? QString::number(button.idCommand) : text);
    // When both keys are given, "command" decides and "button" is ignored.
    if (r.contains("command") ? button.idCommand != r.value("command").toInt() : text != r.value("button").toString())
      continue;
    CRect item;
    if (!wnd->SendMessage(TB_GETITEMRECT, WPARAM(i), LPARAM(&item))) return Error("button not shown");
    // The bar reports the rectangle in its own client coordinates.
    wnd->ClientToScreen(&item);
    QJsonObject place = PlaceJson(item);
    // Disabled and hidden buttons are not refused; the two flags leave the judgement to the asker.
    place.insert("enabled", (button.fsState & TBSTATE_ENABLED) != 0);
    place.insert("hidden", (button.fsState & TBSTATE_HIDDEN) != 0);
    return place;
  }
  return Error("no such button (the bar holds: " + buttons.join(", ") + ")");
}
