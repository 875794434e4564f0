// Owned windows on a real X server (a private Xvfb, Qt's xcb platform), on the bare server and,
// with --window-manager, under openbox (the CTest entries run both): an owned window names its
// owner in WM_TRANSIENT_FOR and lies above it, also above an always-on-top owner; it hides with
// the owner's minimise and comes back with the restore; activating the owner from outside (a
// task bar, _NET_ACTIVE_WINDOW) gives the keyboard to the box it waits for, and a window
// manager's close of that owner brings the box forward instead of closing anything. The X
// server's side is read with xcb (testwm::CTopLevelWindows).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "program_on_path.h"
#include "top_level_windows.h"
#include "ui.h"
#include "window_manager.h"
#include "xvfb_server.h"

extern char** environ;

namespace {

// WM_SHOWWINDOW's status for a window hidden or shown with its owner (SW_PARENTCLOSING,
// SW_PARENTOPENING).
constexpr LPARAM kParentClosing = 1, kParentOpening = 3;

bool g_withWindowManager = false;
std::unique_ptr<deskcasttest::CXvfbServer> g_xvfb;
std::unique_ptr<testwm::CWindowManager> g_wm;
std::string g_skip;

// A window that records the messages it is sent.
class CRecordingWnd : public CWnd {
 public:
  struct Entry {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Entry> log;

  BOOL CreateTop(const char* name, const CRect& r, CWnd* owner, DWORD style = WS_POPUP, DWORD exStyle = 0) {
    return CreateEx(exStyle, nullptr, name, style, r, owner, 0);
  }
  int Count(UINT message, WPARAM w) const {
    int n = 0;
    for (const Entry& e : log) n += e.message == message && e.wParam == w;
    return n;
  }
  bool Heard(UINT message, WPARAM w, LPARAM l) const {
    for (const Entry& e : log)
      if (e.message == message && e.wParam == w && e.lParam == l) return true;
    return false;
  }
  // 0 once the window is gone.
  uint32_t XWindow() const { return GetWidget() ? static_cast<uint32_t>(GetWidget()->winId()) : 0; }

 protected:
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    log.push_back(Entry{m, w, l});
    return CWnd::WindowProc(m, w, l);
  }
};

// Handles the window system's events until `done` holds, for at most 5 s.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    UiPump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Where the tests' windows lie: an owner, its box over it, and an unowned window beside them.
const CRect kOwnerRect(100, 100, 500, 400), kBoxRect(200, 200, 400, 300), kElsewhere(600, 100, 800, 300);

bool HasKeyboard(const CWnd& w) {
  return w.GetWidget() && QGuiApplication::focusWindow() == w.GetWidget()->windowHandle();
}

class OwnedWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_skip.empty()) GTEST_SKIP() << g_skip;
    m_x = std::make_unique<testwm::CTopLevelWindows>(g_xvfb->Display());
    ASSERT_TRUE(m_x->Connected());
  }

  // Shows a window and waits until the X server shows it.
  ::testing::AssertionResult Show(CRecordingWnd& w, int command = SW_SHOW) {
    w.ShowWindow(command);
    if (PumpUntil([&] { return m_x->Viewable(w.XWindow()); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the X server does not show " << w.XWindow();
  }

  // A click of the X server's pointer (xdotool) at a point of the screen, as a person's.
  ::testing::AssertionResult Click(CPoint at) {
    // Two moves: the second, a pixel on, is a motion even where the pointer already stood (a
    // synchronous move to where it is waits for a motion that never comes).
    std::vector<std::string> args;
    for (const char* a : {"xdotool", "mousemove", "--sync"}) args.emplace_back(a);
    args.push_back(std::to_string(at.x - 1));
    args.push_back(std::to_string(at.y));
    for (const char* a : {"mousemove", "--sync"}) args.emplace_back(a);
    args.push_back(std::to_string(at.x));
    args.push_back(std::to_string(at.y));
    for (const char* a : {"click", "1"}) args.emplace_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
      return ::testing::AssertionFailure() << "xdotool did not start";
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ::testing::AssertionFailure() << "xdotool failed";
    return ::testing::AssertionSuccess();
  }

  // Another window has the keyboard: an unowned window of this program, clicked.
  ::testing::AssertionResult ElsewhereActive(CRecordingWnd& elsewhere) {
    if (auto clicked = Click(kElsewhere.CenterPoint()); !clicked) return clicked;
    if (PumpUntil([&] { return HasKeyboard(elsewhere) && CWnd::GetActiveWindow() == &elsewhere; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the other window did not take the keyboard";
  }

  std::unique_ptr<testwm::CTopLevelWindows> m_x;
};

// Each owned top-level window names its owner's X window as WM_TRANSIENT_FOR (so a window manager
// keeps it above the owner, with the owner's minimise, out of task bars); a window without owner
// names none.
TEST_F(OwnedWindowsTest, OwnedWindowsNameTheirOwnerToTheWindowManager) {
  CRecordingWnd owner;
  ASSERT_TRUE(owner.CreateTop("owner", CRect(100, 100, 500, 400), nullptr));
  ASSERT_TRUE(Show(owner));
  CRecordingWnd inside;
  ASSERT_TRUE(inside.CreateEx(0, nullptr, "inside", WS_CHILD | WS_VISIBLE, CRect(10, 10, 100, 100), &owner, 7));
  const struct {
    const char* name;
    CWnd* owner;
    DWORD exStyle;
    uint32_t transientFor;
  } cases[] = {
      {"a popup", &owner, 0, owner.XWindow()},
      {"a tool window", &owner, WS_EX_TOOLWINDOW, owner.XWindow()},
      {"a popup whose owner is given as a child", &inside, 0, owner.XWindow()},
      {"a window without owner", nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingWnd w;
    ASSERT_TRUE(w.CreateTop(c.name, CRect(150, 150, 350, 300), c.owner, WS_POPUP, c.exStyle));
    ASSERT_TRUE(Show(w));
    EXPECT_EQ(m_x->TransientFor(w.XWindow()), c.transientFor);
  }
}

// An owned window lies above its owner, an always-on-top owner (the presence panel) included.
TEST_F(OwnedWindowsTest, AnOwnedWindowLiesAboveItsOwnerAlsoWhenTheOwnerStaysOnTop) {
  for (const DWORD ownerExStyle : {DWORD{0}, WS_EX_TOPMOST}) {
    SCOPED_TRACE(ownerExStyle ? "always on top" : "plain");
    CRecordingWnd owner;
    ASSERT_TRUE(owner.CreateTop("owner", CRect(100, 100, 500, 400), nullptr, WS_POPUP, ownerExStyle));
    ASSERT_TRUE(Show(owner));
    CRecordingWnd box;
    ASSERT_TRUE(box.CreateTop("box", CRect(300, 200, 600, 350), &owner));
    ASSERT_TRUE(Show(box));
    EXPECT_TRUE(PumpUntil([&] { return m_x->Above(box.XWindow(), owner.XWindow()); }))
        << "the box lies under its owner";
  }
}

// Minimised, the owner takes the windows it owns along (and theirs): they hear WM_SHOWWINDOW with
// SW_PARENTCLOSING, are no longer shown, and come back above it, with SW_PARENTOPENING, when it is
// restored, by the program or, under a window manager, from outside (a task bar's activation).
TEST_F(OwnedWindowsTest, OwnedWindowsHideWithTheOwnersMinimiseAndComeBackWithItsRestore) {
  std::vector<std::string> ways = {"by the program"};
  if (g_withWindowManager) ways.push_back("by the window manager");
  for (const std::string& way : ways) {
    SCOPED_TRACE(way);
    CRecordingWnd owner, dialog, box;
    ASSERT_TRUE(owner.CreateTop("owner", CRect(100, 100, 500, 400), nullptr));
    ASSERT_TRUE(dialog.CreateTop("dialog", CRect(150, 150, 400, 300), &owner));
    ASSERT_TRUE(box.CreateTop("box", CRect(200, 200, 350, 280), &dialog));
    for (CRecordingWnd* w : {&owner, &dialog, &box}) ASSERT_TRUE(Show(*w));
    if (way == "by the program") owner.ShowWindow(SW_MINIMIZE);
    else ASSERT_TRUE(m_x->Minimise(owner.XWindow()));
    // A window manager minimises the owner's window too (a bare server leaves it as it is).
    ASSERT_TRUE(PumpUntil([&] { return owner.IsIconic() && (!g_withWindowManager || !m_x->Viewable(owner.XWindow())); }))
        << "the owner is not minimised";
    for (CRecordingWnd* w : {&dialog, &box}) {
      EXPECT_TRUE(PumpUntil([&] { return !m_x->Viewable(w->XWindow()); })) << "still shown";
      EXPECT_FALSE(w->IsWindowVisible());
      EXPECT_TRUE(w->Heard(WM_SHOWWINDOW, FALSE, kParentClosing));
    }
    if (way == "by the program") owner.ShowWindow(SW_RESTORE);
    else ASSERT_TRUE(m_x->Activate(owner.XWindow()));
    for (CRecordingWnd* w : {&dialog, &box}) {
      EXPECT_TRUE(PumpUntil([&] { return m_x->Viewable(w->XWindow()) && m_x->Above(w->XWindow(), owner.XWindow()); }))
          << "not back above the owner";
      EXPECT_TRUE(w->IsWindowVisible());
      EXPECT_TRUE(w->Heard(WM_SHOWWINDOW, TRUE, kParentOpening));
    }
    EXPECT_TRUE(m_x->Above(box.XWindow(), dialog.XWindow()));
  }
}

// Activated from outside (a task bar, Alt+Tab) or by a click, a window whose box is up gives the
// keyboard to the box where Windows does: always while a modal box disables it; from a task bar
// when the box had the keyboard last. A click on an enabled owner, and any activation of an owner
// that had the keyboard itself after the box, leave it there. (A bare server has no task bar.)
TEST_F(OwnedWindowsTest, ActivatingTheOwnerGivesTheKeyboardToItsBoxWhereWindowsDoes) {
  if (testkit::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
  enum class Last { kModalBox, kBox, kOwner };
  const struct {
    const char* name;
    Last last;
    bool click;
    bool boxTakesIt;
  } cases[] = {
      {"modal box, task bar", Last::kModalBox, false, true}, {"modal box, click", Last::kModalBox, true, true},
      {"box active last, task bar", Last::kBox, false, true}, {"box active last, click", Last::kBox, true, false},
      {"owner active last, task bar", Last::kOwner, false, false}, {"owner active last, click", Last::kOwner, true, false},
  };
  for (const auto& c : cases) {
    if (!c.click && !g_withWindowManager) continue;
    SCOPED_TRACE(c.name);
    CRecordingWnd elsewhere, owner, box;
    ASSERT_TRUE(elsewhere.CreateTop("elsewhere", kElsewhere, nullptr));
    ASSERT_TRUE(owner.CreateTop("owner", kOwnerRect, nullptr));
    ASSERT_TRUE(box.CreateTop("box", kBoxRect, &owner));
    for (CRecordingWnd* w : {&elsewhere, &owner, &box}) ASSERT_TRUE(Show(*w));
    if (c.last == Last::kModalBox) owner.EnableWindow(FALSE);
    if (c.last == Last::kOwner) owner.SetActiveWindow();
    ASSERT_TRUE(ElsewhereActive(elsewhere));
    if (c.click) ASSERT_TRUE(Click(kOwnerRect.TopLeft() + CSize(20, 20)));
    else ASSERT_TRUE(m_x->Activate(owner.XWindow()));
    // The box that takes the keyboard is the program's active window too (its caption shows it).
    CRecordingWnd& expected = c.boxTakesIt ? box : owner;
    EXPECT_TRUE(PumpUntil([&] { return HasKeyboard(expected) && (!c.boxTakesIt || CWnd::GetActiveWindow() == &box); }))
        << "the keyboard is not where it belongs";
  }
}

// A window manager's close of a window whose box is up brings the box forward with the keyboard;
// the window hears no close. Without a box, the window hears SC_CLOSE.
TEST_F(OwnedWindowsTest, AWindowManagersCloseBringsTheBoxForwardAndClosesNothing) {
  if (testkit::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
  for (const bool withBox : {true, false}) {
    SCOPED_TRACE(withBox ? "a box is up" : "no box");
    CRecordingWnd elsewhere, owner, box;
    ASSERT_TRUE(elsewhere.CreateTop("elsewhere", kElsewhere, nullptr));
    ASSERT_TRUE(owner.CreateTop("owner", kOwnerRect, nullptr));
    for (CRecordingWnd* w : {&elsewhere, &owner}) ASSERT_TRUE(Show(*w));
    if (withBox) {
      ASSERT_TRUE(box.CreateTop("box", kBoxRect, &owner));
      ASSERT_TRUE(Show(box));
      owner.EnableWindow(FALSE);
    }
    ASSERT_TRUE(ElsewhereActive(elsewhere));
    ASSERT_TRUE(m_x->AskToClose(owner.XWindow()));
    if (withBox) {
      EXPECT_TRUE(PumpUntil([&] { return HasKeyboard(box); })) << "the box did not come forward";
      EXPECT_TRUE(m_x->Above(box.XWindow(), owner.XWindow()));
      EXPECT_EQ(owner.Count(WM_SYSCOMMAND, SC_CLOSE), 0);
      EXPECT_TRUE(IsWindow(box.m_hWnd));
    } else {
      EXPECT_TRUE(PumpUntil([&] { return owner.Count(WM_SYSCOMMAND, SC_CLOSE) == 1; })) << "the window heard no close";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--window-manager") == 0) g_withWindowManager = true;
  g_xvfb = std::make_unique<deskcasttest::CXvfbServer>(1024, 768);
  if (!g_xvfb->Available()) {
    g_skip = "no virtual X server (scripts/setup installs Xvfb)";
  } else if (g_withWindowManager) {
    if (!testwm::CWindowManager::Available()) {
      g_skip = "openbox is not installed (scripts/setup installs it)";
    } else {
      g_wm = std::make_unique<testwm::CWindowManager>(g_xvfb->Display(), ::testing::TempDir());
      if (!g_wm->Running()) {
        std::fprintf(stderr, "%s\n", g_wm->Failure().c_str());
        return 1;
      }
    }
  }
  int result = 0;
  {
    std::unique_ptr<QApplication> app;
    if (g_skip.empty()) {
      setenv("DISPLAY", g_xvfb->Display().c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
      setenv("QT_SCALE_FACTOR", "1", 1);
      unsetenv("QT_XCB_GL_INTEGRATION");
      static int qtArgc = 1;
      static char name[] = "ui_owned_windows_test";
      static char* qtArgv[] = {name, nullptr};
      app = std::make_unique<QApplication>(qtArgc, qtArgv);
      QApplication::setQuitOnLastWindowClosed(false);
      UiInitialize();
    }
    result = RUN_ALL_TESTS();
  }
  g_wm.reset();
  g_xvfb.reset();
  return result;
}
