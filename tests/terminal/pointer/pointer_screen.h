// What the window pointer tests share: a person's screen (a virtual X server with the real pointer
// on it and its screenshots), the rectangles a probe's state gives, polling a probe for an answer,
// and a meeting of alice (the chair) and bob, each on a screen of their own.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "fake_mcu.h"
#include "fake_meeting.h"
#include "meeting_fixture.h"
#include "scratch_folder.h"
#include "terminal_process.h"
#include "x_pointer.h"
#include "xvfb_server.h"

namespace pointertest {

inline QRect RectOf(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

// The terminal's caption buttons: 19 x 19 from window y 9, the close button 5 pixels from the right
// edge, the maximise/restore button left of it, the minimise button left of that; their centres.
constexpr int kCaptionButtonY = 9 + 9;
inline int CloseX(const QRect& w) { return w.left() + w.width() - 5 - 19 + 9; }
inline int MaxRestoreX(const QRect& w) { return w.left() + w.width() - 5 - 2 * 19 + 9; }
inline int MinimiseX(const QRect& w) { return w.left() + w.width() - 5 - 3 * 19 + 9; }

// The rectangle of the first shown window of this class in a state's "windows".
inline QRect WindowRect(const QJsonObject& state, const QString& cls) {
  for (const QJsonValue& w : state["windows"].toArray())
    if (w.toObject()["class"].toString() == cls) return RectOf(w.toObject()["rect"]);
  return QRect();
}

inline std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// Polls a probe until `request` is answered with ok; the answer, or the last failed one.
inline QJsonObject AwaitAnswer(const std::function<QJsonObject(const QJsonObject&)>& ask,
                               const QJsonObject& request, int deadlineMs = 5000) {
  const int64_t end = e2e::NowMs() + deadlineMs;
  for (;;) {
    QJsonObject answer = ask(request);
    if (answer["ok"].toBool() || e2e::NowMs() >= end) return answer;
    usleep(100000);
  }
}

// One person's screen: the X server, the pointer on it and its screenshots.
struct Screen {
  std::unique_ptr<deskcasttest::CXvfbServer> xvfb;
  std::unique_ptr<CXPointer> pointer;

  bool Start(int width, int height) {
    xvfb = std::make_unique<deskcasttest::CXvfbServer>(width, height);
    if (!xvfb->Available()) return false;
    pointer = std::make_unique<CXPointer>(xvfb->Display());
    return true;
  }
  // The whole screen, kept under build/shots/pointer as `name`.png for a person to look at.
  QImage Shot(const std::string& name) {
    std::filesystem::create_directories(POINTER_SHOTS_DIR);
    const std::string path = std::string(POINTER_SHOTS_DIR) + "/" + name + ".png";
    if (!pointer->GrabScreen(path)) return QImage();
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  }
};

// alice (the chair) and bob, each on a screen of their own, against the fake meeting with the demo
// room, seeing each other. What could not be set up is in `failure` (`skip`: xdotool is missing).
struct TwoScreenMeeting {
  Screen aliceScreen, bobScreen;
  CScratchFolder scratch;
  std::unique_ptr<fakemeeting::CFakeMeeting> server;
  e2e::CTerminalProcess alice, bob;
  qint64 aliceId = 0, bobId = 0;
  std::string failure;
  bool skip = false;

  // `name` names the scratch folder; `adjust` may change each terminal's options before it starts.
  void Start(const char* name, QSize aliceSize, QSize bobSize,
             const std::function<void(e2e::TerminalOptions&)>& adjust = nullptr) {
    if (!CXPointer::Available()) {
      skip = true;
      failure = "xdotool is not installed (scripts/setup installs it)";
      return;
    }
    if (!aliceScreen.Start(aliceSize.width(), aliceSize.height()) || !bobScreen.Start(bobSize.width(), bobSize.height())) {
      failure = "no virtual X server";
      return;
    }
    std::string error;
    fakemcu::Script script;
    if (!scratch.Create("", name, &error) || !fakemcu::LoadScript(DEMO_ROOM_JSON, script, error)) {
      failure = error;
      return;
    }
    server = std::make_unique<fakemeeting::CFakeMeeting>(script);
    if (!server->Start(0, &error)) {
      failure = error;
      return;
    }
    for (auto [terminal, screen, user] : {std::tuple{&alice, &aliceScreen, "alice"}, {&bob, &bobScreen, "bob"}}) {
      e2e::TerminalOptions o = e2e::TerminalFor(CONFDESK_PATH, scratch.Dir(), user, std::string(user) + "-pw", server->Ports());
      o.display = screen->xvfb->Display();
      if (adjust) adjust(o);
      if (!terminal->Start(o, &error)) {
        failure = error;
        return;
      }
    }
    QJsonObject last;
    if (!alice.WaitFor([](const QJsonObject& s) { return !e2e::MemberNamed(s, "bob").isEmpty(); }, 30000, &last) ||
        !bob.WaitFor([](const QJsonObject& s) { return !e2e::MemberNamed(s, "alice").isEmpty(); }, 20000)) {
      failure = "alice and bob do not see each other; alice's last state:\n" + e2e::Dump(last);
      return;
    }
    aliceId = e2e::At(alice.State(), "login/ownId").toInteger();
    bobId = e2e::At(bob.State(), "login/ownId").toInteger();
  }

  // Both terminals and the server stopped; after a failed test the terminals' folders are kept.
  void Stop(const char* name) {
    alice.Stop();
    bob.Stop();
    if (server) server->Stop();
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0 && !scratch.Dir().empty())
      e2e::KeepArtifacts(scratch.Dir(), E2E_ARTIFACTS_DIR, name);
  }

  // A test's start: skipped without xdotool, failed when the meeting is not there.
  ::testing::AssertionResult Ready() const {
    if (!failure.empty()) return ::testing::AssertionFailure() << failure;
    if (!alice.Running()) return ::testing::AssertionFailure() << "alice's terminal is gone";
    if (!bob.Running()) return ::testing::AssertionFailure() << "bob's terminal is gone";
    return ::testing::AssertionSuccess();
  }
};

}  // namespace pointertest
