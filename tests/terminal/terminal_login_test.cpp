// The sign-in dialogs on their own: the login dialog's history and remembered password, the room
// dialog's automatic entry, the knock question against the fake conference server, the about
// box; each dialog is also written as a PNG.
#include <QTest>
#include <sstream>

#include "about_dlg.h"
#include "dlg_connect_server.h"
#include "dlg_knock.h"
#include "dlg_select_conf.h"
#include "fake_mcu.h"
#include "ini_file.h"
#include "login_resources.h"
#include "login_settings.h"
#include "sign_in_steps.h"
#include "terminal_test_support.h"
#include "ui_app.h"
#include "ui_bmp.h"
#include "ui_test_support.h"

using namespace terminaltest;

namespace {

// Global, so the application object exists before any test builds a dialog.
CWinApp g_app("confdesk");

// The folder is created on every call because the tests may run alone or in any order. A picture
// that cannot be saved fails the test. The name is given without its extension.
void Shot(CWnd& wnd, const std::string& name) {
  std::filesystem::create_directories(TERMINAL_SHOTS_DIR);
  EXPECT_TRUE(RenderToImage(&wnd).save(QString::fromStdString(std::string(TERMINAL_SHOTS_DIR) + "/" + name + ".png")));
}

// The application's side as the dialogs see it, recording what they ask.
class CFakeSteps : public ISignInSteps {
 public:
  // Server addresses in the order they were asked for, so a test can tell both which address was
  // used and how often.
  std::vector<std::string> versionQueries;
  int upgrades = 0, enters = 0;
  // The defaults are the smooth road: same version, room entered, upgrade started. A test flips
  // one of them before it runs the dialog.
  BOOL sameVersion = TRUE, enterResult = TRUE, upgradeStarts = TRUE;
  BOOL QueryServerVersion(const char* server) override {
    versionQueries.push_back(server);
    return TRUE;
  }
  BOOL IsSameVersion() override { return sameVersion; }
  BOOL StartUpgrade() override {
    ++upgrades;
    return upgradeStarts;
  }
  BOOL EnterRoom() override {
    ++enters;
    return enterResult;
  }
};

class LoginDialogTest : public ::testing::Test {
 protected:
  TerminalEnv env;
  // Script() is static because it is called here while the fixture itself is still being
  // constructed. The server only gets its configuration now; SetUp starts it.
  fakemcu::CFakeMcu mcu{Script()};
  CFakeSteps steps;

  static fakemcu::Script Script() {
    fakemcu::Script s;
    s.rooms = {{1001, "项目例会", 16, 2}, {1002, "周会", 8, 0}};
    s.passwords = {{"alice", "alice-pw"}};
    return s;
  }
  void SetUp() override {
    ASSERT_TRUE(mcu.Start());
    // The port is known once the server has started, and it must be written after the constructor
    // of env, which resets g_LoginInfo.
    g_LoginInfo.serverPort = mcu.Port();
  }
  // Runs after every test of this fixture, while the scratch folders still exist, so a test that
  // ticks the remember box also proves that the password's plain bytes reached no file in them.
  void TearDown() override {
    for (const std::string& folder : {env.home.Dir(), env.config.Dir()})
      EXPECT_EQ(FilesHolding(folder, "alice-pw"), std::vector<std::string>()) << folder;
  }
  // Runs the login dialog once with this step; its result state.
  int RunLogin(CModalDriver::Action act, CDlgSelectConf* select = nullptr) {
    // Stands in when a test does not care about the rooms, so that the login dialog has a room
    // dialog to work with. It lives until DoModal has returned.
    CDlgSelectConf fallback(steps);
    CDlgConnectServer dlg(steps);
    dlg.m_pSelectDlg = select ? select : &fallback;
    // Declared after the dialog and so destroyed before it; its destructor fails the test when the
    // step was not reached.
    CModalDriver driver;
    driver.Then("CDlgConnectServer", std::move(act));
    dlg.DoModal();
    return dlg.m_nResult;
  }
  static CModalDriver::Action SignIn(const std::string& server, bool remember) {
    // The values are captured by copy because the step runs later, from the driver's timer, when
    // the arguments of SignIn may be gone.
    return [server, remember](CDialog& d) {
      d.GetDlgItem(IDC_SERVER_COMBO)->SetWindowText(server.c_str());
      d.GetDlgItem(IDC_ACCOUNT_EDIT)->SetWindowText("alice");
      d.GetDlgItem(IDC_PASSWORD_EDIT)->SetWindowText("alice-pw");
      CheckDlgButton(&d, IDC_REMEMBER_CHECK, remember ? BST_CHECKED : BST_UNCHECKED);
      // Posted, not sent: the step returns to the driver before the dialog handles the button, so
      // a message box opened by the sign-in is met by a later poll.
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDC_NEXT_STEP, BN_CLICKED), 0);
    };
  }
  std::vector<std::string> HistoryKeys() {
    std::vector<std::string> keys;
    // Looks at twelve keys, IP0 to IP11, one more than the longest list expected here (eleven), so
    // a surplus entry would show up as a difference.
    for (int n = 0; n <= 11; ++n) {
      std::string value = GetPrivateProfileString(kSystemSection, ("IP" + std::to_string(n)).c_str(), "", env.Ini().c_str());
      // The list ends at the first missing or empty key; anything behind a gap is not seen.
      if (value.empty()) break;
      keys.push_back(value);
    }
    return keys;
  }
  // Writes from IP0 upwards and deletes nothing: keys beyond the end of a shorter list would keep
  // their old values.
  void WriteHistory(const std::vector<std::string>& list) {
    for (size_t n = 0; n < list.size(); ++n)
      WritePrivateProfileString(kSystemSection, ("IP" + std::to_string(n)).c_str(), list[n].c_str(), env.Ini().c_str());
  }
};

TEST_F(LoginDialogTest, TheHistoryKeepsTheNewestFirstWithoutDuplicatesAndAHostNameAsTyped) {
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("10.0.0." + std::to_string(i + 1));
  // "typed" goes into the server field and is what the history must hold; "connected" is the
  // address that the version query and g_LoginInfo must show. They differ only for the host name.
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::string typed;
    std::string connected;
    std::vector<std::string> after;
  };
  // Ten old addresses and one new make eleven keys, IP0 to IP10: the file keeps the tenth old
  // address.
  std::vector<std::string> newOnTop = {"127.0.0.1"};
  newOnTop.insert(newOnTop.end(), ten.begin(), ten.end());
  std::vector<std::string> rechosen = {"127.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.5"};
  std::vector<std::string> named = {"localhost", "10.0.0.1"};
  const std::vector<Case> cases = {
      {"ten and a new one", ten, "127.0.0.1", "127.0.0.1", newOnTop},
      {"a re-chosen address moves to the top", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "127.0.0.1", "10.0.0.5"}, "127.0.0.1",
       "127.0.0.1", rechosen},
      {"a host name is resolved and kept as typed", {"10.0.0.1"}, "localhost", "127.0.0.1", named},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves eleven keys and the second writes only five, so without a new file IP5
    // to IP10 would survive and spoil the comparison.
    std::filesystem::remove(env.Ini());
    WriteHistory(c.before);
    steps.versionQueries.clear();
    std::vector<std::string> offered;
    // The test passes its own room dialog so that it can count the fetched rooms after the login
    // dialog has closed.
    CDlgSelectConf select(steps);
    const int result = RunLogin(
        [&](CDialog& d) {
          // The list is read before anything is typed, so it holds what the dialog loaded from the
          // file.
          auto& combo = dynamic_cast<CDlgConnectServer&>(d).m_serverCombo;
          for (int i = 0; i < combo.GetCount(); ++i) {
            CString text;
            combo.GetLBText(i, text);
            offered.push_back(text.str());
          }
          // SignIn only builds the step; the second pair of parentheses runs it on this dialog.
          SignIn(c.typed, false)(d);
        },
        &select);
    // 3 is the result of an accepted sign-in; a cancelled dialog gives 0 and a started upgrade -1.
    EXPECT_EQ(result, 3);
    EXPECT_EQ(offered, std::vector<std::string>(c.before.begin(), c.before.begin() + std::min<size_t>(c.before.size(), 10)));
    EXPECT_EQ(steps.versionQueries, std::vector<std::string>{c.connected});
    EXPECT_EQ(g_LoginInfo.serverAddress, c.connected);
    EXPECT_EQ(HistoryKeys(), c.after);
    EXPECT_EQ(select.Rooms().size(), 2u);
    EXPECT_EQ(g_LoginInfo.account, "alice");
  }
  // The file is still that of the last case: localhost and 10.0.0.1.
  EXPECT_EQ(ReadServerHistory(env.Ini()).size(), 2u);
}

TEST_F(LoginDialogTest, ANameThatDoesNotResolveShowsTheAddressNoticeAndTheDialogStays) {
  CDlgSelectConf select(steps);
  CDlgConnectServer dlg(steps);
  dlg.m_pSelectDlg = &select;
  CModalDriver driver;
  driver.Then("CDlgConnectServer", SignIn("no such host.invalid", false))
      .Then("CMessageBox", [](CDialog& box) {
        // Three lines: past the 5 s of a one-line notice it still waits for its OK.
        uitest::Advance(60000);
        // -1 means that the box has not been ended yet.
        EXPECT_EQ(box.m_nModalResult, -1) << "the notice closed itself";
        box.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      })
      .Then("CDlgConnectServer", [](CDialog& d) {
        // Taken here, after the notice has closed, so the picture also shows that the dialog
        // survived the failure.
        Shot(d, "login_dialog");
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      });
  dlg.DoModal();
  // The notice names the name as typed and says that it does not resolve.
  const std::string notice = driver.seen.at(1).text;
  // Finding the text from position 0 with result 0 means that the notice starts with it. The
  // notice is the second dialog seen, after the login dialog itself.
  EXPECT_EQ(notice.rfind(kTextBadServerAddress, 0), 0u) << notice;
  EXPECT_NE(notice.find("“no such host.invalid”"), std::string::npos) << notice;
  EXPECT_NE(notice.find("无法解析"), std::string::npos) << notice;
  EXPECT_EQ(dlg.m_nResult, 0);
  // No address came out of the name, so the sign-in must stop before it asks a server for its
  // version.
  EXPECT_TRUE(steps.versionQueries.empty());
}

TEST_F(LoginDialogTest, ANewVersionAcceptedFromTheDialogStartsTheUpgradeWithResultMinusOne) {
  steps.sameVersion = FALSE;
  CDlgSelectConf select(steps);
  CDlgConnectServer dlg(steps);
  dlg.m_pSelectDlg = &select;
  CModalDriver driver;
  // The message box is the question about the new version; OK accepts it.
  driver.Then("CDlgConnectServer", SignIn("127.0.0.1", false)).Then("CMessageBox", CModalDriver::Press(IDOK));
  dlg.DoModal();
  EXPECT_EQ(dlg.m_nResult, -1);
  EXPECT_EQ(steps.upgrades, 1);
  // The upgrade is decided before the room list is fetched, so the list must still be empty.
  EXPECT_TRUE(select.Rooms().empty());
}

// An upgrade program that does not start (the application said why): the dialog stays, with no
// room list fetched, and its 取消 ends the sign-in.
TEST_F(LoginDialogTest, AnUpgradeThatDoesNotStartLeavesTheDialogOpen) {
  steps.sameVersion = FALSE;
  steps.upgradeStarts = FALSE;
  CDlgSelectConf select(steps);
  CDlgConnectServer dlg(steps);
  dlg.m_pSelectDlg = &select;
  CModalDriver driver;
  driver.Then("CDlgConnectServer", SignIn("127.0.0.1", false))
      .Then("CMessageBox", CModalDriver::Press(IDOK))
      .Then("CDlgConnectServer", CModalDriver::Press(IDCANCEL));
  dlg.DoModal();
  EXPECT_EQ(steps.upgrades, 1);
  EXPECT_NE(dlg.m_nResult, -1) << "the program would end for an upgrade that does not happen";
  // The third entry is the same dialog, not a second run: the driver records a dialog again
  // whenever it becomes the active one after another.
  EXPECT_EQ(driver.Names(), (std::vector<std::string>{"CDlgConnectServer", "CMessageBox", "CDlgConnectServer"}));
  EXPECT_TRUE(select.Rooms().empty());
}

TEST_F(LoginDialogTest, TheRememberedPasswordIsStoredProtectedAndUntickingDeletesIt) {
  // Builds a step that only looks: it copies the password field and the tick into the caller's
  // variables, then cancels. Both are held by reference, so they must outlive the run of the
  // dialog.
  auto fieldOnOpen = [&](std::string& password, int& remember) {
    return [&password, &remember](CDialog& d) {
      password = GetDlgItemText(&d, IDC_PASSWORD_EDIT).str();
      remember = static_cast<int>(IsDlgButtonChecked(&d, IDC_REMEMBER_CHECK));
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
  };
  std::string shown;
  int ticked = -1;
  // Ticked: "Reserve" 1 and "UserPWD" protected; the next start shows it.
  EXPECT_EQ(RunLogin(SignIn("127.0.0.1", true)), 3);
  std::string stored = GetPrivateProfileString(kSystemSection, "UserPWD", "", env.Ini().c_str());
  // The prefix marks the protected form; a value without it is taken as plain text.
  EXPECT_EQ(stored.rfind("sbx1:", 0), 0u);
  // The default of -1 tells a missing key from a stored 0.
  EXPECT_EQ(GetPrivateProfileInt(kSystemSection, "Reserve", -1, env.Ini().c_str()), 1u);
  RunLogin(fieldOnOpen(shown, ticked));
  EXPECT_EQ(shown, "alice-pw");
  EXPECT_EQ(ticked, 1);
  // Unticked: "Reserve" 0, "UserPWD" gone, the next start shows an empty field.
  EXPECT_EQ(RunLogin(SignIn("127.0.0.1", false)), 3);
  // The default "(none)" comes back only when the key is absent, so this proves deletion and not
  // just an emptied value.
  EXPECT_EQ(GetPrivateProfileString(kSystemSection, "UserPWD", "(none)", env.Ini().c_str()), "(none)");
  EXPECT_EQ(GetPrivateProfileInt(kSystemSection, "Reserve", -1, env.Ini().c_str()), 0u);
  RunLogin(fieldOnOpen(shown, ticked));
  EXPECT_EQ(shown, "");
  // Unticking removes the password alone; the account name stays for the next start.
  EXPECT_EQ(GetPrivateProfileString(kSystemSection, "UserName", "", env.Ini().c_str()), "alice");
  // A protected value that does not open gives an empty field, never the stored text.
  WritePrivateProfileString(kSystemSection, "Reserve", "1", env.Ini().c_str());
  // Has the prefix of a protected value but was not produced by storing a password, so opening it
  // must fail.
  WritePrivateProfileString(kSystemSection, "UserPWD", "sbx1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", env.Ini().c_str());
  RunLogin(fieldOnOpen(shown, ticked));
  EXPECT_EQ(shown, "");
}

TEST_F(LoginDialogTest, APlainPasswordOfAnEarlierVersionIsUsedOnceAndStoredProtected) {
  WritePrivateProfileString(kSystemSection, "Reserve", "1", env.Ini().c_str());
  WritePrivateProfileString(kSystemSection, "UserPWD", "plain-old", env.Ini().c_str());
  // The read has a side effect: it returns the plain password and replaces it in the file with the
  // protected form.
  const RememberedLogin login = ReadRememberedLogin(env.Ini());
  EXPECT_EQ(login.password, "plain-old");
  const std::string stored = GetPrivateProfileString(kSystemSection, "UserPWD", "", env.Ini().c_str());
  EXPECT_EQ(stored.rfind("sbx1:", 0), 0u);
  // Searches the whole file, so a copy left under another key would be found too.
  EXPECT_EQ(ReadText(env.Ini()).find("plain-old"), std::string::npos);
  // This second read starts from the converted value and so proves that it opens to the same
  // password.
  EXPECT_EQ(ReadRememberedLogin(env.Ini()).password, "plain-old");
}

// A refused password empties the password field alone; the dialog's next run (after a room that
// refused the login) shows the server and account given, not the remembered ones, and no password.
TEST_F(LoginDialogTest, ARefusedPasswordEmptiesOnlyThePasswordAndTheNextRunKeepsWhatWasGiven) {
  WriteHistory({"10.0.0.9"});
  // The stored server and account differ from those typed below, so a field that falls back to the
  // remembered values is noticed.
  WriteRememberedLogin(env.Ini(), "bob", 1, "bob-pw");
  struct Fields {
    std::string server, account, password;
  };
  // The returned step fills the given Fields and cancels; the reference must stay valid until the
  // dialog has run.
  auto read = [](Fields& f) {
    return [&f](CDialog& d) {
      f = {GetDlgItemText(&d, IDC_SERVER_COMBO).str(), GetDlgItemText(&d, IDC_ACCOUNT_EDIT).str(),
           GetDlgItemText(&d, IDC_PASSWORD_EDIT).str()};
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
  };
  CDlgSelectConf select(steps);
  // One dialog object serves both runs, as when the user comes back from a room.
  CDlgConnectServer dlg(steps);
  dlg.m_pSelectDlg = &select;
  Fields afterRefusal, nextRun;
  {
    // The block ends the first driver before the second starts; two at once would both answer the
    // same dialogs.
    CModalDriver driver;
    driver.Then("CDlgConnectServer", CModalDriver::Type({{IDC_SERVER_COMBO, "127.0.0.1"}, {IDC_ACCOUNT_EDIT, "alice"},
                                                         {IDC_PASSWORD_EDIT, "wrong"}},
                                                        IDC_NEXT_STEP));
    driver.Then("CMessageBox", CModalDriver::Press(IDOK));
    driver.Then("CDlgConnectServer", read(afterRefusal));
    dlg.DoModal();
    // Stops the test here if no message box came up, since the next line reads the second entry.
    ASSERT_GE(driver.seen.size(), 2u);
    EXPECT_EQ(driver.seen[1].text, "用户密码错误!");
  }
  EXPECT_EQ(afterRefusal.server, "127.0.0.1");
  EXPECT_EQ(afterRefusal.account, "alice");
  EXPECT_EQ(afterRefusal.password, "");
  {
    CModalDriver driver;
    driver.Then("CDlgConnectServer", read(nextRun));
    dlg.DoModal();
  }
  EXPECT_EQ(nextRun.server, "127.0.0.1");
  EXPECT_EQ(nextRun.account, "alice");
  EXPECT_EQ(nextRun.password, "") << "the remembered password is not offered after a refusal";
}

// ---- the room selection dialog ---------------------------------------------------------------

class SelectConfTest : public ::testing::Test {
 protected:
  TerminalEnv env;
  CFakeSteps steps;
  // Built from steps, which must therefore be declared before it. The same dialog serves all runs
  // of a test.
  CDlgSelectConf dlg{steps};

  // Fills the list directly, without a server. A count of 3 gives the ids 1001, 1002 and 1003 with
  // 0, 1 and 2 members online.
  void SetRooms(int count) {
    dlg.ClearRooms();
    for (int i = 0; i < count; ++i) {
      RoomInfo r;
      r.conferenceId = 1001 + static_cast<DWORD>(i);
      r.name = "会议室" + std::to_string(i + 1);
      r.maxMembers = 16;
      r.onlineMembers = static_cast<WORD>(i);
      dlg.Rooms().push_back(r);
    }
  }
};

TEST_F(SelectConfTest, APreselectedRoomOrTheOnlyRoomIsEnteredAtOnce) {
  // "enters" is how often the dialog must enter a room without a click. "entered" is checked only
  // when that is not 0.
  struct Case {
    const char* name;
    int rooms;
    DWORD preselect;
    int enters;
    DWORD entered;
  } cases[] = {
      {"preselected among three", 3, 1003, 1, 1003},
      {"the only room", 1, 0, 1, 1001},
      {"two rooms, none preselected: waits", 2, 0, 0, 0},
      {"preselected id not listed: waits", 2, 77, 0, 0},
      {"after going back: waits", 1, CDlgSelectConf::kWentBack, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRooms(c.rooms);
    dlg.m_dwPreselectId = c.preselect;
    steps.enters = 0;
    // Cleared so that the id left by an earlier case cannot satisfy the check below.
    g_LoginInfo.conferenceId = 0;
    CModalDriver driver;
    // A dialog that enters at once may be gone before the driver's timer sees it. Allow accepts
    // both; a step that was never reached would fail the test.
    if (c.enters) driver.Allow("CDlgSelectConf");
    else driver.Then("CDlgSelectConf", [](CDialog& d) {
      Shot(d, "select_conf");
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    dlg.DoModal();
    EXPECT_EQ(steps.enters, c.enters);
    // 4 is the result of an entered room; the waiting dialogs are cancelled by the step and give
    // 0.
    EXPECT_EQ(dlg.m_nResult, c.enters ? 4 : 0);
    if (c.enters) EXPECT_EQ(g_LoginInfo.conferenceId, c.entered);
  }
}

TEST_F(SelectConfTest, PrevStepForgetsTheRoomAndARefusedLoginGoesBackToo) {
  SetRooms(2);
  dlg.m_dwPreselectId = 0;
  // Any text will do: it only has to be there so that its clearing can be seen.
  g_LoginInfo.roomName = "x";
  {
    CModalDriver driver;
    driver.Then("CDlgSelectConf", CModalDriver::Press(IDC_PREV_STEP));
    dlg.DoModal();
  }
  EXPECT_EQ(dlg.m_nResult, 1);
  // The marker replaces the room id so that the next run does not enter a room by itself, even
  // when only one is listed.
  EXPECT_EQ(g_LoginInfo.conferenceId, CDlgSelectConf::kWentBack);
  EXPECT_EQ(g_LoginInfo.roomName, "");
  steps.enterResult = FALSE;
  {
    CModalDriver driver;
    // The second room (1002) is chosen and refuses the login.
    driver.Then("CDlgSelectConf", [](CDialog& d) {
      auto* list = static_cast<CListCtrl*>(d.GetDlgItem(IDC_ROOM_LIST));
      // Items count from 0, so 1 is the second room. The last argument is the mask of the states
      // that change.
      list->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDC_NEXT_STEP, BN_CLICKED), 0);
    });
    dlg.DoModal();
  }
  // Counts over both runs: going back in the first one entered nothing.
  EXPECT_EQ(steps.enters, 1);
  EXPECT_EQ(dlg.m_nResult, 1);
  EXPECT_EQ(g_LoginInfo.conferenceId, CDlgSelectConf::kWentBack);
  EXPECT_TRUE(dlg.TakeRefusal());
  EXPECT_FALSE(dlg.TakeRefusal()) << "told once";
  // Back in the list, the refused room is selected again, not entered: the user enters it or
  // picks another.
  SetRooms(2);
  // With the marker set the dialog waits, which leaves the time to look at the selection.
  dlg.m_dwPreselectId = CDlgSelectConf::kWentBack;
  int selected = -1;
  {
    CModalDriver driver;
    driver.Then("CDlgSelectConf", [&selected](CDialog& d) {
      // A start of -1 searches from the first item; the result is -1 when nothing is selected.
      selected = static_cast<CListCtrl*>(d.GetDlgItem(IDC_ROOM_LIST))->GetNextItem(-1, LVNI_SELECTED);
      d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    dlg.DoModal();
  }
  EXPECT_EQ(steps.enters, 1);
  EXPECT_EQ(selected, 1) << "room 1002, the one refused";
}

// ---- the knock question ----------------------------------------------------------------------

class KnockTest : public ::testing::Test {
 protected:
  TerminalEnv env;
  fakemcu::CFakeMcu mcu{Script()};
  LoginInfo info;
  CMemberTable members;
  // Works on this fixture's own login data and member table, not on the globals. It takes both by
  // constructor and so is declared after them.
  CCommandManager commands{info, members};

  static fakemcu::Script Script() {
    fakemcu::Script s;
    s.rooms = {{1001, "项目例会", 16, 0}};
    s.chairman = "alice";
    return s;
  }
  void SetUp() override {
    ASSERT_TRUE(mcu.Start());
    info.serverAddress = "127.0.0.1";
    info.serverPort = mcu.Port();
    info.userName = "alice";
    info.password = "pw";
    info.conferenceId = 1001;
    std::string error;
    // The answer to a knock travels over the connection that this login opens, so nothing below is
    // worth running without it.
    ASSERT_TRUE(commands.Login(&info, error)) << error;
  }
  void TearDown() override { commands.Close(); }

  // Builds the 32-byte request: the code 1E 08, two zero bytes, the id in bytes 4 to 7 and the
  // name in bytes 8 to 31, padded with zeros.
  static std::vector<BYTE> Knock(DWORD id, const std::string& nameBytes) {
    std::vector<BYTE> m(32, 0);
    m[0] = 0x1E;
    m[1] = 0x08;
    // Lowest byte first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) m[4 + i] = static_cast<BYTE>(id >> (8 * i));
    // Longer names are cut at 24 bytes. A name of exactly 24 fills the field and leaves no zero to
    // end it.
    std::copy(nameBytes.begin(), nameBytes.begin() + std::min<size_t>(nameBytes.size(), 24), m.begin() + 8);
    return m;
  }
  // Waits for a request with the knock code and gives its bytes, or an empty vector when none
  // arrives, which then fails the caller's comparison.
  std::vector<BYTE> AnswerOnTheServer() {
    auto got = mcu.WaitForRequest([](const fakemcu::Received& r) {
      return r.payload.size() >= 2 && r.payload[0] == 0x1E && r.payload[1] == 0x08;
    });
    return got ? std::vector<BYTE>(got->payload.begin(), got->payload.end()) : std::vector<BYTE>();
  }
};

TEST_F(KnockTest, AdmitAndRefuseSendTheTwelveByteAnswerOnce) {
  struct Case {
    UINT button;
    BYTE admit;
  } cases[] = {{IDOK, 1}, {IDCANCEL, 0}};
  // Four different bytes, so that a wrong byte order in the answer cannot go unnoticed.
  DWORD id = 0x01020304;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.admit);
    // Otherwise the second case would find the answer of the first.
    mcu.ClearRequests();
    const auto message = Knock(id, "bob");
    CDlgKnock* dlg = CDlgKnock::Open(message.data(), message.size(), commands);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->m_text.GetWindowText().str(), "用户(bob)请求进入会议室");
    if (c.admit) Shot(*dlg, "knock");
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
    uitest::Pump();
    EXPECT_EQ(CDlgKnock::OpenCount(), 0u);
    // The id comes back in bytes 4 to 7 and the decision in byte 8. The first case ends in 04 03
    // 02 01 01 00 00 00, the second in 05 03 02 01 00 00 00 00.
    const std::vector<BYTE> expected = {0x1E, 0x08, 0, 0, static_cast<BYTE>(id), 0x03, 0x02, 0x01, c.admit, 0, 0, 0};
    EXPECT_EQ(AnswerOnTheServer(), expected);
    ++id;
  }
}

TEST_F(KnockTest, ANameFillingAllTwentyFourBytesShowsThemAndOneDialogPerRequestId) {
  // 24 letters, so the name ends with the message and not at a zero byte.
  const auto message = Knock(9, "ABCDEFGHIJKLMNOPQRSTUVWX");
  CDlgKnock* first = CDlgKnock::Open(message.data(), message.size(), commands);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetUserName(), "ABCDEFGHIJKLMNOPQRSTUVWX");
  // Request 9 is already on the screen; the repeated message opens nothing and gives null.
  EXPECT_EQ(CDlgKnock::Open(message.data(), message.size(), commands), nullptr);
  // A message cut short after the id still opens, with the name it holds.
  const std::vector<BYTE> shortMessage(message.begin(), message.begin() + 12);
  std::vector<BYTE> shortOther = shortMessage;
  // Byte 4 is the lowest of the id, so this is request 10. With id 9 it would be turned away as a
  // repeat.
  shortOther[4] = 10;
  CDlgKnock* cut = CDlgKnock::Open(shortOther.data(), shortOther.size(), commands);
  ASSERT_NE(cut, nullptr);
  // Twelve bytes less four of header and four of id leave four for the name.
  EXPECT_EQ(cut->GetUserName(), "ABCD");
  // At most eight at once.
  for (DWORD id = 11; id < 20; ++id) {
    // Ids 11 to 19 are nine requests on top of the two dialogs already open, so the last ones go
    // over the limit and open nothing.
    const auto m = Knock(id, "x");
    CDlgKnock::Open(m.data(), m.size(), commands);
  }
  EXPECT_EQ(CDlgKnock::OpenCount(), CDlgKnock::kMaxOpen);
  // Closing by other means sends nothing.
  mcu.ClearRequests();
  first->SendMessage(WM_CLOSE);
  uitest::Pump();
  EXPECT_EQ(CDlgKnock::OpenCount(), CDlgKnock::kMaxOpen - 1);
  while (CDlgKnock::OpenCount() > 0) {
    // Close the rest without answering.
    CWnd* active = CWnd::GetActiveWindow();
    auto* knock = dynamic_cast<CDlgKnock*>(active);
    // Ends the loop when another window is active; otherwise it would never finish.
    if (!knock) break;
    knock->SendMessage(WM_CLOSE);
    uitest::Pump();
  }
  // A heartbeat after them: once the server has it, it has read everything sent before.
  const size_t before = mcu.Requests().size();
  commands.SendHeartbeat();
  EXPECT_TRUE(mcu.WaitForCount(before + 1));
  for (const fakemcu::Received& r : mcu.Requests())
    EXPECT_FALSE(r.payload.size() >= 2 && r.payload[0] == 0x1E && r.payload[1] == 0x08);
}

// ---- the about box ---------------------------------------------------------------------------

TEST(AboutBox, TakesItsBitmapsSizeAndOneClickClosesIt) {
  TerminalEnv env;
  RegisterLoginResources();
  const QImage picture = ReadBmpFile(ResolveSkinPath(kAboutBitmapPath));
  // Without the picture there is no size to compare with.
  ASSERT_FALSE(picture.isNull());
  CSize shown;
  {
    CAboutDlg about;
    CModalDriver driver;
    driver.Then("CAboutDlg", [&](CDialog& d) {
      CRect r;
      d.GetWindowRect(&r);
      shown = r.Size();
      Shot(d, "about");
      // Clicks the picture itself, away from any button; the click must close the box as a cancel.
      QTest::mouseClick(d.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    });
    EXPECT_EQ(about.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(shown, CSize(picture.width(), picture.height()));

  // Without the bitmap: the template's size.
  CScratchFolder empty{"session-test"};
  SetProgramFolderForTest(empty.Dir() + "/");
  const std::string oldCwd = std::filesystem::current_path().string();
  // The working directory moves along with the program folder, so a relative path cannot find the
  // bitmap either.
  std::filesystem::current_path(empty.Dir());
  {
    CAboutDlg about;
    CModalDriver driver;
    driver.Then("CAboutDlg", [&](CDialog& d) {
      CRect r;
      d.GetWindowRect(&r);
      shown = r.Size();
      d.PostMessage(WM_CLOSE);
    });
    about.DoModal();
  }
  // Put back while the scratch folder still exists; both this and the program folder are shared by
  // the later tests of the process.
  std::filesystem::current_path(oldCwd);
  SetProgramFolderForTest(ProgramFolder());
  // The template gives 350 by 159 in dialog units, which depend on the font and so are converted
  // before comparing.
  EXPECT_EQ(shown, CSize(DialogUnitsToPixelsX(350), DialogUnitsToPixelsY(159)));
}

}  // namespace
