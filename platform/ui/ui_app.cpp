// Starting the layer on a QApplication, pumping for tests, the idle pass, rendering a window to an
// image, and the application object (CWinApp, AfxWinMain).
#include "ui_wnd_core.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include "ui_gdi.h"

// ================================================================================================
// Layer start-up, pumping, rendering
// ================================================================================================

void UiInitialize() {
  // A second call does nothing, and neither does a call made before the application object exists,
  // so it can be repeated later.
  if (g_dispatcher || !QCoreApplication::instance()) return;
  g_uiThread = QThread::currentThread();
  g_dispatcher = new CMessageDispatcher;
  g_dispatcher->setParent(QCoreApplication::instance());
  auto* hotKeys = new CHotKeyFilter;
  hotKeys->setParent(QCoreApplication::instance());  // goes with the application
  QCoreApplication::instance()->installEventFilter(hotKeys);
  g_realTimer = new QTimer(g_dispatcher);
  g_realTimer->setSingleShot(true);
  g_realTimer->callOnTimeout([] { UiRunDueTimers(); });
  // The idle pass runs when the event loop (any nesting level) is about to wait for events.
  if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(g_uiThread))
    QObject::connect(events, &QAbstractEventDispatcher::aboutToBlock, g_dispatcher, [] { WindowCore::RunIdle(false); });
  // A clock chosen before start-up is kept; only an unset one becomes the system clock.
  if (!g_clock) g_clock = &CSystemClock::Instance();
  WindowCore::ScheduleRealTimer();
  // Popups that end when the user switches to another program hear it as WM_ACTIVATEAPP.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QObject::connect(gui, &QGuiApplication::applicationStateChanged, g_dispatcher,
                     [](Qt::ApplicationState state) { UiSendActivateApp(state == Qt::ApplicationActive); });
}

void UiSendActivateApp(BOOL active) {
  // The handles are collected first because a handler may create or destroy windows, which would
  // change g_windows during the loop. IsWindow then skips those that have gone meanwhile.
  std::vector<HWND> tops;
  for (auto& [id, rec] : g_windows)
    if (!rec->child) tops.push_back(Handle(id));
  for (HWND h : tops)
    if (IsWindow(h)) ::SendMessage(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

bool UiIsInitialized() { return g_dispatcher != nullptr; }

void UiPump() {
  auto deliver = [] {
    // Handling one event can post others, so the queue is drained repeatedly. The fixed count also
    // ends the loop when a handler keeps posting to itself.
    for (int round = 0; round < 20; ++round) {
      UiRunDueTimers();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      // Deferred deletes are asked for by name, since processEvents leaves them alone when no
      // event loop of an outer level is running.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  };
  deliver();
  WindowCore::RunIdle(true);
  deliver();
}

void WindowCore::RunIdle(bool force) {
  // The g_inIdle test stops a nested event loop, started from an idle handler, from entering the
  // pass again. Unless forced, the pass also needs g_idleDue.
  if (g_inIdle || !g_dispatcher || (!force && !g_idleDue)) return;
  g_inIdle = true;
  // Cleared before the handlers run, so that a request made during the pass is not lost.
  g_idleDue = false;
  BOOL more = FALSE;
  // The count rises for as long as OnIdle returns TRUE: two TRUE answers and then FALSE give 0, 1,
  // 2, and the next pass starts at 0 again.
  if (CWinApp* app = AfxGetApp()) more = app->OnIdle(g_idleCount++);
  else UiSendIdleUpdates();
  if (more) {
    // Asked to be called again: once more when the loop next waits.
    g_idleDue = true;
    // Without the wake-up the loop would go to sleep now, and the further pass would wait for some
    // unrelated event.
    if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(g_uiThread)) events->wakeUp();
  } else {
    g_idleCount = 0;
  }
  g_inIdle = false;
}

void UiSendIdleUpdates() {
  // One snapshot of the tree; windows destroyed during the pass are skipped.
  std::map<HWND, std::vector<HWND>> children;
  std::vector<HWND> tops;
  CWnd* mainWnd = AfxGetMainWnd();
  for (auto& [id, rec] : g_windows) {
    if (rec->child) {
      // Children are recorded whether visible or not; only the top-level windows are filtered, to
      // the main window and frames that are shown.
      children[rec->parent].push_back(Handle(id));
    } else if ((rec->style & WS_VISIBLE) && rec->object &&
               (rec->object == mainWnd || rec->object->IsFrameWnd())) {
      tops.push_back(Handle(id));
    }
  }
  std::vector<HWND> pending;
  for (HWND top : tops) {
    pending.assign(1, top);
    while (!pending.empty()) {
      HWND h = pending.back();
      pending.pop_back();
      // An earlier handler may have destroyed this window. Its children are then never pushed, so
      // the whole branch is skipped.
      if (!Find(h)) continue;
      WindowCore::Send(h, WM_IDLEUPDATECMDUI, TRUE, 0);
      auto it = children.find(h);
      // Pushed in reverse because the stack gives back the last one first: children A, B go in as
      // B, A, and A is visited first with all its descendants before B.
      if (it != children.end()) pending.insert(pending.end(), it->second.rbegin(), it->second.rend());
    }
  }
}

QImage GetBackingStore(CWnd* wnd) {
  if (!wnd || !Find(wnd->m_hWnd)) return QImage();
  WindowCore::FlushPaints(wnd->m_hWnd);
  // Looked up again, as painting runs window code that may have destroyed the window or replaced
  // its record.
  WindowRecord* rec = Find(wnd->m_hWnd);
  return rec && rec->store ? rec->store->copy() : QImage();
}

QImage RenderToImage(CWnd* wnd) {
  if (!wnd || !Find(wnd->m_hWnd)) return QImage();
  WindowCore::FlushPaints(wnd->m_hWnd);
  WindowRecord* rec = Find(wnd->m_hWnd);
  if (!rec || !rec->widget) return QImage();
  // A format with an alpha channel is needed here, because the pixels outside the region are set
  // to transparent below.
  QImage img = rec->widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  if (rec->region && GdiIsValid(rec->region)) {
    const QRegion& keep = rec->region->region;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (!keep.contains(QPoint(x, y))) img.setPixel(x, y, 0);
  }
  return img;
}

// ================================================================================================
// CWinApp
// ================================================================================================

namespace {
CWinApp* g_app = nullptr;
}

// The newest application object becomes the one AfxGetApp returns. It must be constructed before
// AfxWinMain looks for it.
CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) { g_app = this; }
CWinApp::~CWinApp() {
  // An older object that goes away must not unregister a newer one.
  if (g_app == this) g_app = nullptr;
}

int CWinApp::Run() {
  UiInitialize();
  m_exitCode = QApplication::exec();
  return m_exitCode;
}

BOOL CWinApp::OnIdle(LONG) {
  UiSendIdleUpdates();
  return FALSE;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

QTranslator* UiLoadQtTranslations() {
  auto* app = QCoreApplication::instance();
  if (!app) return nullptr;
  auto* texts = new QTranslator(app);
  // The translator is installed only if the file loaded; failing either step deletes it at once
  // instead of leaving it with the application.
  if (!texts->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(texts)) {
    delete texts;
    return nullptr;
  }
  return texts;
}

int AfxWinMain(int argc, char** argv) {
  QApplication app(argc, argv);
  // Closing the last window does not end the event loop, so the program has to quit it explicitly.
  QApplication::setQuitOnLastWindowClosed(false);
  UiInitialize();
  UiLoadQtTranslations();
  CWinApp* theApp = AfxGetApp();
  if (!theApp) return 1;
  int code = 0;
  // When InitInstance returns FALSE the loop is never entered, but ExitInstance still runs, with
  // m_exitCode at 0.
  if (theApp->InitInstance()) code = theApp->Run();
  theApp->m_exitCode = code;
  return theApp->ExitInstance();
}
