// What the end-to-end tests of a meeting share: the fake meeting server on the demo room, the two
// terminals alice (the chairman) and bob, and the waits and actions every such test uses. Every
// wait polls against a deadline that is a limit, not an expected time; a failure names the step,
// the deadline and the last probe state of the side it waited on; a failed run's files are kept.
#pragma once
#include <gtest/gtest.h>

#include <QJsonObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fake_meeting.h"
#include "scratch_folder.h"
#include "terminal_process.h"

namespace e2e {

int64_t NowMs();
std::string ReadFile(const std::string& path);
// The member of this name in a state's member list, or an empty object.
QJsonObject MemberNamed(const QJsonObject& state, const QString& name);
// The sender's item on a state's video wall, or an empty object.
QJsonObject WallItemOf(const QJsonObject& state, qint64 userId);
// Whether a window of this C++ class is shown (a state's "windows").
bool WindowShown(const QJsonObject& state, const QString& cls);

class MeetingFixture : public ::testing::Test {
 protected:
  // name: the scratch folder's ("e2e-" name) and the kept artifacts' sub-folder.
  explicit MeetingFixture(std::string name) : m_name(std::move(name)) {}
  void SetUp() override;
  void TearDown() override;

  TerminalOptions Options(const std::string& user, double toneHz);
  void KeepArtifacts();
  // Starts alice and bob on `options`, waits until each sees the other and reads their ids;
  // alice must be the chairman.
  void SignIn(const TerminalOptions& aliceOptions, const TerminalOptions& bobOptions);

  // Polls the terminal's state until `done` holds; the failure names the step, the deadline and
  // the last state.
  ::testing::AssertionResult Await(CTerminalProcess& t, const std::string& step, int deadlineMs,
                                   const std::function<bool(const QJsonObject&)>& done);
  // One probe request that must be answered with ok.
  ::testing::AssertionResult Do(CTerminalProcess& t, const std::string& step, const QJsonObject& request);
  // Chooses the entry of the popup menu a click opened (it opens once the click was handled).
  ::testing::AssertionResult ChooseFromMenu(CTerminalProcess& t, const std::string& step, QJsonObject entry);
  // A right-click in the middle of the sender's cell on the terminal's video wall.
  ::testing::AssertionResult RightClickCell(CTerminalProcess& t, qint64 sender, const std::string& step);
  // Grabs the receiver's video wall and reads the pattern's frame number in the sender's cell.
  ::testing::AssertionResult GrabNumber(CTerminalProcess& receiver, qint64 sender, const std::string& name,
                                        uint32_t* number);
  // The sender's cell on the receiver's wall shows the pattern, and its frame number advances
  // between two grabs at least a second apart (`who` names the grabs).
  void ExpectMovingPattern(CTerminalProcess& receiver, qint64 sender, const std::string& who);
  // The video of `sender` opened at `receiver` by a click on its row: connected, the pattern, and
  // a frame number that advances between two grabs a second apart.
  void WatchVideo(CTerminalProcess& receiver, qint64 sender, const std::string& who);

  CScratchFolder scratch;
  std::unique_ptr<fakemeeting::CFakeMeeting> meeting;
  CTerminalProcess alice, bob;
  qint64 aliceId = 0, bobId = 0;
  int64_t started = 0;

 private:
  std::string m_name;
};

}  // namespace e2e
