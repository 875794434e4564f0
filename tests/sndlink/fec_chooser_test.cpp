/*
 * Drives the channel's choice of the FEC type, held as processer parameter 7, by handing it loss
 * figures directly, with no network in between. A test usually switches the choice on with
 * AutoSetFec, sets a start type, feeds figures and reads the type back. The figures of 8 and more
 * used here count as bad, 0 and 1 as quiet; three bad ones raise the type, a long quiet run lowers
 * it.
 */
#include <gtest/gtest.h>

#include "fake_audio_libs.h"
#include "net_audio_channel.h"

namespace {

class FecChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    channel.SetLogSink([this](const std::string& line) { log += line; });
    channel.SetLibraries(&FakeSndio(), &FakeSndworks());
    channel.Init(0, 16000);
  }
  void TearDown() override {
    channel.Release();  // the fakes' groups go with ResetFakes
    ResetFakes();
  }
  int Type() {
    int t = -1;
    channel.ProcesserGetParam(7, &t);
    return t;
  }
  void SetType(int t) { channel.ProcesserSetParam(7, &t); }
  void Feed(std::initializer_list<int> figures) {
    for (int f : figures) channel.ChooseFec(static_cast<uint8_t>(f));
  }
  CNetAudioChannel channel;
  std::string log;
};

}  // namespace

TEST_F(FecChooser, AutoSetFecRaisesZeroToOneAndKeepsOthers) {
  EXPECT_EQ(Type(), 0);
  EXPECT_EQ(channel.AutoSetFec(1), 1);  // the SetParam result
  EXPECT_EQ(Type(), 1);
  SetType(3);
  EXPECT_EQ(channel.AutoSetFec(1), 3);
  EXPECT_EQ(Type(), 3);
  EXPECT_EQ(channel.AutoSetFec(0), 0);
  EXPECT_EQ(Type(), 3);
}

TEST_F(FecChooser, RaisesAfterThreeBadFigures) {
  struct Case {
    int start;
    std::initializer_list<int> figures;
    int type;
  };
  const Case cases[] = {
      {1, {8, 9, 30}, 2},     // average ((8 + 9) / 2 + 30) / 2 = 19
      {1, {30, 40, 50}, 3},   // average 42 > 20: two steps
      {2, {30, 40, 50}, 4},
      {3, {30, 40, 50}, 4},   // two steps only below type 3
      {1, {8, 3, 9, 30}, 2},  // 2..4 changes nothing
      {1, {8, 9}, 1},
  };
  // gtest has already run SetUp and will run TearDown once more, so each round closes the open
  // setup before making a new one and the pairs stay balanced.
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    channel.AutoSetFec(1);
    SetType(c.start);
    Feed(c.figures);
    EXPECT_EQ(Type(), c.type) << c.start;
  }
}

TEST_F(FecChooser, StopsAtTypeFourAndLogsEachTime) {
  channel.AutoSetFec(1);
  SetType(4);
  Feed({10, 10, 10});
  EXPECT_EQ(Type(), 4);
  EXPECT_EQ(channel.BadCount(), 3);
  // The bad count is not cleared at the limit, so this single figure logs the line again.
  Feed({10});
  EXPECT_EQ(Type(), 4);
  size_t n = 0;
  for (size_t p = log.find("FEC 已经到了可以自动调的最大值了"); p != std::string::npos;
       p = log.find("FEC 已经到了可以自动调的最大值了", p + 1))
    ++n;
  EXPECT_EQ(n, 2u);
  EXPECT_NE(log.find("m_nChooseLost = 10 FecType=4 FecCount = 6"), std::string::npos);
}

TEST_F(FecChooser, LowersAfterThirtyOneQuietFigures) {
  channel.AutoSetFec(1);
  SetType(3);
  for (int i = 0; i < 30; ++i) channel.ChooseFec(0);
  EXPECT_EQ(Type(), 3);
  channel.ChooseFec(3);  // restarts the count
  for (int i = 0; i < 30; ++i) channel.ChooseFec(1);
  EXPECT_EQ(Type(), 3);
  channel.ChooseFec(0);
  EXPECT_EQ(Type(), 2);
  EXPECT_EQ(channel.QuietCount(), 0);
  // Never below 1.
  SetType(1);
  for (int i = 0; i < 31; ++i) channel.ChooseFec(0);
  EXPECT_EQ(Type(), 1);
}

TEST_F(FecChooser, QuietSpellsCancelBadFigures) {
  channel.AutoSetFec(1);
  SetType(1);
  Feed({10, 10});
  // Five quiet figures leave the two bad ones standing; the sixth takes one off and restarts the
  // quiet count. Two more bad figures then make 1 + 2 = 3 and the type rises.
  Feed({0, 0, 0, 0, 0});
  EXPECT_EQ(channel.BadCount(), 2);
  Feed({0});
  EXPECT_EQ(channel.BadCount(), 1);
  EXPECT_EQ(channel.QuietCount(), 0);
  Feed({10, 10});
  EXPECT_EQ(Type(), 2);
}

TEST_F(FecChooser, OffChangesNothing) {
  // AutoSetFec was not called, so bad figures are not even counted.
  SetType(1);
  Feed({50, 50, 50, 50});
  EXPECT_EQ(Type(), 1);
  EXPECT_EQ(channel.BadCount(), 0);
}
