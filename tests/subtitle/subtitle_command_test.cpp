// Command 33045 with a dialog stand-in, and the relayed record it sends, byte for byte.
#include <gtest/gtest.h>

#include "login_info.h"
#include "member_table.h"
#include "subtitle_command.h"
#include "terminal_config.h"
#include "text_cp936.h"

namespace {

// Checks the relayed record as raw bytes, then runs the command with recorders in place of its
// surroundings. OnSubtitleSettings first decides whether the user may set a subtitle, then calls
// the dialog callback; if that returns true, the text goes to the window and a record built from
// the text and the settings goes to the send callback. This window just collects the texts it is
// told to show.
struct ShownSubtitles : ISubtitleWindow {
  std::vector<std::string> shown;
  void ShowSubtitle(const std::string& text) override { shown.push_back(text); }
};

std::vector<BYTE> Bytes(const RelaySubtitle& r) {
  std::vector<BYTE> out(RelaySubtitle::kSize);
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_TRUE(r.Write(out.data()));
  return out;
}

TEST(SubtitleRecord, TheRelayedRecordIsTwoHundredSixteenBytes) {
  TerminalSettings settings;
  // Four different bytes make the order visible: the colour travels lowest byte first, as 33 22 11
  // 00.
  settings.TitleFontColor = 0x00112233;
  settings.TitleBackColor = 0x00808080;
  settings.TitleRollCount = 3;
  settings.TitleDelayTime = 0;
  const std::vector<BYTE> bytes = Bytes(MakeRelaySubtitle(settings, "你好"));
  std::vector<BYTE> golden = {0x40, 0x08, 0x00, 0x00,  // RELAY_SUBTITLE, spare
                              0x33, 0x22, 0x11, 0x00,  // text colour
                              0x80, 0x80, 0x80, 0x00,  // background colour
                              0x03, 0x00, 0x00, 0x00,  // roll count, hold seconds
                              0xC4, 0xE3, 0xBA, 0xC3};  // "你好" in CP936
  // 16 bytes of header and 4 of text are written out above; the other 196 bytes of the text field
  // must be zero.
  golden.resize(216, 0);
  EXPECT_EQ(bytes, golden);
}

TEST(SubtitleRecord, ATwoHundredByteTextTravelsAsOneHundredNinetyNineAndItsNul) {
  struct Case {
    const char* name;
    std::string text;
    size_t wireBytes;
  };
  std::string chinese100;
  for (int i = 0; i < 100; ++i) chinese100 += "字";
  // The 200-byte field keeps one byte for the NUL, which leaves 199. A cut there would split the
  // last of 100 double-byte characters, so 198 remain; a leading single byte shifts the pairs, and
  // 1 + 99 * 2 = 199 fits whole.
  const Case cases[] = {
      {"199 ASCII", std::string(199, 'a'), 199},
      {"200 ASCII", std::string(200, 'a'), 199},
      {"100 double-byte characters: cut before the last whole one", chinese100, 198},
      {"a single byte and 99 double-byte characters", "a" + chinese100.substr(0, 99 * 3), 199},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BYTE> bytes = Bytes(MakeRelaySubtitle(TerminalSettings{}, c.text));
    const std::string field(bytes.begin() + 16, bytes.end());
    // None of the texts contains a NUL, so the first one found marks the length that travelled.
    EXPECT_EQ(field.find('\0'), c.wireBytes);
    EXPECT_EQ(field.substr(0, c.wireBytes), ToCp936(c.text).substr(0, c.wireBytes));
  }
}

class SubtitleCommandTest : public ::testing::Test {
 protected:
  SubtitleCommandTest()
      : members(login),
        command(login, members, settings, window,
                [this](std::string* text) {
                  ++dialogs;
                  *text = dialogText;
                  return dialogOk;
                },
                [this](const RelaySubtitle& r) {
                  sent.push_back(Bytes(r));
                  return TRUE;
                }) {
    login.ownUserId = 1;
    // The id is the user's own, so the data control state the cases set for member 1 is the user's
    // own too.
    members.AddMember(1, "me", 2);
  }

  LoginInfo login;
  CMemberTable members;
  TerminalSettings settings;
  ShownSubtitles window;
  int dialogs = 0;
  bool dialogOk = true;
  std::string dialogText = "会议开始";
  std::vector<std::vector<BYTE>> sent;
  // Declared last: it is built from the members above, and its callbacks use them.
  CSubtitleCommand command;
};

TEST_F(SubtitleCommandTest, OnlyTheChairmanOrTheChairedDataControlHolderMaySetOne) {
  struct Case {
    const char* name;
    BYTE role, mode, dataControl;
    bool allowed;
  };
  // Role 1 passes with everything else 0. Role 2 needs both mode 2 and data control state 2, and
  // the refused rows lack at least one of these.
  const Case cases[] = {
      {"chairman", 1, 0, 0, true},
      {"member", 2, 0, 0, false},
      {"member with data control, discussion", 2, 0, 2, false},
      {"member with data control, chaired", 2, 2, 2, true},
      {"member asking for data control, chaired", 2, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    login.ownRole = c.role;
    login.meetingMode = c.mode;
    members.SetDataControlState(1, c.dataControl);
    dialogs = 0;
    window.shown.clear();
    sent.clear();
    command.OnSubtitleSettings();
    EXPECT_EQ(dialogs, c.allowed ? 1 : 0);
    EXPECT_EQ(window.shown.size(), c.allowed ? 1u : 0u);
    EXPECT_EQ(sent.size(), c.allowed ? 1u : 0u);
  }
}

TEST_F(SubtitleCommandTest, OkShowsTheTextThenSendsItWithTheNewSettings) {
  login.ownRole = 1;
  // The dialog callback leaves the settings alone, so the values set here are the ones expected in
  // the record.
  settings.TitleRollCount = 0;
  settings.TitleDelayTime = 20;
  command.OnSubtitleSettings();
  EXPECT_EQ(window.shown, std::vector<std::string>{"会议开始"});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][12], 0);
  EXPECT_EQ(sent[0][14], 20);
  // Four characters of two CP936 bytes each fill bytes 16 to 23.
  EXPECT_EQ(std::string(sent[0].begin() + 16, sent[0].begin() + 24), ToCp936("会议开始"));

  dialogOk = false;  // cancelled
  command.OnSubtitleSettings();
  // The recorders are not cleared in between, so a size still at 1 means the cancelled run added
  // nothing.
  EXPECT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
