// The subtitle dialog, made modeless on the offscreen platform; its refusals go through the
// standard-dialog seam.
#include <gtest/gtest.h>

#include "dlg_title_set.h"
#include "generated_skins.h"
#include "terminal_config.h"
#include "ui_test_env.h"

namespace {

// Drives the dialog with the messages a user's clicks would cause, then reads back the settings it
// was given, its modal result and the refusals it raised. The dialog holds a pointer to the
// fixture's own settings, so a test fills them before Open and finds the outcome of OK in the same
// object. A handler answers the refusal boxes and records their text. A test that opens a second
// dialog destroys the first one's window beforehand.
class TitleSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uitest::MakeGeneratedSkinFolder("dlg_title_set_test"); }

  TitleSetTest()
      : boxes([this](const StdDialogRequest& request, StdDialogAnswer& answer) {
          // Keeps the text and answers with IDOK at once, so a test can compare the refusals as
          // soon as Ok returns.
          refusals.push_back(request.text);
          answer.result = IDOK;
        }) {
    settings.TitleFontColor = 0x00FFFF;
    settings.TitleBackColor = 0x400000;
    // A roll count of 5 opens the dialog in roll mode; a count of 0 opens it in hold mode.
    settings.TitleRollCount = 5;
    settings.TitleDelayTime = 0;
  }
  ~TitleSetTest() override {
    // The destructor's body runs before the members go, so the window closes while the settings
    // and the box handler still exist.
    if (dialog) dialog->DestroyWindow();
  }

  CDlgTitleSet& Open() {
    dialog = std::make_unique<CDlgTitleSet>(nullptr, &settings);
    EXPECT_TRUE(dialog->Create(IDD_TITLE_SET, nullptr));
    return *dialog;
  }
  // The command goes to the dialog and not to the button, so a radio's check mark has to come from
  // the handling of the command. SendMessage returns after that handling, so the result can be
  // checked straight away.
  void Click(UINT id) { dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  void Ok() { dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
  bool Enabled(UINT id) { return dialog->GetDlgItem(id)->IsWindowEnabled() != FALSE; }
  bool Checked(UINT id) { return IsDlgButtonChecked(dialog.get(), static_cast<int>(id)) == BST_CHECKED; }
  void Type(UINT id, const std::string& text) { SetDlgItemText(dialog.get(), static_cast<int>(id), text.c_str()); }

  TerminalSettings settings;
  std::vector<std::string> refusals;
  // Declared after refusals, which its callback appends to, so it is destroyed before them.
  CScopedStdDialogHandler boxes;
  std::unique_ptr<CDlgTitleSet> dialog;
};

TEST_F(TitleSetTest, StartsFromTheSettingsInTheirMode) {
  Open();
  EXPECT_EQ(dialog->m_fontColor.GetColor(), 0x00FFFFu);
  EXPECT_EQ(dialog->m_backColor.GetColor(), 0x400000u);
  EXPECT_EQ(GetDlgItemInt(dialog.get(), IDC_TITLE_ROLL_EDIT), 5);
  EXPECT_TRUE(Checked(IDC_TITLE_ROLL_RADIO));
  EXPECT_FALSE(Checked(IDC_TITLE_HOLD_RADIO));
  EXPECT_TRUE(Enabled(IDC_TITLE_ROLL_EDIT));
  EXPECT_FALSE(Enabled(IDC_TITLE_HOLD_EDIT));
  EXPECT_EQ(GetDlgItemText(dialog.get(), IDC_TITLE_TEXT), "") << "the text starts empty";
  dialog->DestroyWindow();

  settings.TitleRollCount = 0;
  settings.TitleDelayTime = 40;
  Open();
  EXPECT_TRUE(Checked(IDC_TITLE_HOLD_RADIO));
  EXPECT_FALSE(Enabled(IDC_TITLE_ROLL_EDIT));
  EXPECT_TRUE(Enabled(IDC_TITLE_HOLD_EDIT));
  EXPECT_EQ(GetDlgItemInt(dialog.get(), IDC_TITLE_HOLD_EDIT), 40);
}

TEST_F(TitleSetTest, TheRadiosToggleTheirEdits) {
  Open();
  Click(IDC_TITLE_HOLD_RADIO);
  EXPECT_TRUE(Checked(IDC_TITLE_HOLD_RADIO));
  EXPECT_FALSE(Checked(IDC_TITLE_ROLL_RADIO));
  EXPECT_FALSE(Enabled(IDC_TITLE_ROLL_EDIT));
  EXPECT_TRUE(Enabled(IDC_TITLE_HOLD_EDIT));
  Click(IDC_TITLE_ROLL_RADIO);
  EXPECT_TRUE(Checked(IDC_TITLE_ROLL_RADIO));
  EXPECT_TRUE(Enabled(IDC_TITLE_ROLL_EDIT));
  EXPECT_FALSE(Enabled(IDC_TITLE_HOLD_EDIT));
}

TEST_F(TitleSetTest, HoldModeStoresRollZeroAndRollModeStoresHoldZero) {
  Open();
  Click(IDC_TITLE_HOLD_RADIO);
  Type(IDC_TITLE_HOLD_EDIT, "90");
  Type(IDC_TITLE_TEXT, "欢迎");
  dialog->m_fontColor.SetColor(0x0000FF);
  Ok();
  EXPECT_EQ(dialog->m_nModalResult, IDOK);
  // The roll edit still holds the 5 it opened with; the selected mode is what makes the stored
  // count 0.
  EXPECT_EQ(settings.TitleRollCount, 0);
  EXPECT_EQ(settings.TitleDelayTime, 90);
  EXPECT_EQ(settings.TitleFontColor, 0x0000FFu);
  EXPECT_EQ(dialog->Text(), "欢迎");
  dialog->DestroyWindow();

  settings.TitleDelayTime = 90;
  // Roll count 0 from the first half opens this dialog in hold mode, with 90 in the hold edit.
  // After the switch to roll mode that 90 must be stored as 0.
  Open();
  Click(IDC_TITLE_ROLL_RADIO);
  Type(IDC_TITLE_ROLL_EDIT, "3");
  Ok();
  EXPECT_EQ(settings.TitleRollCount, 3);
  EXPECT_EQ(settings.TitleDelayTime, 0);
  EXPECT_TRUE(refusals.empty());
}

TEST_F(TitleSetTest, RefusesWhatIsOutOfRangeAndStoresNothing) {
  struct Case {
    const char* name;
    const char* roll;
    const char* hold;
    std::string text;
    const char* refusal;  // empty: accepted
  };
  // The limit of 200 counts CP936 bytes: these 100 characters make exactly 200 and pass, though
  // they take 300 bytes in UTF-8. One more "x" makes 201.
  const std::string chinese100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "字";  // two CP936 bytes each
    return s;
  }();
  const Case cases[] = {
      {"200 bytes", "1", "0", chinese100, ""},
      {"201 bytes", "1", "0", chinese100 + "x", "输入不能多于 200 个字符。"},
      {"roll 10001", "10001", "0", "a", "请输入一个介于 0 和 10000 之间的整数。"},
      {"hold 3601", "1", "3601", "a", "请输入一个介于 0 和 3600 之间的整数。"},
      {"roll empty", "", "0", "a", "请输入一个介于 0 和 10000 之间的整数。"},
      {"roll 10000, hold 3600", "10000", "3600", "a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An accepted case writes to the settings, so each case starts from fresh ones, set before
    // Open reads them.
    settings = TerminalSettings{};
    refusals.clear();
    Open();
    Type(IDC_TITLE_ROLL_EDIT, c.roll);
    Type(IDC_TITLE_HOLD_EDIT, c.hold);
    Type(IDC_TITLE_TEXT, c.text);
    Ok();
    if (*c.refusal) {
      EXPECT_EQ(refusals, std::vector<std::string>{c.refusal});
      // -1 is the result while no button has ended the dialog.
      EXPECT_EQ(dialog->m_nModalResult, -1) << "stays open";
      EXPECT_EQ(settings.TitleRollCount, TerminalSettings{}.TitleRollCount) << "nothing stored";
      EXPECT_EQ(dialog->Text(), "");
    } else {
      EXPECT_TRUE(refusals.empty());
      EXPECT_EQ(dialog->m_nModalResult, IDOK);
      EXPECT_EQ(dialog->Text(), c.text);
    }
    dialog->DestroyWindow();
  }
}

TEST_F(TitleSetTest, CancelStoresNothing) {
  Open();
  Type(IDC_TITLE_ROLL_EDIT, "9");
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(dialog->m_nModalResult, IDCANCEL);
  EXPECT_EQ(settings.TitleRollCount, 5);
}

}  // namespace
