// Video polling over a real command channel against the fake conference server: the server sees
// CMD_OPEN_VIDEO and CMD_CLOSE_VIDEO in turn, one step per "RollTime" tick of timer 8001.
#include <gtest/gtest.h>

#include "command_codes.h"
#include "command_manager.h"
#include "fake_mcu.h"
#include "fast_timings.h"
#include "login_info.h"
#include "member_table.h"
#include "recording_trace.h"
#include "terminal_config.h"
#include "global_sign_in.h"

namespace {

constexpr uint32_t kZhang = 7, kLi = 8;

uint32_t U32At(const fakemcu::Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

TEST(PollingSession, TheServerSeesOpenAndCloseInTurnEveryRollTime) {
  fakemcu::Script script;
  script.chairman = "主持人";
  for (auto [id, name] : {std::pair<uint32_t, const char*>{kZhang, "张三"}, {kLi, "李四"}}) {
    fakemcu::Member m;
    m.id = id;
    m.name = name;
    script.members.push_back(m);
  }
  fakemcu::CFakeMcu mcu(script);
  ASSERT_TRUE(mcu.Start());
  LoginInfo login;
  login.serverAddress = "127.0.0.1";
  login.serverPort = mcu.Port();
  login.userName = login.account = "主持人";
  login.password = "pw";
  login.conferenceId = 1;
  CMemberTable members(login);
  CCommandManager channel(login, members);
  UseFastTimings(channel);
  std::string error;
  ASSERT_TRUE(channel.Login(&login, error)) << error;
  ASSERT_EQ(login.ownRole, 1);
  ASSERT_TRUE(mcu.WaitForUser(login.ownUserId));

  TerminalSettings settings;
  settings.RollTime = 20;
  CRecordingTrace panes;  // the wall, the member list and the main window's timers
  CChannelPollCommands commands(channel);
  CVideoPolling polling({login, members, settings, nullptr}, panes, &panes, commands, panes);
  mcu.ClearRequests();
  polling.StartPolling();
  ASSERT_TRUE(polling.IsPolling());
  EXPECT_EQ(panes.Calls().back(), "SetTimer(8001,20000)");
  // Three ticks of the timer.
  for (int tick = 0; tick < 3; ++tick) polling.OnTimer(kVideoPollTimer);

  // What reached the server, in order: open 7; close 7, open 8; close 8, open 7; close 7, open 8.
  const std::vector<std::pair<uint16_t, uint32_t>> expected = {
      {CMD_OPEN_VIDEO, kZhang}, {CMD_CLOSE_VIDEO, kZhang}, {CMD_OPEN_VIDEO, kLi}, {CMD_CLOSE_VIDEO, kLi},
      {CMD_OPEN_VIDEO, kZhang}, {CMD_CLOSE_VIDEO, kZhang}, {CMD_OPEN_VIDEO, kLi}};
  std::vector<std::pair<uint16_t, uint32_t>> seen;
  // The frames travel on the channel's own thread: wait for all of them (or the deadline).
  for (int waited = 0; waited < 5000 && seen.size() < expected.size(); waited += 5) {
    seen.clear();
    for (const fakemcu::Received& r : mcu.Requests()) {
      if (r.payload.size() < 8) continue;  // open: 8 bytes, close: 12
      const uint16_t code = static_cast<uint16_t>(r.payload[0] | (r.payload[1] << 8));
      if (code == CMD_OPEN_VIDEO || code == CMD_CLOSE_VIDEO) seen.emplace_back(code, U32At(r.payload, 4));
    }
    if (seen.size() < expected.size()) mcu.WaitForCount(mcu.Requests().size() + 1, 5);
  }
  EXPECT_EQ(seen, expected);
  channel.Close();
  mcu.Stop();
}

}  // namespace
