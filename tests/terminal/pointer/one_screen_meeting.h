// A screen with or without a window manager, and alice alone in a meeting on one: for the pointer
// tests of top-level windows and of the keyboard, which run once on the bare X server and once
// under openbox. (Apart from pointer_screen.h: these need the window manager's library and the
// terminal room.)
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fake_mcu.h"
#include "fake_meeting.h"
#include "meeting_fixture.h"
#include "pointer_screen.h"
#include "scratch_folder.h"
#include "terminal_process.h"
#include "top_level_windows.h"
#include "window_manager.h"
#include "x_pointer.h"

namespace pointertest {

// A screen for one test: the X server and its pointer, openbox on it when asked for (its home
// folder in `scratchDir`), and the X server's view of its top-level windows.
struct ManagedScreen {
  Screen screen;
  std::unique_ptr<testwm::CWindowManager> wm;
  std::unique_ptr<testwm::CTopLevelWindows> x;

  ::testing::AssertionResult Start(QSize size, bool withWindowManager, const std::string& scratchDir) {
    if (!screen.Start(size.width(), size.height())) return ::testing::AssertionFailure() << "no virtual X server";
    if (withWindowManager) {
      wm = std::make_unique<testwm::CWindowManager>(screen.xvfb->Display(), scratchDir);
      if (!wm->Running()) return ::testing::AssertionFailure() << wm->Failure();
    }
    x = std::make_unique<testwm::CTopLevelWindows>(screen.xvfb->Display());
    if (!x->Connected()) return ::testing::AssertionFailure() << "no connection to the X server";
    return ::testing::AssertionSuccess();
  }

  // The X window shown at a probe's rectangle of a window.
  uint32_t XWindowOf(const QRect& r) { return x->WindowAt(r.x(), r.y(), r.width(), r.height()); }

  // Whether the window at `upper` lies above the one at `lower` for the X server, once both show
  // there (a window manager maps a window a moment after the program shows it); 5 s at most.
  ::testing::AssertionResult LiesAbove(const QRect& upper, const QRect& lower) {
    const int64_t end = e2e::NowMs() + 5000;
    for (;;) {
      const uint32_t u = XWindowOf(upper), l = XWindowOf(lower);
      if (u && l && x->Above(u, l)) return ::testing::AssertionSuccess();
      if (e2e::NowMs() >= end) {
        if (!u || !l) return ::testing::AssertionFailure() << "no shown X window at " << Text(u ? lower : upper);
        return ::testing::AssertionFailure() << "the window at " << Text(upper) << " lies under the one at " << Text(lower);
      }
      usleep(50000);
    }
  }
};

// alice (the chair) alone in the terminal room on a screen of her own, with or without openbox,
// signed in to the fake meeting: one for all the tests of a kind of screen. What could not be set
// up is in `failure` (`skip`: xdotool, or openbox where it is asked for, is missing).
struct OneScreenMeeting {
  CScratchFolder scratch;
  ManagedScreen screen;
  std::unique_ptr<fakemeeting::CFakeMeeting> meeting;
  e2e::CTerminalProcess alice;
  uint32_t aliceId = 0;
  std::string name;
  std::string failure;
  bool skip = false;

  // `meetingName` names the scratch folder and, after a failed test, the terminal's kept folder;
  // `adjust` may change the terminal's options before it starts.
  void Start(const std::string& meetingName, QSize size, bool withWindowManager,
             const std::function<void(e2e::TerminalOptions&)>& adjust = nullptr) {
    name = meetingName;
    if (!CXPointer::Available()) {
      skip = true;
      failure = "xdotool is not installed (scripts/setup installs it)";
      return;
    }
    if (withWindowManager && !testwm::CWindowManager::Available()) {
      skip = true;
      failure = "openbox is not installed (scripts/setup installs it)";
      return;
    }
    std::string error;
    fakemcu::Script script;
    if (!scratch.Create("", name.c_str(), &error) || !fakemcu::LoadScript(TERMINAL_ROOM_JSON, script, error)) {
      failure = error;
      return;
    }
    if (auto started = screen.Start(size, withWindowManager, scratch.Dir()); !started) {
      failure = started.message();
      return;
    }
    meeting = std::make_unique<fakemeeting::CFakeMeeting>(script);
    if (!meeting->Start(0, &error)) {
      failure = error;
      return;
    }
    e2e::TerminalOptions o = e2e::TerminalFor(CONFDESK_PATH, scratch.Dir(), "alice", "alice-pw", meeting->Ports());
    o.display = screen.screen.xvfb->Display();
    if (adjust) adjust(o);
    if (!alice.Start(o, &error)) {
      failure = error;
      return;
    }
    QJsonObject last;
    if (!alice.WaitFor(
            [](const QJsonObject& s) { return e2e::At(s, "login/ownId").toInteger() != 0 && e2e::WindowShown(s, "CMainFrame"); },
            30000, &last)) {
      failure = "alice is not in the room; her last state:\n" + e2e::Dump(last);
      return;
    }
    aliceId = static_cast<uint32_t>(e2e::At(alice.State(), "login/ownId").toInteger());
  }

  // The terminal, the server and openbox stopped; after a failed test the terminal's folder is kept.
  void Stop() {
    alice.Stop();
    if (meeting) meeting->Stop();
    screen.wm.reset();
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0 && !scratch.Dir().empty())
      e2e::KeepArtifacts(scratch.Dir(), E2E_ARTIFACTS_DIR, name);
  }

  // A click through the pointer on the point of alice's window the probe names for `where` (a
  // control, a menu entry, a button); `step` names it in a failure.
  ::testing::AssertionResult ClickWhere(const std::string& step, QJsonObject where) {
    where["cmd"] = "where";
    const QJsonObject place = AwaitAnswer([this](const QJsonObject& r) { return alice.Ask(r); }, where);
    if (!place["ok"].toBool()) return ::testing::AssertionFailure() << "step: " << step << ": " << e2e::Dump(place);
    const QJsonArray p = place["point"].toArray();
    if (!screen.screen.pointer->ClickAt(p[0].toInt(), p[1].toInt())) return ::testing::AssertionFailure() << step << ": xdotool";
    return ::testing::AssertionSuccess();
  }

  // A test's start: failed when the meeting is not there or alice's terminal is gone.
  ::testing::AssertionResult Ready() const {
    if (!failure.empty()) return ::testing::AssertionFailure() << failure;
    if (!alice.Running()) return ::testing::AssertionFailure() << "alice's terminal is gone";
    return ::testing::AssertionSuccess();
  }
};

// The meetings the tests of a program share, one a name: each started (with `start`) by the first
// test that asks for it, all ended by StopSharedMeetings (a suite's TearDownTestSuite).
inline std::map<std::string, std::unique_ptr<OneScreenMeeting>>& SharedMeetings() {
  static auto& meetings = *new std::map<std::string, std::unique_ptr<OneScreenMeeting>>;
  return meetings;
}
inline OneScreenMeeting& SharedMeeting(const std::string& name, const std::function<void(OneScreenMeeting&)>& start) {
  std::unique_ptr<OneScreenMeeting>& meeting = SharedMeetings()[name];
  if (!meeting) {
    meeting = std::make_unique<OneScreenMeeting>();
    start(*meeting);
  }
  return *meeting;
}
inline void StopSharedMeetings() {
  for (auto& [name, meeting] : SharedMeetings()) meeting->Stop();
  SharedMeetings().clear();
}

}  // namespace pointertest
