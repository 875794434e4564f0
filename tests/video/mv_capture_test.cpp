/*
 * Checks how CMVCapture drives a capture card by putting a recording fake in place of the card
 * library. The fixture installs the fake, a test opens a capture, and the fake notes the calls
 * that change or query the device as strings, so both their order and their values can be
 * compared. It also keeps the callback it was given, which lets a test hand in a picture as the
 * card would.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mv_capture.h"
#include "mv_card.h"
#include "vidcore_log.h"

using namespace vidcore;

namespace {

// A card library that records every call with its parameters.
class RecordingCard final : public IMvCardLibrary {
 public:
  DWORD cards = 1;
  DWORD handle = 7;
  std::vector<std::string> calls;
  // Holds the last value set for each parameter, which GetDeviceParameter reads back; a parameter
  // that was not set reads as 0.
  std::map<DWORD, DWORD> params;
  MV_FRAME_CALLBACK callback = nullptr;
  void* context = nullptr;

  DWORD GetDeviceNumber() override {
    calls.push_back("count");
    return cards;
  }
  DWORD OpenDevice(DWORD index, DWORD mode) override {
    calls.push_back("open " + std::to_string(index) + "," + std::to_string(mode));
    return handle;
  }
  int CloseDevice(DWORD h) override {
    calls.push_back("close " + std::to_string(h));
    return 1;
  }
  int SetCallBack(DWORD h, MV_FRAME_CALLBACK cb, void* ctx, DWORD flags) override {
    calls.push_back("callback " + std::to_string(h) + "," + std::to_string(flags));
    callback = cb;
    context = ctx;
    return 1;
  }
  int OperateDevice(DWORD h, DWORD op) override {
    calls.push_back("operate " + std::to_string(h) + "," + std::to_string(op));
    return 1;
  }
  int SetDeviceParameter(DWORD h, DWORD p, DWORD v) override {
    calls.push_back("set " + std::to_string(p) + "=" + std::to_string(v));
    params[p] = v;
    // An unusual result on purpose: a caller that passes it on returns 5, which cannot be mistaken
    // for the plain success value 1.
    return 5;
  }
  DWORD GetDeviceParameter(DWORD h, DWORD p) override { return params[p]; }
};

class Collecting : public CMVCapture {
 public:
  std::vector<DWORD> lengths;
  void OnFrame(const BYTE*, DWORD length) override { lengths.push_back(length); }
};

class MvCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { SetMvCardLibrary(&card); }
  // The fake is a member of the fixture, so the library pointer must be cleared before it dies.
  // Captures are locals of the test body and are already destroyed by then.
  void TearDown() override { SetMvCardLibrary(nullptr); }
  RecordingCard card;
};

TEST_F(MvCaptureTest, OpenMakesTheExactCallSequence) {
  Collecting cap;
  MvOpenParam p{1, 352, 288, 15, 1};
  ASSERT_EQ(cap.Open(p), 1);
  const std::vector<std::string> expect = {
      "count", "open 0,1", "set 40=0", "set 7=0", "set 11=352", "set 10=288", "set 9=0", "set 8=0", "set 31=352",
      "set 29=352", "set 30=288", "set 28=288", "set 66=3", "set 12=0", "set 13=0", "set 14=1", "set 34=1",
      "callback 7,0", "operate 7,1"};
  // The order matters as much as the values: the callback is registered before "operate 7,1", and
  // Close below sends "operate 7,0" before it gives the handle back.
  EXPECT_EQ(card.calls, expect);
  // Pictures reach OnFrame through the callback, which returns 1.
  cap.SetFramePause([](DWORD) {});
  BYTE picture[16] = {};
  DWORD length = 16;
  EXPECT_EQ(card.callback(picture, &length, card.context, 0), 1);
  EXPECT_EQ(cap.lengths, (std::vector<DWORD>{16}));
  card.calls.clear();
  cap.Close();
  EXPECT_EQ(card.calls, (std::vector<std::string>{"operate 7,0", "close 7"}));
  EXPECT_EQ(cap.GetHandle(), 0u);
}

TEST_F(MvCaptureTest, DeviceIndexIsNotPassedOn) {
  Collecting a, b;
  ASSERT_EQ(a.Open({0, 320, 240, 15, 0}), 1);
  const auto first = card.calls;
  a.Close();
  card.calls.clear();
  ASSERT_EQ(b.Open({1, 320, 240, 15, 0}), 1);
  // The whole list matches, including "open 0,1" for device 1 and a fresh "count" from the second
  // capture object.
  EXPECT_EQ(card.calls, first);
}

TEST_F(MvCaptureTest, NoCardIsLoggedAndNeverAskedAgain) {
  card.cards = 0;
  FILE* sink = std::tmpfile();
  Log().SetDebuggerStream(sink);
  const int flags = Log().GetFlags();
  // Sends the log only to the temporary file, so its text can be searched. Flags and stream are
  // put back before the file is closed, or the logger would keep a dead stream.
  Log().SetFlags(LOG_TO_DEBUGGER);
  Collecting cap;
  EXPECT_EQ(cap.Open({0, 320, 240, 15, 0}), 0);
  EXPECT_EQ(cap.Open({0, 320, 240, 15, 0}), 0);
  Log().SetFlags(flags);
  Log().SetDebuggerStream(stderr);
  std::rewind(sink);
  std::string text;
  for (int ch; (ch = std::fgetc(sink)) != EOF;) text.push_back(static_cast<char>(ch));
  std::fclose(sink);
  EXPECT_NE(text.find("没有发现MV采集卡"), std::string::npos);
  // One "count" for two opens: the capture remembers that no card was found and fails the second
  // open without a call.
  EXPECT_EQ(card.calls, (std::vector<std::string>{"count"}));
}

TEST_F(MvCaptureTest, HandleZeroFailsTheOpen) {
  card.handle = 0;
  Collecting cap;
  EXPECT_EQ(cap.Open({0, 320, 240, 15, 0}), 0);
  // A zero handle ends the open at once: no parameter is set, and there is nothing to close.
  EXPECT_EQ(card.calls, (std::vector<std::string>{"count", "open 0,1"}));
}

TEST_F(MvCaptureTest, InputsAndStandards) {
  Collecting cap;
  ASSERT_EQ(cap.Open({0, 320, 240, 15, 0}), 1);
  ASSERT_EQ(cap.SetInputIndex(2), 1);
  EXPECT_EQ(card.params[13], 1u);
  EXPECT_EQ(card.params[14], 0u);
  // Index 3 is refused before any parameter is written, so input 2 stays selected with 13=1 and
  // 14=0.
  EXPECT_EQ(cap.SetInputIndex(3), 0);
  EXPECT_EQ(card.params[13], 1u);
  EXPECT_EQ(card.params[14], 0u);
  EXPECT_EQ(cap.SetVideoStandand(3), 5);  // the library's result
  int standard = 0;
  ASSERT_EQ(cap.GetVideoStandand(standard), 1);
  EXPECT_EQ(standard, 3);
  ASSERT_EQ(cap.Reopen({0, 320, 240, 15, 0}), 1);
  ASSERT_EQ(cap.GetVideoStandand(standard), 1);
  EXPECT_EQ(standard, 1);  // every open sets PAL
  char name[4];
  EXPECT_EQ(cap.GetInputName(2, name, sizeof name), 2u);
  EXPECT_STREQ(name, "SV");
  EXPECT_EQ(cap.GetInputName(0, name, 3), 0u);  // "AV1" and its zero need 4
  EXPECT_EQ(cap.GetInputName(3, name, sizeof name), 0u);
}

}  // namespace
