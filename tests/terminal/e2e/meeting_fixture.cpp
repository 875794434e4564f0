/*
 * Runs a fake meeting server and two terminal processes for a test and judges each step by the
 * JSON state the terminals report. SetUp has to succeed before Options is called, since Options
 * takes the ports from the server object; SignIn then starts both terminals and fills aliceId and
 * bobId. Some steps return an AssertionResult for the caller to assert. The void ones assert
 * themselves, and a failed ASSERT leaves only its own function, so a caller checks HasFatalFailure
 * before going on.
 */
#include "meeting_fixture.h"

#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>

#include "fake_mcu.h"
#include "whole_file.h"

namespace e2e {

// Read from the steady clock, so a change of the system time cannot move a deadline; only
// differences between two readings mean anything.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ReadFile(const std::string& path) {
  return testkit::ReadWholeFile(path);
}

// A state without a "members" array also gives the empty object, so callers test isEmpty() while
// polling. Of two members with the same name the first wins.
QJsonObject MemberNamed(const QJsonObject& state, const QString& name) {
  for (const QJsonValue& m : state["members"].toArray())
    if (m.toObject()["name"].toString() == name) return m.toObject();
  return {};
}

QJsonObject WallItemOf(const QJsonObject& state, qint64 userId) {
  for (const QJsonValue& v : state["wall"].toArray())
    if (v.toObject()["user"].toInteger() == userId) return v.toObject();
  return {};
}

bool WindowShown(const QJsonObject& state, const QString& cls) {
  for (const QJsonValue& w : state["windows"].toArray())
    if (w.toObject()["class"].toString() == cls) return true;
  return false;
}

void MeetingFixture::SetUp() {
  fakemcu::Script script;
  std::string error;
  ASSERT_TRUE(scratch.Create("", ("e2e-" + m_name).c_str(), &error)) << error;
  ASSERT_TRUE(fakemcu::LoadScript(DEMO_ROOM_JSON, script, error)) << error;
  meeting = std::make_unique<fakemeeting::CFakeMeeting>(script);
  ASSERT_TRUE(meeting->Start(0, &error)) << error;
  started = NowMs();
}

// GoogleTest calls this even after a fatal failure in SetUp, so meeting may still be null. The
// terminals stop before the server they are connected to, and the files are kept after all three.
void MeetingFixture::TearDown() {
  alice.Stop();
  bob.Stop();
  if (meeting) meeting->Stop();
  if (HasFailure()) KeepArtifacts();
  std::cerr << m_name << " run: " << (NowMs() - started) << " ms\n";
}

// The password is derived from the user, "alice-secret-pw" for alice, which gives a test a
// distinctive text to search logs and command lines for.
TerminalOptions MeetingFixture::Options(const std::string& user, double toneHz) {
  TerminalOptions o = TerminalFor(CONFDESK_PATH, scratch.Dir(), user, user + "-secret-pw", meeting->Ports());
  o.toneHz = toneHz;
  return o;
}

// The e2e:: is needed: inside the class the plain name finds this member, which takes no
// arguments.
void MeetingFixture::KeepArtifacts() { e2e::KeepArtifacts(scratch.Dir(), E2E_ARTIFACTS_DIR, m_name); }

void MeetingFixture::SignIn(const TerminalOptions& aliceOptions, const TerminalOptions& bobOptions) {
  std::string error;
  ASSERT_TRUE(alice.Start(aliceOptions, &error)) << error;
  ASSERT_TRUE(bob.Start(bobOptions, &error)) << error;
  ASSERT_TRUE(Await(alice, "alice sees bob", 20000, [](const QJsonObject& s) { return !MemberNamed(s, "bob").isEmpty(); }));
  ASSERT_TRUE(Await(bob, "bob sees alice", 10000, [](const QJsonObject& s) { return !MemberNamed(s, "alice").isEmpty(); }));
  // A missing id reads as 0, which the checks below turn into a failure.
  aliceId = At(alice.State(), "login/ownId").toInteger();
  bobId = At(bob.State(), "login/ownId").toInteger();
  ASSERT_NE(aliceId, 0);
  ASSERT_NE(bobId, 0);
  ASSERT_EQ(At(alice.State(), "login/role").toInt(), 1) << "alice is the chair";
}

::testing::AssertionResult MeetingFixture::Await(CTerminalProcess& t, const std::string& step, int deadlineMs,
                                                 const std::function<bool(const QJsonObject&)>& done) {
  QJsonObject last;
  if (t.WaitFor(done, deadlineMs, &last)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "step: " << step << ", deadline " << deadlineMs << " ms, at "
                                       << t.Options().user << ", last state:\n"
                                       << Dump(last);
}

::testing::AssertionResult MeetingFixture::Do(CTerminalProcess& t, const std::string& step, const QJsonObject& request) {
  // Asked once, with no retry; an answer without "ok" counts as a refusal.
  const QJsonObject answer = t.Ask(request);
  if (answer["ok"].toBool()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "step: " << step << ", " << t.Options().user << " answered "
                                       << Dump(answer);
}

::testing::AssertionResult MeetingFixture::ChooseFromMenu(CTerminalProcess& t, const std::string& step,
                                                          QJsonObject entry) {
  QJsonObject answer;
  const int64_t end = NowMs() + 5000;
  // The caller passes only what identifies the entry, such as {"id", 33023}; entry is a copy, so
  // the caller's object stays unchanged.
  entry["cmd"] = "menu";
  // A refusal may only mean that the menu is not open yet, so the request is repeated every 100
  // ms. The deadline is checked after the answer, so at least one request is made.
  for (;;) {
    answer = t.Ask(entry);
    if (answer["ok"].toBool()) return ::testing::AssertionSuccess();
    if (NowMs() >= end) break;
    usleep(100000);
  }
  return ::testing::AssertionFailure() << "step: " << step << ": menu entry " << Dump(entry)
                                       << ", deadline 5000 ms, last answer " << Dump(answer) << "\nlast state:\n"
                                       << Dump(t.State());
}

::testing::AssertionResult MeetingFixture::RightClickCell(CTerminalProcess& t, qint64 sender, const std::string& step) {
  const QJsonObject state = t.State();
  const QJsonArray rect = WallItemOf(state, sender)["rect"].toArray();
  // A sender without an item on the wall yields an empty array here, which fails the step before
  // any click is made.
  if (rect.size() != 4)
    return ::testing::AssertionFailure() << "step: " << step << ": no cell of " << sender << " on "
                                         << t.Options().user << "'s wall, state:\n"
                                         << Dump(state);
  // The centre is the mean of opposite edges: a rect of [100, 40, 420, 280] is clicked at (260,
  // 160).
  return Do(t, step + ": right-click the cell",
            QJsonObject{{"cmd", "click"}, {"class", "CDlgRight"}, {"button", "right"},
                        {"x", (rect[0].toInt() + rect[2].toInt()) / 2},
                        {"y", (rect[1].toInt() + rect[3].toInt()) / 2}});
}

::testing::AssertionResult MeetingFixture::GrabNumber(CTerminalProcess& receiver, qint64 sender,
                                                      const std::string& name, uint32_t* number) {
  const QJsonObject item = WallItemOf(receiver.State(), sender);
  // The name decides the file, so a repeated grab under the same name writes to the same path.
  const std::string path = receiver.Folder() + "/" + name + ".png";
  const QJsonObject answer =
      receiver.Ask(QJsonObject{{"cmd", "grab"}, {"class", "CDlgRight"}, {"path", QString::fromStdString(path)}});
  if (!answer["ok"].toBool()) return ::testing::AssertionFailure() << "grab " << name << ": " << Dump(answer);
  const QImage grab(QString::fromStdString(path));
  std::string why;
  // The null test comes first, so the pattern reader never gets an unloaded image; in that case
  // why stays empty and the message has only the path and the item.
  if (grab.isNull() || !ReadPatternNumber(grab, item["rect"].toArray(), number, &why))
    return ::testing::AssertionFailure() << "grab " << name << " (" << path << "): " << why << ", item "
                                         << Dump(item);
  return ::testing::AssertionSuccess();
}

void MeetingFixture::ExpectMovingPattern(CTerminalProcess& receiver, qint64 sender, const std::string& who) {
  const std::string step = receiver.Options().user + " sees " + who + "'s pattern move";
  uint32_t first = 0, second = 0;
  // The first decoded picture may still be on its way to the cell: read until the pattern shows.
  const int64_t end = NowMs() + 5000;
  ::testing::AssertionResult read = ::testing::AssertionFailure();
  while (!(read = GrabNumber(receiver, sender, who + "-1", &first)) && NowMs() < end) usleep(200000);
  ASSERT_TRUE(read) << "step: " << step << ": pattern in the cell, deadline 5000 ms";
  // Taken after the first successful read, so the second grab starts at least 1000 ms after the
  // first one.
  const int64_t firstAt = NowMs();
  // A second later (measured, never slept on blindly): the number has moved on.
  const int64_t secondEnd = firstAt + 6000;
  for (;;) {
    if (NowMs() - firstAt >= 1000) {
      // An unreadable grab or an unchanged number is no failure yet; the loop tries again every
      // 200 ms until secondEnd.
      read = GrabNumber(receiver, sender, who + "-2", &second);
      if (read && second > first) break;
    }
    ASSERT_LT(NowMs(), secondEnd) << "step: " << step << ": frame number advances, deadline 6000 ms; first "
                                  << first << ", then " << second << " " << read.message();
    usleep(200000);
  }
  // The loop ends only with second > first, so the unsigned difference cannot wrap. Numbers 120
  // and 145 differ by 25 and pass; a jump of 10000 or more within these few seconds fails as
  // implausible.
  EXPECT_LT(second - first, 10000u) << "frame numbers " << first << " then " << second;
}

void MeetingFixture::WatchVideo(CTerminalProcess& receiver, qint64 sender, const std::string& who) {
  const std::string step = receiver.Options().user + " watches " + who;
  // The row takes a click once it shows the member's camera (the member's device report has
  // arrived after the member itself).
  ASSERT_TRUE(Await(receiver, step + ": the camera shows in the row", 10000, [&](const QJsonObject& s) {
    // Searched by id, not by name; a member not yet in the list gives false, which keeps the wait
    // polling.
    for (const QJsonValue& m : s["members"].toArray())
      if (m.toObject()["id"].toInteger() == sender) return m.toObject()["hasVideo"].toInt() == 1;
    return false;
  }));
  // The click puts the item on the wall at once. A click made while the list was being refilled
  // (the member's row moving to its place) may meet another row or none: the user clicks again.
  bool onWall = false;
  // At most three clicks, each given 2 s to bring the item up; no further click is made once it is
  // there.
  for (int attempt = 0; attempt < 3 && !onWall; ++attempt) {
    ASSERT_TRUE(Do(receiver, step, QJsonObject{{"cmd", "member"}, {"user", sender}, {"zone", "row"}}));
    // WaitFor instead of Await, because a miss here leads to another click and not to a failure.
    onWall = receiver.WaitFor([&](const QJsonObject& s) { return !WallItemOf(s, sender).isEmpty(); }, 2000);
    if (!onWall) std::cerr << step << ": no item after the click, clicking again\n";
  }
  // This also catches three clicks without effect: with no item on the wall "connected" reads as
  // false until the deadline.
  ASSERT_TRUE(Await(receiver, step + ": item connected", 10000,
                    [&](const QJsonObject& s) { return WallItemOf(s, sender)["connected"].toBool(); }));
  ExpectMovingPattern(receiver, sender, who);
}

}  // namespace e2e
