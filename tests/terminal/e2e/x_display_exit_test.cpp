// One terminal on a private X server (Xvfb) with the toolkit's own GL integration, as a person's
// display runs it: the software GL driver is loaded, and unloaded again at the exit. Signed in to the
// fake meeting it holds the terminal's run lock; SIGTERM closes it through its normal exit, with its
// own status 0, its log's last line and nothing from a sanitizer, and the run lock is free again.
// (The pointer tests turn the GL integration off; this one leaves it as a person's desktop has it.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "fake_meeting.h"
#include "lock_file.h"
#include "meeting_fixture.h"
#include "scratch_folder.h"
#include "terminal_process.h"
#include "terminal_run_lock.h"
#include "whole_file.h"
#include "xvfb_server.h"

namespace {

TEST(TerminalOnAnXServer, SignedInItHoldsTheRunLockAndEndsWithItsOwnStatus) {
  deskcasttest::CXvfbServer xvfb(1024, 768);
  if (!xvfb.Available()) GTEST_SKIP() << "no Xvfb (scripts/setup installs it)";
  CScratchFolder scratch;
  std::string error;
  ASSERT_TRUE(scratch.Create("", "x-exit", &error)) << error;
  fakemcu::Script script;
  ASSERT_TRUE(fakemcu::LoadScript(DEMO_ROOM_JSON, script, error)) << error;
  fakemeeting::CFakeMeeting meeting(script);
  ASSERT_TRUE(meeting.Start(0, &error)) << error;

  e2e::TerminalOptions o = e2e::TerminalFor(CONFDESK_PATH, scratch.Dir(), "alice", "alice-pw", meeting.Ports());
  o.display = xvfb.Display();
  e2e::CTerminalProcess alice;
  ASSERT_TRUE(alice.Start(o, &error)) << error;
  QJsonObject state;
  const bool signedIn = alice.WaitFor(
      [](const QJsonObject& s) { return e2e::At(s, "login/ownId").toInteger() != 0 && e2e::WindowShown(s, "CMainFrame"); },
      30000, &state);
  const std::string runLock = alice.Folder() + "/run/" + kTerminalRunLockName;
  const bool heldWhileItRuns = LockFileSharedHeld(runLock);
  const int status = alice.Stop();
  const std::string log = testkit::ReadWholeFile(alice.LogPath());
  meeting.Stop();
  if (!signedIn || status != 0) e2e::KeepArtifacts(scratch.Dir(), E2E_ARTIFACTS_DIR, "x-display");

  ASSERT_TRUE(signedIn) << "step: sign-in on " << xvfb.Display() << ", last state " << e2e::Dump(state);
  EXPECT_TRUE(heldWhileItRuns);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << "; the log's end:\n"
      << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  EXPECT_EQ(log.find("Sanitizer"), std::string::npos);
  EXPECT_NE(log.find("程序退出"), std::string::npos);
  EXPECT_FALSE(LockFileSharedHeld(runLock)) << "the run lock is held after the exit";
}

}  // namespace
