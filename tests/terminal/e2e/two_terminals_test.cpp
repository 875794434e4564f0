// Two real terminals in one meeting, each in a process of its own, driven and read through their
// test probes against the fake meeting server started here. Every wait is a poll against a
// deadline; every check is made at the receiving side; a failure prints the step, the deadline and
// the last probe state.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "fake_meeting.h"
#include "fake_mcu.h"
#include "scratch_folder.h"
#include "terminal_process.h"
#include "fast_timings.h"
#include "whole_file.h"

namespace {

using e2e::CTerminalProcess;
using e2e::TerminalOptions;

std::string ReadFile(const std::string& path) {
  return testkit::ReadWholeFile(path);
}

class TwoTerminals : public ::testing::Test {
 protected:
  void SetUp() override {
    fakemcu::Script script;
    std::string error;
    ASSERT_TRUE(scratch.Create("", "e2e", &error)) << error;
    ASSERT_TRUE(fakemcu::LoadScript(DEMO_ROOM_JSON, script, error)) << error;
    meeting = std::make_unique<fakemeeting::CFakeMeeting>(script);
    ASSERT_TRUE(meeting->Start(0, &error)) << error;
  }
  void TearDown() override {
    alice.Stop();
    bob.Stop();
    if (meeting) meeting->Stop();
    if (HasFailure()) KeepArtifacts();
  }
  TerminalOptions Options(const std::string& user, double toneHz) {
    TerminalOptions o = e2e::TerminalFor(CONFDESK_PATH, scratch.Dir(), user, user + "-secret-pw", meeting->Ports());
    o.toneHz = toneHz;
    return o;
  }
  // Logs, probe dumps and the terminals' files stay for CI's artifacts when a check failed.
  void KeepArtifacts() { e2e::KeepArtifacts(scratch.Dir(), E2E_ARTIFACTS_DIR); }
  // Both terminals signed in: the room holds both as connected members.
  bool BothInTheRoom(int deadlineMs) {
    return meeting->Room().WaitForClients(2, deadlineMs * static_cast<int>(testkit::kSanitizerSlowdown));
  }

  CScratchFolder scratch;
  std::unique_ptr<fakemeeting::CFakeMeeting> meeting;
  CTerminalProcess alice, bob;
};

TEST_F(TwoTerminals, SignInOnTheirOwnCardsAndCloseCleanly) {
  std::string error;
  ASSERT_TRUE(alice.Start(Options("alice", 1000), &error)) << error;
  ASSERT_TRUE(bob.Start(Options("bob", 1500), &error)) << error;
  ASSERT_TRUE(BothInTheRoom(20000)) << "step: sign-in, deadline 20 s";
  // No password on any command line while they run.
  for (CTerminalProcess* t : {&alice, &bob}) {
    const std::string cmdline = ReadFile("/proc/" + std::to_string(t->Pid()) + "/cmdline");
    EXPECT_NE(cmdline.find(t->Options().user), std::string::npos);
    EXPECT_EQ(cmdline.find(t->Options().password), std::string::npos);
  }
  // The probes answer.
  QJsonObject state;
  EXPECT_TRUE(alice.WaitFor([](const QJsonObject& s) { return s.contains("windows"); }, 10000, &state))
      << "step: alice's probe, deadline 10 s, last state " << e2e::Dump(state);
  // Closing: both end through their normal exit.
  for (CTerminalProcess* t : {&alice, &bob}) {
    const int status = t->Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << t->Options().user << " status " << status;
    const std::string log = ReadFile(t->LogPath());
    EXPECT_NE(log.find("程序退出"), std::string::npos) << t->Options().user;
    EXPECT_EQ(log.find(t->Options().password), std::string::npos) << t->Options().user;
    EXPECT_EQ(ReadFile(t->Home() + "/confdesk.ini").find(t->Options().password), std::string::npos);
  }
}

}  // namespace
