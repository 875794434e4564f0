// The terminal's and lobby's windows as a person sees them, through the X server's real pointer:
// alice (the chair) and bob each on a virtual X server of their own against the fake meeting, so
// that each one's member list, menus and dialogs can be clicked and grabbed from the screen. Each
// test takes a path with the mouse (xdotool) and checks what the screen and the probe show: a
// drop-down drawn without a grey square beside it, text that reads on the menu bar, status bar and
// tabs, the floor holder's microphone drawn whole in the other's list, full-screen mode left with
// Esc putting the window back where it was with the subtitle along its bottom, the login dialog's
// drop-down, and lobby's box for a wrong password over its login dialog. Screenshots of each step
// go to build/shots/pointer for a person to look at.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

#include "control_ids.h"
#include "fake_mcu.h"
#include "fake_mcu_wire.h"
#include "fake_meeting.h"
#include "fake_presence.h"
#include "meeting_fixture.h"
#include "pointer_screen.h"
#include "probe_client.h"
#include "scratch_folder.h"
#include "terminal_process.h"
#include "x_pointer.h"
#include "xvfb_server.h"

namespace {

using e2e::At;
using e2e::CTerminalProcess;
using e2e::Dump;
using e2e::MemberNamed;
using e2e::NowMs;
using e2e::WindowShown;
using pointertest::AwaitAnswer;
using pointertest::CXPointer;
using pointertest::RectOf;
using pointertest::Screen;
using pointertest::Text;
using pointertest::WindowRect;
using namespace pointertest::ids;

// 视图 → 全屏模式.
constexpr int kFullScreen = 32753;
// The server's messages of a member's arrival and departure.
constexpr uint16_t kUserLogin = 0x802, kUserLogout = 0x804;

constexpr int kScreenWidth = 1280, kScreenHeight = 800;

// ---- Pixels ----------------------------------------------------------------------------------------

double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(QRgb c) { return 0.2126 * Linear(qRed(c)) + 0.7152 * Linear(qGreen(c)) + 0.0722 * Linear(qBlue(c)); }
// WCAG's contrast ratio of two colours.
double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lowest contrast of `text` against the pixels of `area` of the screen.
double LowestContrast(const QImage& screen, const QRect& area, QRgb text) {
  double lowest = 1e9;
  const QRect in = area.intersected(screen.rect());
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) lowest = std::min(lowest, Contrast(text, screen.pixel(x, y)));
  return in.isEmpty() ? 0 : lowest;
}

bool Near(QRgb a, QRgb b, int tolerance = 12) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// ---- The meeting -----------------------------------------------------------------------------------

using Meeting = pointertest::TwoScreenMeeting;
Meeting* g_meeting = nullptr;

class WindowPointerTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    g_meeting = new Meeting;
    g_meeting->Start("window-pointer", QSize(kScreenWidth, kScreenHeight), QSize(kScreenWidth, kScreenHeight),
                     [](e2e::TerminalOptions& o) {
                       if (o.user == "bob") o.toneHz = 1500;
                     });
  }

  static void TearDownTestSuite() {
    g_meeting->Stop("window-pointer");
    delete g_meeting;
    g_meeting = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(g_meeting, nullptr);
    if (g_meeting->skip) GTEST_SKIP() << g_meeting->failure;
    ASSERT_TRUE(g_meeting->Ready());
  }

  // No popup of a failed step is left open in the next test's way.
  void TearDown() override {
    if (!g_meeting || !g_meeting->failure.empty()) return;
    for (int i = 0; i < 3 && Alice().Ask(QJsonObject{{"cmd", "where"}, {"menuId", 0}})["error"] != "no menu open"; ++i)
      ScreenOf(Alice()).pointer->Key("Escape");
  }

  static CTerminalProcess& Alice() { return g_meeting->alice; }
  static CTerminalProcess& Bob() { return g_meeting->bob; }
  static Screen& ScreenOf(CTerminalProcess& t) { return &t == &Bob() ? g_meeting->bobScreen : g_meeting->aliceScreen; }

  static QJsonObject Where(CTerminalProcess& t, QJsonObject request) {
    request["cmd"] = "where";
    return AwaitAnswer([&t](const QJsonObject& r) { return t.Ask(r); }, request);
  }

  static ::testing::AssertionResult Await(CTerminalProcess& t, const std::string& step, int deadlineMs,
                                          const std::function<bool(const QJsonObject&)>& done) {
    QJsonObject last;
    if (t.WaitFor(done, deadlineMs, &last)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step: " << step << ", deadline " << deadlineMs << " ms, last state:\n"
                                         << Dump(last);
  }

  // Clicks, on t's screen, the place its probe answers for `where`.
  static ::testing::AssertionResult ClickWhere(CTerminalProcess& t, const std::string& step, const QJsonObject& where,
                                               int button = 1) {
    const QJsonObject place = Where(t, where);
    if (!place["ok"].toBool()) return ::testing::AssertionFailure() << "step: " << step << ": " << Dump(place);
    if (place.contains("enabled") && !place["enabled"].toBool())
      return ::testing::AssertionFailure() << "step: " << step << ": greyed " << Dump(place);
    const QJsonArray p = place["point"].toArray();
    if (!ScreenOf(t).pointer->ClickAt(p[0].toInt(), p[1].toInt(), button))
      return ::testing::AssertionFailure() << "step: " << step << ": xdotool failed";
    return ::testing::AssertionSuccess();
  }

  static ::testing::AssertionResult ChooseFromMenuBar(CTerminalProcess& t, const std::string& menu, int command) {
    auto opened = ClickWhere(t, "the menu bar's " + menu, QJsonObject{{"class", "CMenuBar"}, {"button", QString::fromStdString(menu)}});
    if (!opened) return opened;
    return ClickWhere(t, menu + " → " + std::to_string(command), QJsonObject{{"menuId", command}});
  }

  // The combo boxes shown inside `area` of t's screen, as rectangles (a dialog's hidden ones, whose
  // parent shows them only for some choices, left out).
  static std::vector<QRect> CombosIn(CTerminalProcess& t, const QRect& area) {
    std::vector<QRect> combos;
    for (int index = 0; index < 40; ++index) {
      const QJsonObject combo = t.Ask(QJsonObject{{"cmd", "text"}, {"class", "ComboBox"}, {"index", index}});
      if (!combo["ok"].toBool() || !combo["visible"].toBool()) break;  // the shown ones come first
      const QRect r = RectOf(combo["rect"]);
      if (area.contains(r)) combos.push_back(r);
    }
    return combos;
  }
};

// A drop-down is one framed face: its frame's ring runs down both its outer columns, with no
// grey strip beside the arrow.
::testing::AssertionResult DrawnAsOneFace(const QImage& screen, const QRect& combo) {
  const QRgb ring = qRgb(0x7B, 0x9E, 0xBD);
  for (const int x : {combo.left(), combo.right()})
    for (int y = combo.top() + 2; y <= combo.bottom() - 2; ++y)
      if (!Near(screen.pixel(x, y), ring))
        return ::testing::AssertionFailure() << "the drop-down at " << Text(combo) << " shows #" << std::hex
                                             << (screen.pixel(x, y) & 0xFFFFFF) << " at " << std::dec << x << "," << y
                                             << " where its frame should run";
  return ::testing::AssertionSuccess();
}

TEST_F(WindowPointerTest, SettingsDialogsDropDownsAreOneFaceEach) {
  const struct {
    int command;
    QString dialog;
  } dialogs[] = {{kAudioSettings, "CDlgAudioConfig"}, {kVideoSettings, "CDlgVideoConfig"}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.dialog.toStdString());
    ASSERT_TRUE(ChooseFromMenuBar(Alice(), "设置", d.command));
    ASSERT_TRUE(Await(Alice(), "the dialog shows", 5000, [&](const QJsonObject& s) { return WindowShown(s, d.dialog); }));
    const QRect dialog = WindowRect(Alice().State(), d.dialog);
    const std::vector<QRect> combos = CombosIn(Alice(), dialog);
    ASSERT_FALSE(combos.empty()) << "no drop-down in " << Text(dialog);
    // The pointer away from the faces: none is drawn hot.
    ScreenOf(Alice()).pointer->MoveTo(dialog.center().x(), dialog.bottom() + 20);
    usleep(300000);
    const QImage screen = ScreenOf(Alice()).Shot("dropdowns-" + d.dialog.toStdString());
    ASSERT_FALSE(screen.isNull());
    for (const QRect& combo : combos) EXPECT_TRUE(DrawnAsOneFace(screen, combo));
    ASSERT_TRUE(ClickWhere(Alice(), "the dialog's 取消", QJsonObject{{"id", kCancel}, {"title", "取消"}}));
    ASSERT_TRUE(Await(Alice(), "the dialog closes", 5000, [&](const QJsonObject& s) { return !WindowShown(s, d.dialog); }));
  }
}

// The text the bars and tabs draw in a fixed colour reads on the screen at 4.5:1: white on the
// menu bar's buttons (plain and under the pointer), black on a pressed one, the status bar's
// highlight-coloured labels and white values, the selected tab's white caption and the other
// tab's highlight caption. The sampled strips are the faces' own, beside the text.
TEST_F(WindowPointerTest, BarsAndTabsTextReadsOnTheScreen) {
  constexpr QRgb kWhite = qRgb(255, 255, 255), kBlack = qRgb(0, 0, 0), kHighlight = qRgb(0, 228, 255);
  CXPointer& pointer = *ScreenOf(Alice()).pointer;
  const QJsonObject button = Where(Alice(), QJsonObject{{"class", "CMenuBar"}, {"button", "帮助"}});
  const QJsonObject status = Where(Alice(), QJsonObject{{"class", "CMainStatusBar"}});
  const QJsonObject tabs = Where(Alice(), QJsonObject{{"class", "CLeftTabCtrl"}});
  ASSERT_TRUE(button["ok"].toBool() && status["ok"].toBool() && tabs["ok"].toBool())
      << Dump(button) << Dump(status) << Dump(tabs);
  const QRect b = RectOf(button["rect"]), bar = RectOf(status["rect"]), t = RectOf(tabs["rect"]);
  // The strip left of a menu button's centred caption, and of the status bar's first pane text
  // (eight blanks come before it); a strip inside each tab left of its caption.
  const QRect buttonStrip(b.left() + 3, b.top() + 3, 6, b.height() - 6);
  const QRect barStrip(bar.left() + 3, bar.top() + 3, 12, bar.height() - 6);
  const QRect selectedTab(t.left() + 4, t.top() + 4, 8, 16), otherTab(t.left() + t.width() / 2 + 4, t.top() + 4, 8, 16);

  pointer.MoveTo(b.center().x(), b.bottom() + 200);
  usleep(300000);
  QImage screen = ScreenOf(Alice()).Shot("bars-and-tabs");
  ASSERT_FALSE(screen.isNull());
  struct Reading {
    const char* what;
    QRect strip;
    QRgb text;
  };
  for (const Reading& r : {Reading{"menu button, white", buttonStrip, kWhite},
                           Reading{"status bar, white values", barStrip, kWhite},
                           Reading{"status bar, highlight labels", barStrip, kHighlight},
                           Reading{"selected tab 用户, white", selectedTab, kWhite},
                           Reading{"other tab 文档, highlight", otherTab, kHighlight}}) {
    SCOPED_TRACE(r.what);
    EXPECT_GE(LowestContrast(screen, r.strip, r.text), 4.5) << "strip " << Text(r.strip);
  }
  // Under the pointer, the hot face.
  pointer.MoveTo(b.center().x() - 1, b.center().y());
  pointer.MoveTo(b.center().x(), b.center().y());
  usleep(300000);
  screen = ScreenOf(Alice()).Shot("menu-button-hot");
  EXPECT_GE(LowestContrast(screen, buttonStrip, kWhite), 4.5) << "the hot menu button";
  // Pressed while its menu is open: the black caption on the pressed face.
  ASSERT_TRUE(pointer.Click());
  ASSERT_TRUE(Where(Alice(), QJsonObject{{"menuId", 33000}})["ok"].toBool()) << "the 帮助 menu did not open";
  screen = ScreenOf(Alice()).Shot("menu-button-pressed");
  EXPECT_GE(LowestContrast(screen, buttonStrip, kBlack), 4.5) << "the pressed menu button";
  pointer.Key("Escape");
}

// Whether each quarter of an icon's height (top to bottom) shows ink against the row around it: at
// least two pixels that stand out from the row's background at 3:1, the background being what the
// row shows at the same height a few pixels left of the icon.
::testing::AssertionResult DrawnWhole(const QImage& screen, const QRect& icon) {
  for (int quarter = 0; quarter < 4; ++quarter) {
    int ink = 0;
    for (int y = icon.top() + quarter * icon.height() / 4; y < icon.top() + (quarter + 1) * icon.height() / 4; ++y) {
      const QRgb background = screen.pixel(icon.left() - 5, y);
      for (int x = icon.left(); x <= icon.right(); ++x) ink += Contrast(screen.pixel(x, y), background) >= 3.0;
    }
    if (ink < 2)
      return ::testing::AssertionFailure() << "quarter " << quarter << " (top to bottom) of the icon at " << Text(icon)
                                           << " does not show against its row";
  }
  return ::testing::AssertionSuccess();
}

// alice takes the floor with her button; in bob's list her row carries the microphone, drawn whole
// on the row's plain background and on the background of a row whose video bob opened (a click
// on her row).
TEST_F(WindowPointerTest, FloorHoldersMicrophoneIsDrawnWholeInTheOthersList) {
  const qint64 alice = g_meeting->aliceId;
  ASSERT_TRUE(ClickWhere(Alice(), "alice's floor button", QJsonObject{{"class", "CSkinButton"}, {"id", kFloorButton}}));
  ASSERT_TRUE(Await(Bob(), "bob's list shows alice speaking", 5000,
                    [](const QJsonObject& s) { return MemberNamed(s, "alice")["floor"].toInt() == 2; }));
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "alice's video open in bob's window" : "alice's video closed in bob's window");
    if (open) {
      ASSERT_TRUE(ClickWhere(Bob(), "a click on alice's row", QJsonObject{{"user", alice}, {"zone", "row"}}));
      ASSERT_TRUE(Await(Bob(), "alice's video opens", 10000,
                        [](const QJsonObject& s) { return MemberNamed(s, "alice")["video"].toInt() != 0; }));
    }
    const QJsonObject floor = Where(Bob(), QJsonObject{{"user", alice}, {"zone", "floor"}});
    ASSERT_TRUE(floor["ok"].toBool()) << "no floor icon in alice's row: " << Dump(floor);
    const QJsonArray p = floor["point"].toArray();
    // The icon, 14 x 16, around the middle of its zone.
    const QRect icon(p[0].toInt() - 7, p[1].toInt() - 8, 14, 16);
    ScreenOf(Bob()).pointer->MoveTo(icon.center().x(), icon.bottom() + 200);  // no tool tip over the row
    usleep(300000);
    const QImage screen = ScreenOf(Bob()).Shot(open ? "member-floor-open-video" : "member-floor");
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(DrawnWhole(screen, icon));
  }
  ASSERT_TRUE(ClickWhere(Bob(), "alice's row again: her video closes", QJsonObject{{"user", alice}, {"zone", "row"}}));
  ASSERT_TRUE(ClickWhere(Alice(), "alice gives the floor back", QJsonObject{{"class", "CSkinButton"}, {"id", kFloorButton}}));
  ASSERT_TRUE(Await(Bob(), "alice no longer speaks", 5000,
                    [](const QJsonObject& s) { return MemberNamed(s, "alice")["floor"].toInt() == 0; }));
}

// The chat's system lines ("【系统消息】用户(carol)登陆", the dispatcher's red) read on the history's
// light blue at 4.5:1 or better, and still stand apart in their red hue: carol's arrival (the
// server's message, pushed to alice) puts one in alice's history; a click into the history, then
// the screen. The strongest red pixel of the lines (a stroke's core, drawn in the line's colour)
// is measured against the history's background.
TEST_F(WindowPointerTest, ChatSystemLinesReadOnTheHistory) {
  constexpr uint32_t kCarol = 9001;
  testkit::Bytes login(32, 0);
  fakemcu::PutU16(login, 0, kUserLogin);
  fakemcu::PutU32(login, 4, kCarol);
  fakemcu::PutText(login, 8, 21, "carol");
  login[29] = 2;  // a member
  ASSERT_TRUE(g_meeting->server->Room().Push(static_cast<uint32_t>(g_meeting->aliceId), login));
  ASSERT_TRUE(Await(Alice(), "carol's arrival in the chat", 10000,
                    [](const QJsonObject& s) { return s["chat"].toString().contains("【系统消息】用户(carol)登陆"); }));
  ASSERT_TRUE(At(Alice().State(), "leftPanel/chatShown").toBool()) << "the chat pane shows";
  const QJsonObject history = AwaitAnswer([](const QJsonObject& r) { return Alice().Ask(r); },
                                          QJsonObject{{"cmd", "text"}, {"class", "CRichEditCtrl"}, {"id", kChatHistory}});
  ASSERT_TRUE(history["ok"].toBool()) << Dump(history);
  const QRect area = RectOf(history["rect"]).adjusted(2, 2, -2, -2);
  ASSERT_TRUE(ClickWhere(Alice(), "a click into the chat history", QJsonObject{{"class", "CRichEditCtrl"}, {"id", kChatHistory}}));
  ScreenOf(Alice()).pointer->MoveTo(area.right() + 300, area.top());
  usleep(300000);
  const QImage screen = ScreenOf(Alice()).Shot("chat-system-lines");
  ASSERT_FALSE(screen.isNull());
  // The background: the history's commonest colour.
  std::map<QRgb, int> counts;
  const QRect in = area.intersected(screen.rect());
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) ++counts[screen.pixel(x, y) & 0xFFFFFF];
  ASSERT_FALSE(counts.empty());
  const QRgb background = 0xFF000000u | std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                          return a.second < b.second;
                                        })->first;
  int red = 0;
  double strongest = 0;
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) {
      const QRgb c = screen.pixel(x, y);
      if (qRed(c) < qGreen(c) + 60 || qRed(c) < qBlue(c) + 60) continue;
      ++red;
      strongest = std::max(strongest, Contrast(c, background));
    }
  EXPECT_GE(red, 20) << "no red system line in the history at " << Text(area);
  EXPECT_GE(strongest, 4.5) << "the system lines on #" << std::hex << (background & 0xFFFFFF);
  std::cerr << "the system lines read at " << strongest << ":1\n";
  // carol leaves again.
  testkit::Bytes logout(8, 0);
  fakemcu::PutU16(logout, 0, kUserLogout);
  fakemcu::PutU32(logout, 4, kCarol);
  ASSERT_TRUE(g_meeting->server->Room().Push(static_cast<uint32_t>(g_meeting->aliceId), logout));
  ASSERT_TRUE(Await(Alice(), "carol leaves", 10000, [](const QJsonObject& s) { return MemberNamed(s, "carol").isEmpty(); }));
}

// The subtitle strip lies along the bottom of the main window's part on the screen, across it.
::testing::AssertionResult AlongTheBottom(const QJsonObject& state) {
  const QRect frame = WindowRect(state, "CMainFrame").intersected(QRect(0, 0, kScreenWidth, kScreenHeight));
  const QRect strip = WindowRect(state, "CSubtitleWnd");
  if (strip.isEmpty()) return ::testing::AssertionFailure() << "no subtitle shown";
  if (strip.left() != frame.left() || strip.right() != frame.right() || strip.bottom() != frame.bottom())
    return ::testing::AssertionFailure() << "the subtitle at " << Text(strip) << ", the window at " << Text(frame);
  return ::testing::AssertionSuccess();
}

// 全屏模式, then Esc: the window comes back to the place and size it had, maximised or not (a
// click on the caption's restore button and a drag of the caption), and the running subtitle goes
// along with the window's bottom edge each time.
TEST_F(WindowPointerTest, FullScreenModeAndEscapeBringTheWindowBackWithItsSubtitle) {
  CXPointer& pointer = *ScreenOf(Alice()).pointer;
  // A subtitle through 管理 → 字幕设置: its text typed, 确定.
  ASSERT_TRUE(ChooseFromMenuBar(Alice(), "管理", kSubtitle));
  ASSERT_TRUE(Await(Alice(), "the subtitle dialog shows", 5000, [](const QJsonObject& s) { return WindowShown(s, "CDlgTitleSet"); }));
  ASSERT_TRUE(ClickWhere(Alice(), "the subtitle's text", QJsonObject{{"id", kSubtitleText}}));
  ASSERT_TRUE(pointer.Type("the meeting starts at ten"));
  ASSERT_TRUE(ClickWhere(Alice(), "确定", QJsonObject{{"id", kOk}, {"title", "确定"}}));
  ASSERT_TRUE(Await(Alice(), "the subtitle runs", 5000, [](const QJsonObject& s) { return At(s, "subtitle/running").toBool(); }));
  EXPECT_TRUE(Await(Alice(), "the subtitle along the bottom", 5000, [](const QJsonObject& s) { return AlongTheBottom(s); }));

  for (const bool maximised : {true, false}) {
    SCOPED_TRACE(maximised ? "a maximised window" : "a window restored and moved");
    if (!maximised) {
      // The caption's restore button (19 x 19, left of the close button, 9 pixels down), then a
      // drag of the caption.
      const QRect max = WindowRect(Alice().State(), "CMainFrame");
      ASSERT_TRUE(pointer.ClickAt(max.left() + max.width() - 5 - 19 - 10, max.top() + 18));
      ASSERT_TRUE(Await(Alice(), "the window is restored", 5000, [&](const QJsonObject& s) {
        return WindowRect(s, "CMainFrame").width() < max.width();
      }));
      const QRect restored = WindowRect(Alice().State(), "CMainFrame");
      ASSERT_TRUE(pointer.Drag(restored.left() + 150, restored.top() + 12, restored.left() + 230, restored.top() + 72));
      ASSERT_TRUE(Await(Alice(), "the window moved", 5000, [&](const QJsonObject& s) {
        return WindowRect(s, "CMainFrame").topLeft() == restored.topLeft() + QPoint(80, 60);
      }));
      EXPECT_TRUE(Await(Alice(), "the subtitle went along", 5000, [](const QJsonObject& s) { return AlongTheBottom(s); }));
    }
    const QRect before = WindowRect(Alice().State(), "CMainFrame");
    ScreenOf(Alice()).Shot(maximised ? "before-full-screen-maximised" : "before-full-screen-restored");
    ASSERT_TRUE(ChooseFromMenuBar(Alice(), "视图", kFullScreen));
    ASSERT_TRUE(Await(Alice(), "full-screen mode covers the screen", 5000, [](const QJsonObject& s) {
      return At(s, "layout/fullScreen").toInt() == 1 &&
             WindowRect(s, "CMainFrame").contains(QRect(0, 0, kScreenWidth, kScreenHeight));
    }));
    EXPECT_TRUE(Await(Alice(), "the subtitle along the screen's bottom", 5000, [](const QJsonObject& s) { return AlongTheBottom(s); }));
    ScreenOf(Alice()).Shot(maximised ? "full-screen-from-maximised" : "full-screen-from-restored");
    // Esc with the pointer over the window, which has the keyboard.
    ASSERT_TRUE(pointer.MoveTo(kScreenWidth / 2, kScreenHeight / 2));
    ASSERT_TRUE(pointer.Key("Escape"));
    ASSERT_TRUE(Await(Alice(), "full-screen mode ends", 5000, [](const QJsonObject& s) { return At(s, "layout/fullScreen").toInt() == 0; }));
    const QJsonObject after = Alice().State();
    EXPECT_EQ(Text(WindowRect(after, "CMainFrame")), Text(before)) << "the window does not come back where it was";
    EXPECT_TRUE(AlongTheBottom(after));
    ScreenOf(Alice()).Shot(maximised ? "after-full-screen-maximised" : "after-full-screen-restored");
  }
}

// ---- The terminal's login dialog --------------------------------------------------------------------

// confdesk started without arguments on a screen of its own: its login dialog's server address
// drop-down is one face too, a click on its arrow opens the list, and a click on an entry takes it.
TEST(LoginDialogPointerTest, ServerAddressDropDownIsOneFaceAndOpensOnAClick) {
  if (!CXPointer::Available()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
  Screen screen;
  ASSERT_TRUE(screen.Start(1024, 768)) << "no virtual X server";
  CScratchFolder scratch;
  std::string error;
  ASSERT_TRUE(scratch.Create("", "login-pointer", &error)) << error;
  const std::string dir = scratch.Dir();
  for (const char* sub : {"/home", "/run"}) std::filesystem::create_directories(dir + sub);
  chmod((dir + "/run").c_str(), 0700);
  // Two addresses in the history, so that the list has something to open.
  std::ofstream(dir + "/home/confdesk.ini") << "[SystemParam]\nIP0=127.0.0.1\nIP1=192.0.2.7\n";
  const std::string probe = dir + "/probe";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("CONFDESK_HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    setenv("CONFDESK_TEST_PROBE", probe.c_str(), 1);
    setenv("VIDCORE_FAKE_DEVICES", "pattern", 1);
    setenv("SNDIO_BACKEND", "null", 1);
    setenv("DISPLAY", screen.xvfb->Display().c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    execl(CONFDESK_PATH, CONFDESK_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto ask = [&probe](const QJsonObject& request) {
    std::string answer, why;
    if (!AskProbe(probe, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), 5000, &answer, &why))
      return QJsonObject{{"ok", false}, {"error", QString::fromStdString(why)}};
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
  };
  const QJsonObject combo = AwaitAnswer(ask, QJsonObject{{"cmd", "where"}, {"id", kServerCombo}}, 20000);
  EXPECT_TRUE(combo["ok"].toBool()) << "no login dialog: " << Dump(combo);
  if (combo["ok"].toBool()) {
    const QRect r = RectOf(combo["rect"]);
    screen.pointer->MoveTo(r.center().x(), r.bottom() + 150);
    usleep(300000);
    const QImage shot = screen.Shot("login-dialog-dropdown");
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(DrawnAsOneFace(shot, r));
    // A click on the arrow at the face's right end opens the list of addresses and leaves it
    // open; a click on the second entry (14-pixel rows under the face) takes it.
    ASSERT_TRUE(screen.pointer->ClickAt(r.right() - 8, r.center().y()));
    usleep(500000);
    screen.Shot("login-dialog-dropdown-open");
    ASSERT_TRUE(screen.pointer->ClickAt(r.left() + 30, r.bottom() + 21));
    const int64_t end = NowMs() + 5000;
    QJsonObject text;
    do {
      text = ask(QJsonObject{{"cmd", "text"}, {"id", kServerCombo}});
    } while (text["text"].toString() != "192.0.2.7" && NowMs() < end && usleep(100000) == 0);
    EXPECT_EQ(text["text"].toString().toStdString(), "192.0.2.7") << "the list did not stay open for the click";
    screen.Shot("login-dialog-dropdown-chosen");
  }
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50000);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// ---- lobby's box for a refused sign-in -----------------------------------------------------------

// lobby without automatic sign-in on a screen of its own: a wrong password typed and 登录 clicked
// bring "密码错误" over the sign-in dialog, whole on the screen and with none of the dialog's
// controls showing under it or cut by its edges; its 确定, clicked, closes it and the dialog
// stays for another try.
TEST(LobbyWrongPasswordPointerTest, TheBoxCoversTheDialogsBodyAndItsOkClosesIt) {
  if (!CXPointer::Available()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
  Screen screen;
  ASSERT_TRUE(screen.Start(1024, 768)) << "no virtual X server";
  CScratchFolder scratch;
  std::string error;
  ASSERT_TRUE(scratch.Create("", "lobby-password", &error)) << error;
  fakepresence::Script script;
  ASSERT_TRUE(fakepresence::LoadScript(LOBBY_DEMO_JSON, script, error)) << error;
  fakepresence::CFakePresence server(script);
  ASSERT_TRUE(server.Start());
  const std::string dir = scratch.Dir();
  for (const char* sub : {"/home", "/run", "/config"}) std::filesystem::create_directories(dir + sub);
  chmod((dir + "/run").c_str(), 0700);
  std::ofstream(dir + "/avconfig.ini") << "[会议设置]\nauto=0\nmcuip=127.0.0.1\nmcuport=" << server.Port()
                                      << "\nusername=alice\n";
  const std::string probe = dir + "/probe";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("CONFDESK_AVCONFIG", (dir + "/avconfig.ini").c_str(), 1);
    setenv("CONFDESK_HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("CONFDESK_TEST_PROBE", probe.c_str(), 1);
    setenv("DISPLAY", screen.xvfb->Display().c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    execl(LOBBY_PATH, LOBBY_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto ask = [&probe](const QJsonObject& request) {
    std::string answer, why;
    if (!AskProbe(probe, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), 5000, &answer, &why))
      return QJsonObject{{"ok", false}, {"error", QString::fromStdString(why)}};
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
  };
  const auto click = [&](const QJsonObject& where) {
    QJsonObject request = where;
    request["cmd"] = "where";
    const QJsonObject place = AwaitAnswer(ask, request, 20000);
    const QJsonArray p = place["point"].toArray();
    return place["ok"].toBool() && screen.pointer->ClickAt(p[0].toInt(), p[1].toInt());
  };
  const auto state = [&] { return ask(QJsonObject{{"cmd", "state"}})["state"].toObject(); };
  const auto awaitWindow = [&](const QString& cls, bool shown) {
    const int64_t end = NowMs() + 5000;
    while (NowMs() < end) {
      if (WindowShown(state(), cls) == shown) return true;
      usleep(100000);
    }
    return false;
  };
  [&] {
    ASSERT_TRUE(click(QJsonObject{{"id", kLobbyPassword}})) << "no sign-in dialog";
    ASSERT_TRUE(screen.pointer->Type("not-the-password"));
    ASSERT_TRUE(click(QJsonObject{{"id", kOk}, {"title", "登录"}}));
    ASSERT_TRUE(awaitWindow("CDlgPresenceMsgBox", true)) << "no box: " << Dump(state());
    const QJsonObject s = state();
    const QRect box = WindowRect(s, "CDlgPresenceMsgBox"), dialog = WindowRect(s, "CDlgPresenceLogin");
    screen.Shot("lobby-wrong-password");
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(box)) << "the box at " << Text(box) << " is not whole on the screen";
    EXPECT_TRUE(box.intersects(dialog)) << "the box at " << Text(box) << " is not over the dialog at " << Text(dialog);
    // Each of the dialog's controls (the fields, the check box, 登录 and 取消, the caption buttons)
    // lies wholly under the box or wholly outside it.
    int outside = 0;
    for (const int id : {1001, 1002, kLobbyPassword, 1004, kOk, kCancel, 1010, 1011}) {
      for (int index = 0; index < 4; ++index) {
        const QJsonObject c = ask(QJsonObject{{"cmd", "where"}, {"id", id}, {"index", index}});
        if (!c["ok"].toBool()) break;
        const QRect r = RectOf(c["rect"]);
        if (!dialog.contains(r) || box.contains(r)) continue;  // the box's own, or one it hides
        ++outside;
        EXPECT_FALSE(r.intersects(box)) << "control " << id << " of the dialog at " << Text(r) << " shows cut by the box at "
                                        << Text(box);
      }
    }
    EXPECT_GT(outside, 0) << "the box hides the whole dialog, its title too";
    ASSERT_TRUE(click(QJsonObject{{"id", kOk}, {"title", "确定"}})) << "the box's 确定";
    ASSERT_TRUE(awaitWindow("CDlgPresenceMsgBox", false)) << "the box does not close";
    EXPECT_TRUE(WindowShown(state(), "CDlgPresenceLogin")) << "the sign-in dialog is gone";
    screen.Shot("lobby-wrong-password-closed");
  }();
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50000);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  server.Stop();
}

}  // namespace
