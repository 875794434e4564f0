// RELAY_SUBTITLE: who may send one, and what of it reaches the settings and the subtitle window.
#include "dispatch_fixture.h"

namespace {

constexpr size_t kHead = 12;  // the relayed-data header before the payload

// The payload begins at kHead: colours at +4 and +8, roll count at +12, hold time at +14 and text
// from +16. Of its 216 bytes, 216 - 16 = 200 are left for the text.
Msg Subtitle(DWORD sender, WORD roll, WORD hold, const std::string& text = "hi") {
  Msg m = Msg(CMD_RELAYED_DATA, kHead + 216).U32(4, sender).U16(8, 216).U16(kHead, 0x840).Size(kHead + 216);
  m.U32(kHead + 4, 0x00FF00).U32(kHead + 8, 0x000080).U16(kHead + 12, roll).U16(kHead + 14, hold).Bytes(kHead + 16, text);
  return m;
}

}  // namespace

TEST_F(DispatchTest, SubtitleFromTheChairmanBecomesTheSettingsAndTheShownText) {
  members.SetNameAndRole(kOther, "li", 1);
  // The four bytes are GBK for the two characters expected here in UTF-8, so the text is converted
  // on the way to the window.
  EXPECT_EQ(Send(Subtitle(kOther, 3, 30, "\xc4\xe3\xba\xc3")), Calls{"subtitle.ShowSubtitle(你好)"});
  EXPECT_EQ(settings.TitleFontColor, 0x00FF00u);
  EXPECT_EQ(settings.TitleBackColor, 0x000080u);
  EXPECT_EQ(settings.TitleRollCount, 3);
  EXPECT_EQ(settings.TitleDelayTime, 30);

  // A text that fills its whole field has no NUL: it ends with the field.
  EXPECT_EQ(Send(Subtitle(kOther, 1, 0, std::string(200, 'x'))),
            Calls{"subtitle.ShowSubtitle(" + std::string(200, 'x') + ")"});
}

// The chairman may send in either mode. Other roles need both the chaired mode (2) and data
// control actually held (2); a mere request (1) is not enough.
TEST_F(DispatchTest, SubtitleIsTakenOnlyFromTheChairmanOrTheChairedDataControlHolder) {
  struct Case {
    const char* name;
    BYTE role;
    BYTE meetingMode;
    BYTE dataControl;
    bool taken;
  };
  const Case cases[] = {
      {"member", 2, 0, 0, false},
      {"member holding data control, discussion", 2, 0, 2, false},
      {"member asking for data control, chaired", 2, 2, 1, false},
      {"member holding data control, chaired", 2, 2, 2, true},
      {"listener holding data control, chaired", 3, 2, 2, true},
      {"chairman, discussion", 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    members.SetNameAndRole(kOther, "li", c.role);
    members.SetDataControlState(kOther, c.dataControl);
    login.meetingMode = c.meetingMode;
    // Fresh settings for each row, so that values from a subtitle taken earlier cannot hide or
    // fake a change.
    settings = TerminalSettings{};
    const Calls calls = Send(Subtitle(kOther, 7, 9));
    if (c.taken) {
      EXPECT_EQ(calls, Calls{"subtitle.ShowSubtitle(hi)"});
      EXPECT_EQ(settings.TitleRollCount, 7);
    } else {
      EXPECT_EQ(calls, Calls{}) << "nothing shown";
      EXPECT_EQ(settings.TitleRollCount, TerminalSettings{}.TitleRollCount) << "settings untouched";
      EXPECT_EQ(settings.TitleFontColor, TerminalSettings{}.TitleFontColor);
    }
  }
  // A sender the table does not know.
  EXPECT_EQ(Send(Subtitle(99, 7, 9)), Calls{});
  EXPECT_NE(LogText().find("dropped a subtitle from 99"), std::string::npos);
}

TEST_F(DispatchTest, SubtitleValuesAreClampedToTheDialogRanges) {
  members.SetNameAndRole(kOther, "li", 1);
  struct Case {
    WORD roll, hold;
    int storedRoll, storedHold;
  };
  const Case cases[] = {
      {0, 0, 0, 0},          {10000, 3600, 10000, 3600}, {10001, 3601, 10000, 3600},
      {0x7FFF, 0x7FFF, 10000, 3600}, {0xFFFF, 0xFFFF, 0, 0},  // -1: a hold of 49 days
      {0x8000, 0x8000, 0, 0},  {5, 12, 5, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.roll << "/" << c.hold);
    Send(Subtitle(kOther, c.roll, c.hold));
    EXPECT_EQ(settings.TitleRollCount, c.storedRoll);
    EXPECT_EQ(settings.TitleDelayTime, c.storedHold);
  }
}
