// The terminal program's start-up, sign-in loop and shut-down against the local meeting server,
// with the dialogs answered as a user would and stand-in selfupdate and lobby programs.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "login_block_fields.h"
#include "about_dlg.h"
#include "dlg_connect_server.h"
#include "dlg_select_conf.h"
#include "fake_mcu_wire.h"
#include "fake_meeting.h"
#include "ini_file.h"
#include "lobby_link.h"
#include "login_resources.h"
#include "main_window.h"
#include "paths.h"
#include "process_start.h"
#include "session_strings.h"
#include "terminal_app.h"
#include "terminal_run_lock.h"
#include "terminal_test_support.h"
#include "upgrade_recovery.h"

using namespace terminaltest;

namespace {

constexpr const char* kAlicePassword = "alice-pw";
constexpr DWORD kRoom = 1001;

fakemcu::Script RoomScript() {
  fakemcu::Script script;
  std::string error;
  EXPECT_TRUE(fakemcu::LoadScript(TERMINAL_ROOM_JSON, script, error)) << error;
  return script;
}

// A process id that belonged to a process that has ended.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class TerminalAppTest : public ::testing::Test {
 protected:
  TerminalEnv env;
  fakemeeting::CFakeMeeting meeting{RoomScript()};
  std::istringstream input;
  std::ostringstream warnings;
  int audioInits = 0, audioReleases = 0;
  std::vector<std::string> argStorage;
  std::vector<char*> argv;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(meeting.Start(0, &error)) << error;
    WriteIni("2.0.0");
  }
  void TearDown() override {
    // The password reached no log, no ini, no report of a started program.
    for (const std::string& folder : {env.home.Dir(), env.runtime.Dir(), env.config.Dir()})
      EXPECT_EQ(FilesHolding(folder, kAlicePassword), std::vector<std::string>()) << folder;
  }

  void WriteIni(const std::string& version) {
    ASSERT_TRUE(fakemeeting::WriteTerminalPorts(env.Ini(), meeting.Ports()));
    WritePrivateProfileString(kBaseSection, "Version", version.c_str(), env.Ini().c_str());
  }
  TerminalAppHooks Hooks() {
    TerminalAppHooks hooks;
    hooks.programDir = ProgramFolder();
    hooks.passwordInput = &input;
    hooks.warnings = &warnings;
    hooks.audioInit = [this](int kind, int rate) {
      EXPECT_EQ(kind, 0);
      EXPECT_EQ(rate, 16000);
      return ++audioInits;
    };
    hooks.audioRelease = [this] { return ++audioReleases; };
    return hooks;
  }
  // `adjust` changes the hooks before the start.
  BOOL Start(CTerminalApp& app, std::vector<std::string> args, const std::string& stdinText = "",
             const std::function<void(TerminalAppHooks&)>& adjust = {}) {
    argStorage = {"/opt/confdesk/confdesk"};
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    argv.clear();
    for (std::string& s : argStorage) argv.push_back(s.data());
    input.str(stdinText);
    input.clear();
    app.SetCommandLine(static_cast<int>(argv.size()), argv.data());
    TerminalAppHooks hooks = Hooks();
    if (adjust) adjust(hooks);
    app.SetHooks(hooks);
    return app.InitInstance();
  }
  // Closes the main window the way the user does while the program's message loop runs: the
  // loop ends with the window.
  void CloseMainWindow(CTerminalApp& app) {
    ASSERT_NE(app.m_pMainWnd, nullptr);
    app.m_pMainWnd->PostMessage(WM_CLOSE);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(g_pMainFrame, nullptr);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
  }
  // The first byte of each handshake the server received, in order (1 version, 2 rooms, 3 login).
  std::vector<int> Handshakes() {
    std::vector<int> kinds;
    for (const fakemcu::Received& r : meeting.Room().Requests())
      if (r.userId == 0 && !r.payload.empty()) kinds.push_back(r.payload[0]);
    return kinds;
  }
  std::string LogText() { return ReadText(GetAppFilePath(".log")); }
  std::string LastLogLine() { return LastLineOf(LogText()); }
  // The real program's log (named after the program).
  std::string LastProgramLogLine() { return LastLineOf(ReadText(env.home.Path("confdesk.log"))); }
  // Asks the real program's test probe until a visible window of the class shows (up to 30 s).
  static bool WaitForProbedWindow(const std::string& probe, const std::string& windowClass) {
    const std::string command = std::string(PROBECTL_PATH) + " '" + probe + "' '{\"cmd\":\"state\"}' 2>/dev/null";
    for (int i = 0; i < 600; ++i) {
      std::string answer;
      if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) answer.append(buf, n);
        pclose(p);
      }
      if (answer.find("\"class\":\"" + windowClass + "\"") != std::string::npos) return true;
      usleep(50000);
    }
    return false;
  }
  static std::string LastLineOf(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.substr(text.find_last_of('\n') + 1);
  }
  // A block as lobby leaves it: its sign-in and its process at 92.
  void WriteLobbyBlock(CShareMemory& block, DWORD presencePid) {
    ASSERT_TRUE(block.Open(kLoginShareName, kLoginShareBlockSize)) << block.GetError();
    CShareMemoryLock lock(block);
    CLoginShareBlock b(block.GetView());
    b.Zero();
    b.SetUserName("alice");
    b.SetPassword(kAlicePassword);
    b.SetServerAddress("127.0.0.1");
    b.SetPresencePid(presencePid);
  }
};

TEST_F(TerminalAppTest, CommandLineSignInAsksTheVersionBeforeTheRoomListAndEntersThePreselectedRoom) {
  CTerminalApp app;
  CModalDriver driver;
  driver.Allow("CDlgSelectConf");
  ASSERT_TRUE(Start(app, {"127.0.0.1", "alice", "-", "1001"}, "alice-pw\n"));
  EXPECT_EQ(Handshakes(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(app.GetFinalState(), kStateSignedIn);
  EXPECT_EQ(g_LoginInfo.conferenceId, kRoom);
  EXPECT_EQ(g_LoginInfo.roomName, "项目例会");
  EXPECT_EQ(audioInits, 1);
  ASSERT_NE(g_pMainFrame, nullptr);
  EXPECT_EQ(app.m_pMainWnd, g_pMainFrame);
  EXPECT_TRUE(g_pMainFrame->IsWindowVisible());
  EXPECT_TRUE(g_pMainFrame->IsZoomed());
  EXPECT_EQ(driver.Names(), std::vector<std::string>(driver.seen.size(), "CDlgSelectConf"));
  CloseMainWindow(app);
  app.ExitInstance();
  EXPECT_EQ(audioReleases, 1);
  EXPECT_EQ(LastLogLine().substr(LastLogLine().find('\t') + 1), "程序退出");
  EXPECT_NE(LogText().find("开始启动程序!"), std::string::npos);
}

TEST_F(TerminalAppTest, LobbySignInInTheBlockGoesStraightToTheRoomsAndADeadLobbyPidZeroesTheBlockAtExit) {
  CShareMemory lobbyBlock;
  WriteLobbyBlock(lobbyBlock, static_cast<DWORD>(DeadPid()));
  CTerminalApp app;
  CModalDriver driver;
  driver.Allow("CDlgSelectConf");
  ASSERT_TRUE(Start(app, {}));
  EXPECT_EQ(Handshakes(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(g_LoginInfo.account, "alice");
  const std::vector<std::string> names = driver.Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "CDlgConnectServer"), 0);
  CloseMainWindow(app);
  app.ExitInstance();
  const BlockFields f = BlockFields::Read(lobbyBlock);
  EXPECT_EQ(f.presencePid, 0u);
  EXPECT_EQ(f.user, "");
  EXPECT_EQ(f.password, "");
  EXPECT_EQ(f.server, "");
}

TEST_F(TerminalAppTest, WithALiveLobbyOnlyTheTerminalsFieldsAreClearedAtExit) {
  InstallStub(STUB_LOBBY_PATH, env.runtime.Path("bin/lobby"));
  pid_t lobbyPid = 0;
  std::string error;
  ASSERT_TRUE(StartProcess({env.runtime.Path("bin/lobby")}, {}, &lobbyPid, &error)) << error;
  ASSERT_NE(WaitForReport(env.StubReport()).find("ready"), std::string::npos);
  CShareMemory lobbyBlock;
  WriteLobbyBlock(lobbyBlock, static_cast<DWORD>(lobbyPid));
  CTerminalApp app;
  CModalDriver driver;
  driver.Allow("CDlgSelectConf");
  ASSERT_TRUE(Start(app, {}));
  {
    // The main window's hand-over (not built here) records the terminal and the same-login flag.
    CShareMemoryLock lock(lobbyBlock);
    CLoginShareBlock(lobbyBlock.GetView()).SetTerminalPid(static_cast<DWORD>(getpid()));
    CLoginShareBlock(lobbyBlock.GetView()).SetSameLogin(1);
  }
  CloseMainWindow(app);
  app.ExitInstance();
  const BlockFields f = BlockFields::Read(lobbyBlock);
  EXPECT_EQ(f.presencePid, static_cast<DWORD>(lobbyPid));
  EXPECT_EQ(f.terminalPid, 0u);
  EXPECT_EQ(f.sameLogin, 0u);
  EXPECT_EQ(f.user, "alice");
  EXPECT_EQ(f.server, "127.0.0.1");
  {
    // Zero the password in the block before the folder checks look at the block file.
    CShareMemoryLock lock(lobbyBlock);
    CLoginShareBlock(lobbyBlock.GetView()).Zero();
  }
  StopProcess(lobbyPid, "lobby");
}

TEST_F(TerminalAppTest, AZeroedBlockOpensTheLoginDialog) {
  CShareMemory lobbyBlock;
  WriteLobbyBlock(lobbyBlock, 0);
  {
    CShareMemoryLock lock(lobbyBlock);
    CLoginShareBlock(lobbyBlock.GetView()).Zero();
  }
  CTerminalApp app;
  CModalDriver driver;
  driver.Then("CDlgConnectServer", CModalDriver::Press(IDCANCEL));
  EXPECT_FALSE(Start(app, {}));
  EXPECT_EQ(Handshakes(), std::vector<int>());
  app.ExitInstance();
}

TEST_F(TerminalAppTest, AFailedVersionQueryShowsItsTextAndEndsTheProgram) {
  meeting.Room().UpdateScript([](fakemcu::Script& s) { s.versionStatus = 0x108; });
  CTerminalApp app;
  CModalDriver driver;
  driver.Then("CMessageBox", CModalDriver::Press(IDOK));
  EXPECT_FALSE(Start(app, {"127.0.0.1", "alice", "-", "1001"}, "alice-pw\n"));
  ASSERT_EQ(driver.seen.size(), 1u);
  EXPECT_EQ(driver.seen[0].text, "服务器创建命令接收对象失败!");
  EXPECT_EQ(Handshakes(), std::vector<int>{1});
  EXPECT_EQ(app.ExitInstance(), 1) << "the program could not sign in: a failure status";
}

TEST_F(TerminalAppTest, ANewVersionAcceptedStartsSelfupdateAndEndsWithoutAMainWindow) {
  WriteIni("1.0.0");
  InstallStub(STUB_SELFUPDATE_PATH, ProgramFolder() + "selfupdate");
  CTerminalApp app;
  CModalDriver driver;
  driver.Then("CMessageBox", CModalDriver::Press(IDOK));
  ASSERT_TRUE(Start(app, {"127.0.0.1", "alice", "-", "1001"}, "alice-pw\n"));
  EXPECT_EQ(driver.seen.at(0).text, "检测到新版本,是否立即升级?");
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_EQ(app.GetFinalState(), kStateUpgrading);
  EXPECT_EQ(app.Run(), 0);  // ends at once
  const std::string report = WaitForReport(env.StubReport());
  EXPECT_EQ(ReportValue(report, "arg 0"), ProgramFolder() + "selfupdate");
  EXPECT_EQ(ReportValue(report, "arg 1"), "127.0.0.1:" + std::to_string(meeting.Ports().http));
  EXPECT_EQ(ReportValue(report, "arg 2"), GetProgramName() + ".zip");
  EXPECT_EQ(ReportValue(report, "arg 3"), "(none)");
  EXPECT_EQ(ReportValue(report, "cwd") + "/", ProgramFolder());
  EXPECT_EQ(Handshakes(), std::vector<int>{1});
  app.ExitInstance();
}

// The user accepts the new version but selfupdate is not in the program's folder: a notice names
// the program and says why in the user's words before the program ends (status 1), instead of an
// end that looks like an upgrade under way.
TEST_F(TerminalAppTest, AnUpgradeProgramThatDoesNotStartIsToldBeforeTheProgramEnds) {
  WriteIni("1.0.0");
  std::filesystem::remove(ProgramFolder() + "selfupdate");
  CTerminalApp app;
  CModalDriver driver;
  driver.Then("CMessageBox", CModalDriver::Press(IDOK)).Then("CMessageBox", CModalDriver::Press(IDOK));
  EXPECT_FALSE(Start(app, {"127.0.0.1", "alice", "-", "1001"}, "alice-pw\n"));
  ASSERT_EQ(driver.seen.size(), 2u);
  EXPECT_EQ(driver.seen[0].text, "检测到新版本,是否立即升级?");
  const std::string notice = driver.seen[1].text;
  EXPECT_NE(notice.find(ProgramFolder() + "selfupdate"), std::string::npos) << notice;
  EXPECT_NE(notice.find("文件或文件夹不存在"), std::string::npos) << notice;
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_EQ(Handshakes(), std::vector<int>{1});
  EXPECT_EQ(app.ExitInstance(), 1);
}

// An upgrade a crash interrupted left selfupdate's journal: before anything else (no question to
// the server, no dialog) selfupdate's recovery runs, and the program starts again from the folder
// it put right; when the recovery fails, the user is told what to run and the program ends.
TEST_F(TerminalAppTest, AnUnfinishedUpgradeIsPutRightBeforeAnythingElse) {
  struct Case {
    const char* name;
    const char* ending;  // the stand-in selfupdate's last line
    bool recovered;
  } cases[] = {
      {"selfupdate puts the folder right", "rm -f \"$dir/.selfupdate.journal\"", true},
      {"selfupdate fails", "exit 1", false},
      {"selfupdate leaves the journal", "exit 0", false},
  };
  const std::string cwd = std::filesystem::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScratchFolder folder{"confdesk-test"};
    WriteText(folder.Path(".selfupdate.journal"), "stage\t.selfupdate.stage-1\n");
    WriteText(folder.Path("selfupdate"), std::string("#!/bin/sh\ndir=$(dirname \"$0\")\necho \"$@\" >> \"$dir/args\"\n") +
                                             c.ending + "\n");
    ASSERT_EQ(chmod(folder.Path("selfupdate").c_str(), 0755), 0);
    CTerminalApp app;
    CModalDriver driver;
    if (!c.recovered) driver.Then("CMessageBox", CModalDriver::Press(IDOK));
    int restarts = 0;
    EXPECT_FALSE(Start(app, {"127.0.0.1", "alice", "-", "1001"}, "alice-pw\n", [&](TerminalAppHooks& hooks) {
      hooks.programDir = folder.Dir() + "/";
      hooks.restartProgram = [&] {
        ++restarts;
        return true;
      };
    }));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(ReadText(folder.Path("args")), "--recover\n");
    EXPECT_EQ(Handshakes(), std::vector<int>{}) << "the server was asked before the folder was right";
    EXPECT_EQ(restarts, c.recovered ? 1 : 0);
    if (c.recovered) {
      EXPECT_TRUE(driver.seen.empty());
    } else {
      ASSERT_EQ(driver.seen.size(), 1u);
      EXPECT_EQ(driver.seen[0].text, kTextUnfinishedUpgrade);
    }
    EXPECT_EQ(app.ExitInstance(), c.recovered ? 0 : 1);
  }
}

// The log is kept across starts: the start that has selfupdate put an interrupted upgrade right,
// the program started again from the folder put right (the same process, as its exec is), and
// the user's next terminal on the same folder. Every start's lines stay, each start line naming
// its process.
TEST_F(TerminalAppTest, EveryStartsLinesStayInTheLogTheUpgradeRepairsIncluded) {
  const std::string cwd = std::filesystem::current_path();
  CScratchFolder folder{"confdesk-test"};
  WriteText(folder.Path(".selfupdate.journal"), "stage\t.selfupdate.stage-1\n");
  WriteText(folder.Path("selfupdate"), "#!/bin/sh\nrm -f \"$(dirname \"$0\")/.selfupdate.journal\"\n");
  ASSERT_EQ(chmod(folder.Path("selfupdate").c_str(), 0755), 0);
  {
    CTerminalApp app;
    CModalDriver driver;
    EXPECT_FALSE(Start(app, {"127.0.0.1", "alice", "-", "1001"}, "alice-pw\n", [&](TerminalAppHooks& hooks) {
      hooks.programDir = folder.Dir() + "/";
      hooks.restartProgram = [] { return true; };
    }));
    std::filesystem::current_path(cwd);
    app.ExitInstance();
  }
  for (int start = 0; start < 2; ++start) {
    CTerminalApp app;
    CModalDriver driver;
    driver.Allow("CDlgSelectConf");
    ASSERT_TRUE(Start(app, {"127.0.0.1", "alice", "-", "1001"}, "alice-pw\n"));
    CloseMainWindow(app);
    app.ExitInstance();
  }
  const std::string log = LogText();
  const std::string startLine = "开始启动程序! (process " + std::to_string(getpid()) + ")";
  std::vector<size_t> starts;
  for (size_t at = log.find(startLine); at != std::string::npos; at = log.find(startLine, at + 1)) starts.push_back(at);
  ASSERT_EQ(starts.size(), 3u) << log;
  const size_t repaired = log.find("selfupdate put the program folder right");
  EXPECT_GT(repaired, starts[0]) << log;
  EXPECT_LT(repaired, starts[1]) << "the repair's lines come before the start that followed it\n" << log;
  EXPECT_LT(log.find("程序退出"), starts[2]) << "the second terminal's start follows the first's end\n" << log;
  EXPECT_FALSE(std::filesystem::exists(GetAppFilePath(".log") + ".bak"));
}

// A log grown past its size begins afresh at the next start, the old one kept as ".bak"; a
// smaller one is added to.
TEST_F(TerminalAppTest, ALogPastItsSizeIsKeptBesideTheNewOne) {
  const std::string path = GetAppFilePath(".log");
  struct Case {
    const char* what;
    off_t size;
    bool addedTo;
  } cases[] = {{"a log of 9 MB", 9 << 20, true}, {"a log of 10 MB", 10 << 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path + ".bak");
    WriteText(path, "an earlier start's line\n");
    ASSERT_EQ(truncate(path.c_str(), c.size), 0);
    CTerminalApp app;
    CModalDriver driver;
    driver.Then("CDlgConnectServer", CModalDriver::Press(IDCANCEL));
    EXPECT_FALSE(Start(app, {}));
    app.ExitInstance();
    const std::string log = LogText();
    EXPECT_EQ(log.rfind("an earlier start's line", 0) == 0, c.addedTo);
    EXPECT_NE(log.find("开始启动程序! (process "), std::string::npos);
    EXPECT_EQ(std::filesystem::exists(path + ".bak"), !c.addedTo);
    if (!c.addedTo) EXPECT_EQ(ReadText(path + ".bak").rfind("an earlier start's line", 0), 0u);
  }
}

TEST_F(TerminalAppTest, ANewVersionDeclinedGoesOnToTheRooms) {
  WriteIni("1.0.0");
  CTerminalApp app;
  CModalDriver driver;
  driver.Allow("CDlgSelectConf").Then("CMessageBox", CModalDriver::Press(IDCANCEL));
  ASSERT_TRUE(Start(app, {"127.0.0.1", "alice", "-", "1001"}, "alice-pw\n"));
  EXPECT_EQ(Handshakes(), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(env.StubReport()));
  CloseMainWindow(app);
  app.ExitInstance();
}

TEST_F(TerminalAppTest, AFailedRoomListShowsItsTextForFiveSecondsThenTheLoginDialog) {
  meeting.Room().UpdateScript([](fakemcu::Script& s) { s.roomListStatus = 2; });
  CTerminalApp app;
  CModalDriver driver;
  driver
      .Then("CMessageBox",
            [](CDialog& box) {
              uitest::Advance(4999);
              EXPECT_TRUE(box.IsWindowVisible()) << "still up a millisecond before 5 s";
              uitest::Advance(1);
            })
      .Then("CDlgConnectServer", CModalDriver::Press(IDCANCEL));
  EXPECT_FALSE(Start(app, {"127.0.0.1", "alice", "-"}, "alice-pw\n"));
  EXPECT_EQ(driver.seen.at(0).text, "无您可以参加的会议室！");
  EXPECT_EQ(app.GetFinalState(), kStateEnd);
  app.ExitInstance();
}

TEST_F(TerminalAppTest, ShutDownAfterCancelSavesSettingsEmptiesTempAndLogsItsLastLine) {
  CTerminalApp app;
  CModalDriver driver;
  driver.Then("CDlgConnectServer", CModalDriver::Press(IDCANCEL));
  EXPECT_FALSE(Start(app, {}));
  // Temp exists; put a file, a folder and a link to a file outside into it.
  const std::string temp = env.home.Path("Temp");
  ASSERT_TRUE(std::filesystem::is_directory(temp));
  const std::string outside = env.home.Path("keep.txt");
  WriteText(outside, "kept");
  WriteText(temp + "/page.bmp", "x");
  std::filesystem::create_directories(temp + "/sub/.hidden");
  WriteText(temp + "/sub/.hidden/f", "x");
  std::filesystem::create_symlink(outside, temp + "/link");
  std::filesystem::create_directory_symlink(env.home.Dir(), temp + "/homelink");
  app.ExitInstance();
  EXPECT_TRUE(std::filesystem::is_directory(temp));
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  EXPECT_EQ(ReadText(outside), "kept");
  EXPECT_TRUE(std::filesystem::exists(env.Ini()));
  CIniFile ini;
  ASSERT_TRUE(ini.Load(env.Ini()));
  std::string value;
  EXPECT_TRUE(ini.Get(kSystemSection, "AudioCapture", value));
  for (const char* folder : {"Record", "RecvFile", "Photo"}) EXPECT_TRUE(std::filesystem::is_directory(env.home.Path(folder))) << folder;
  EXPECT_EQ(LastLogLine().substr(LastLogLine().find('\t') + 1), "程序退出");
  EXPECT_EQ(audioReleases, 1);
}

TEST_F(TerminalAppTest, ARefusedLoginShowsTheServersTextAndGoesBackToTheLoginDialog) {
  meeting.Room().UpdateScript([](fakemcu::Script& s) { s.loginStatus = 0x104; });
  CTerminalApp app;
  CModalDriver driver;
  driver.Allow("CDlgSelectConf")
      .Then("CMessageBox", CModalDriver::Press(IDOK))
      .Then("CDlgConnectServer", CModalDriver::Press(IDCANCEL));
  EXPECT_FALSE(Start(app, {"127.0.0.1", "alice", "-", "1001"}, "alice-pw\n"));
  std::vector<std::string> texts;
  for (const auto& s : driver.seen) if (s.name == "CMessageBox") texts.push_back(s.text);
  EXPECT_EQ(texts, std::vector<std::string>{"用户密码错误!"});
  EXPECT_EQ(g_LoginInfo.conferenceId, CDlgSelectConf::kWentBack);
  app.ExitInstance();
}

TEST_F(TerminalAppTest, GoingBackFromTheRoomsMakesTheNextRoomDialogWait) {
  meeting.Room().UpdateScript([](fakemcu::Script& s) { s.rooms.push_back({1002, "第二会议室", 8, 0}); });
  CTerminalApp app;
  CModalDriver driver;
  int selectedOnReturn = 0;
  driver.Then("CDlgSelectConf", CModalDriver::Press(IDC_PREV_STEP))
      .Then("CDlgConnectServer",
            CModalDriver::Type({{IDC_SERVER_COMBO, "127.0.0.1"}, {IDC_ACCOUNT_EDIT, "alice"}, {IDC_PASSWORD_EDIT, kAlicePassword}},
                               IDC_NEXT_STEP))
      .Then("CDlgSelectConf", [&](CDialog& d) {
        auto& select = dynamic_cast<CDlgSelectConf&>(d);
        selectedOnReturn = select.m_list.GetNextItem(-1, LVNI_SELECTED);
        EXPECT_EQ(select.m_dwPreselectId, CDlgSelectConf::kWentBack);
        EXPECT_EQ(select.m_list.GetItemCount(), 2);
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      });
  EXPECT_FALSE(Start(app, {"127.0.0.1", "alice", "-"}, "alice-pw\n"));
  EXPECT_EQ(selectedOnReturn, -1);
  EXPECT_EQ(Handshakes(), (std::vector<int>{1, 2, 1, 2}));
  app.ExitInstance();
}

TEST_F(TerminalAppTest, AnOverLongUserNameIsRefusedWithANoticeThenTheLoginDialog) {
  CTerminalApp app;
  CModalDriver driver;
  driver.Then("CMessageBox", [](CDialog&) { uitest::Advance(5000); })
      .Then("CDlgConnectServer", CModalDriver::Press(IDCANCEL));
  EXPECT_FALSE(Start(app, {"127.0.0.1", std::string(30, 'a'), "-", "1001"}, "alice-pw\n"));
  EXPECT_EQ(driver.seen.at(0).text, kUserNameRefused);
  EXPECT_EQ(Handshakes(), std::vector<int>());
  EXPECT_NE(LogText().find("Command line refused: the user name does not fit"), std::string::npos);
  app.ExitInstance();
}

// A password reaches the server the same way whichever way it came in: the command line, the
// login dialog or the shared block that lobby wrote (with lobby's empty password argument). One
// that fits the sign-in record's 17 bytes goes whole in the login request and cut to its first 15
// bytes in the room-list request; a longer one stops the sign-in with the notice, never replaced
// by an empty one.
enum class PasswordWay { CommandLine, Dialog, LobbyBlock };

struct PasswordCase {
  const char* name;
  std::string password;  // UTF-8; "密" takes two bytes in CP936
  bool taken;
  std::string roomListBytes;  // CP936 bytes of the room-list request's field up to its NUL
};

std::string Ascii(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Characters of a UTF-8 text (what an edit's limit counts).
int Characters(const std::string& utf8) {
  return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

std::string RawField(const testkit::Bytes& payload, size_t at, size_t size) {
  std::string out;
  for (size_t i = at; i < at + size && i < payload.size() && payload[i] != 0; ++i) out += static_cast<char>(payload[i]);
  return out;
}

TEST_F(TerminalAppTest, APasswordUpToSeventeenBytesSignsInFromEveryWayAndALongerOneStopsWithTheNotice) {
  const std::string mi = fakemcu::Utf8ToCp936Text("密");  // two bytes
  ASSERT_EQ(mi.size(), 2u);
  const std::vector<PasswordCase> cases = {
      {"0 bytes", "", true, ""},
      {"15 bytes", Ascii(15), true, Ascii(15)},
      {"16 bytes", Ascii(16), true, Ascii(15)},
      {"17 bytes", Ascii(17), true, Ascii(15)},
      {"18 bytes", Ascii(18), false, ""},
      {"14 + a two-byte character over bytes 15-16", Ascii(14) + "密", true, Ascii(14) + mi.substr(0, 1)},
      {"15 + a two-byte character over bytes 16-17", Ascii(15) + "密", true, Ascii(15)},
      {"16 + a two-byte character over bytes 17-18", Ascii(16) + "密", false, ""},
  };
  for (PasswordWay way : {PasswordWay::CommandLine, PasswordWay::Dialog, PasswordWay::LobbyBlock}) {
    for (const PasswordCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (way == PasswordWay::CommandLine ? " from the command line"
                                          : way == PasswordWay::Dialog  ? " from the login dialog"
                                                                        : " from lobby's block"));
      TerminalEnv::ResetGlobals();
      meeting.Room().ClearRequests();
      meeting.Room().UpdateScript([&](fakemcu::Script& s) { s.passwords = {{"alice", c.password}}; });
      CShareMemory lobbyBlock;
      CTerminalApp app;
      CModalDriver driver;
      driver.Allow("CDlgSelectConf");
      std::vector<std::string> args;
      std::string stdinText;
      if (way == PasswordWay::CommandLine) {
        args = {"127.0.0.1", "alice", "-", "1001"};
        stdinText = c.password + "\n";
        if (!c.taken) driver.Then("CMessageBox", CModalDriver::Press(IDOK));
      } else if (way == PasswordWay::LobbyBlock) {
        WriteLobbyBlock(lobbyBlock, 0);
        {
          CShareMemoryLock lock(lobbyBlock);
          ASSERT_TRUE(CLoginShareBlock(lobbyBlock.GetView()).SetPassword(c.password));
        }
        args = {"127.0.0.1", "alice", "", "1001"};
        if (!c.taken) driver.Then("CMessageBox", CModalDriver::Press(IDOK));
      } else {
        // The edit holds 17 characters: an 18th is not typed, and nothing is sent.
        const bool fitsEdit = Characters(c.password) <= CDlgConnectServer::kPasswordMaxChars;
        const std::string password = c.password;
        driver.Then("CDlgConnectServer", [password, fitsEdit](CDialog& d) {
          CModalDriver::Type({{IDC_SERVER_COMBO, "127.0.0.1"}, {IDC_ACCOUNT_EDIT, "alice"},
                              {IDC_PASSWORD_EDIT, password}},
                             fitsEdit ? IDC_NEXT_STEP : IDCANCEL)(d);
          if (!fitsEdit)
            EXPECT_EQ(d.GetDlgItem(IDC_PASSWORD_EDIT)->GetWindowText().str(),
                      password.substr(0, CDlgConnectServer::kPasswordMaxChars));
          // An empty password only moves the focus: the dialog stays, and is cancelled.
          if (password.empty()) d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        if (!c.taken && fitsEdit) driver.Then("CMessageBox", CModalDriver::Press(IDOK));
      }
      const bool dialogStops = way == PasswordWay::Dialog &&
                               (c.password.empty() || Characters(c.password) > CDlgConnectServer::kPasswordMaxChars);
      if (!c.taken && !dialogStops) driver.Then("CDlgConnectServer", CModalDriver::Press(IDCANCEL));
      // Signed in is enough: no main window.
      EXPECT_FALSE(Start(app, args, stdinText, [](TerminalAppHooks& hooks) {
        hooks.createMainWindow = [] { return static_cast<CFrameWnd*>(nullptr); };
      }));

      const std::vector<fakemcu::Received> requests = meeting.Room().Requests();
      const fakemcu::Received* roomList = nullptr;
      const fakemcu::Received* login = nullptr;
      for (const fakemcu::Received& r : requests) {
        if (r.userId != 0 || r.payload.empty()) continue;
        if (r.payload[0] == 2) roomList = &r;
        if (r.payload[0] == 3) login = &r;
      }
      if (c.taken && !dialogStops) {
        EXPECT_EQ(app.GetFinalState(), kStateSignedIn);
        ASSERT_NE(roomList, nullptr);
        ASSERT_NE(login, nullptr);
        ASSERT_EQ(roomList->payload.size(), 38u);
        ASSERT_EQ(login->payload.size(), 48u);
        EXPECT_EQ(RawField(roomList->payload, 22, 16), c.roomListBytes);
        EXPECT_EQ(std::count(roomList->payload.begin() + 22 + c.roomListBytes.size(), roomList->payload.end(), 0),
                  static_cast<long>(16 - c.roomListBytes.size()));
        EXPECT_EQ(RawField(login->payload, 29, 19), fakemcu::Utf8ToCp936Text(c.password));
        EXPECT_EQ(std::count(login->payload.begin() + 29, login->payload.end(), 0),
                  static_cast<long>(19 - fakemcu::Utf8ToCp936Text(c.password).size()));
      } else {
        EXPECT_NE(app.GetFinalState(), kStateSignedIn);
        EXPECT_EQ(roomList, nullptr) << "no password, empty or cut, went to the server";
        EXPECT_EQ(login, nullptr);
        if (!c.taken && !dialogStops) {
          ASSERT_FALSE(driver.seen.empty());
          const auto notice = std::find_if(driver.seen.begin(), driver.seen.end(),
                                           [](const CModalDriver::Seen& s) { return s.name == "CMessageBox"; });
          ASSERT_NE(notice, driver.seen.end());
          EXPECT_EQ(notice->text, kPasswordRefused);
        }
        if (!c.taken && way == PasswordWay::LobbyBlock)
          EXPECT_NE(LogText().find("The sign-in handed over by the presence program stopped"), std::string::npos);
      }
      if (!c.password.empty())
        EXPECT_EQ(FilesHolding(env.home.Dir(), c.password), std::vector<std::string>());
      app.ExitInstance();
    }
  }
}

TEST_F(TerminalAppTest, InviteShowsALiveLobbyOnItsSocket) {
  pid_t lobbyPid = 0;
  std::string error;
  ASSERT_TRUE(StartProcess({STUB_LOBBY_PATH}, {}, &lobbyPid, &error)) << error;
  ASSERT_NE(WaitForReport(env.StubReport()).find("ready"), std::string::npos);
  CShareMemory block;
  ASSERT_TRUE(block.Open(kLoginShareName, kLoginShareBlockSize));
  {
    CShareMemoryLock lock(block);
    CLoginShareBlock(block.GetView()).SetPresencePid(static_cast<DWORD>(lobbyPid));
  }
  EXPECT_TRUE(ShowOrStartLobby(block, env.AvConfig()));
  const std::string report = WaitForReport(env.StubReport(), "message 24 1 0\n");
  EXPECT_NE(report.find("message 24 1 0\n"), std::string::npos) << report;
  StopProcess(lobbyPid, "lobby");
}

TEST_F(TerminalAppTest, InviteWithADeadLobbyPidStartsLobbyFromAvconfigInItsFolder) {
  const std::string folder = env.runtime.Path("my lobby");
  InstallStub(STUB_LOBBY_PATH, folder + "/lobby");
  WriteText(env.AvConfig(), "[邀请加入]\npath=" + folder + "/lobby\n");
  CShareMemory block;
  ASSERT_TRUE(block.Open(kLoginShareName, kLoginShareBlockSize));
  {
    CShareMemoryLock lock(block);
    CLoginShareBlock(block.GetView()).SetPresencePid(static_cast<DWORD>(DeadPid()));
  }
  EXPECT_TRUE(ShowOrStartLobby(block, env.AvConfig()));
  const std::string report = WaitForReport(env.StubReport());
  EXPECT_EQ(ReportValue(report, "arg 0"), folder + "/lobby");
  EXPECT_EQ(ReportValue(report, "arg 1"), "(none)");
  EXPECT_EQ(ReportValue(report, "cwd"), folder);
  StopProcess(static_cast<pid_t>(std::stoi(ReportValue(report, "pid"))), "lobby");
}

// The real program: a literal password is warned about and blanked from /proc/PID/cmdline.
TEST_F(TerminalAppTest, TheProgramBlanksALiteralPasswordFromItsCommandLine) {
  fakemeeting::WriteTerminalPorts(env.home.Path("confdesk.ini"), meeting.Ports());
  WritePrivateProfileString(kBaseSection, "Version", "2.0.0", env.home.Path("confdesk.ini").c_str());
  const std::string errPath = env.runtime.Path("stderr.txt");
  const std::string probe = env.runtime.Path("t.probe");
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("CONFDESK_TEST_PROBE", probe.c_str(), 1);
    const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    execl(CONFDESK_PATH, CONFDESK_PATH, "127.0.0.1", "alice", kAlicePassword, "1001", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  const bool signedIn = meeting.Room().WaitForClients(1, 30000);
  const std::string cmdline = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
  // SIGTERM closes the main window: the program ends through its normal exit. The signal waits
  // for the window: one that comes while the window is being made waits for the UI thread, and a
  // slow build can take longer to make it than the signal's watchdog gives.
  EXPECT_TRUE(WaitForProbedWindow(probe, "CMainFrame"));
  ::kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(LastProgramLogLine().substr(LastProgramLogLine().find('\t') + 1), "程序退出")
      << ReadText(env.home.Path("confdesk.log"));
  EXPECT_TRUE(signedIn);
  EXPECT_NE(cmdline.find("alice"), std::string::npos);
  EXPECT_EQ(cmdline.find(kAlicePassword), std::string::npos);
  EXPECT_NE(ReadText(errPath).find(kPasswordOnCommandLineWarning), std::string::npos);
  EXPECT_NE(ReadText(env.home.Path("confdesk.log")).find(kPasswordOnCommandLineWarning), std::string::npos);
  std::filesystem::remove(errPath);
}

// The real program while its UI thread waits for a server that never answers its version query
// (20 s): SIGTERM ends it within 5 s all the same (8 s for a sanitizer build), with the exit's
// steps done (the settings written back, Temp emptied, the log's last line).
TEST_F(TerminalAppTest, ASignalWhileTheUiThreadWaitsForTheServerEndsTheProgramWithinFiveSeconds) {
  // The watchdog acts 3 s after the signal; its steps and the end take a sanitizer build on a
  // loaded machine longer than the 2 s left.
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::chrono::milliseconds kEndBound{8000};
#else
  constexpr std::chrono::milliseconds kEndBound{5000};
#endif
  fakemeeting::WriteTerminalPorts(env.home.Path("confdesk.ini"), meeting.Ports());
  WritePrivateProfileString(kBaseSection, "Version", "2.0.0", env.home.Path("confdesk.ini").c_str());
  meeting.Room().SetSilent(true);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    execl(CONFDESK_PATH, CONFDESK_PATH, "127.0.0.1", "alice", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  const bool asked = meeting.Room()
                         .WaitForRequest([](const fakemcu::Received& r) {
                           return r.userId == 0 && !r.payload.empty() && r.payload[0] == 1;
                         }, 30000)
                         .has_value();
  // A file of this run in its own Temp folder.
  for (const auto& e : std::filesystem::directory_iterator(env.home.Path("Temp")))
    if (e.is_directory()) WriteText(e.path().string() + "/wb1_0_0", "picture");
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - signalled < kEndBound)
    usleep(20000);
  std::cerr << "ended " << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count()
            << " ms after SIGTERM\n";
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  meeting.Room().SetSilent(false);
  ASSERT_TRUE(asked) << "the program never asked for the server's version";
  ASSERT_EQ(ended, pid) << "the program still ran " << kEndBound.count() << " ms after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(LastProgramLogLine().substr(LastProgramLogLine().find('\t') + 1), "程序退出");
  EXPECT_TRUE(std::filesystem::is_empty(env.home.Path("Temp")));
  CIniFile ini;
  ASSERT_TRUE(ini.Load(env.home.Path("confdesk.ini")));
  std::string value;
  EXPECT_TRUE(ini.Get(kSystemSection, "AudioCapture", value)) << "the settings were not written back";
}

// The terminal runs for lobby from its start: at the login dialog, before any sign-in, it holds the
// run lock; after its exit nobody does.
TEST_F(TerminalAppTest, TheRunLockIsHeldFromStartUpToTheExit) {
  ASSERT_FALSE(TerminalRunsForThisUser());
  CTerminalApp app;
  bool heldAtLogin = false;
  CModalDriver driver;
  driver.Then("CDlgConnectServer", [&heldAtLogin](CDialog& dialog) {
    heldAtLogin = TerminalRunsForThisUser();
    CModalDriver::Press(IDCANCEL)(dialog);
  });
  EXPECT_FALSE(Start(app, {}));
  EXPECT_TRUE(heldAtLogin);
  app.ExitInstance();
  EXPECT_FALSE(TerminalRunsForThisUser());
}

// The real program in its login dialog: SIGINT cancels the dialog and the program ends normally.
// The test probe tells when the dialog is up.
TEST_F(TerminalAppTest, ASignalDuringSignInEndsTheProgramNormally) {
  const std::string probe = env.runtime.Path("t.probe");
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("CONFDESK_TEST_PROBE", probe.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    execl(CONFDESK_PATH, CONFDESK_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  const bool dialogShown = WaitForProbedWindow(probe, "CDlgConnectServer");
  ::kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(dialogShown);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stopped by the user: " << status;
  EXPECT_EQ(LastProgramLogLine().substr(LastProgramLogLine().find('\t') + 1), "程序退出");
  struct stat st;
  EXPECT_NE(lstat(probe.c_str(), &st), 0) << "the probe's socket is left behind";
}

}  // namespace

// One sign-in per user and application folder: a second claim of the same user in the same folder
// finds the first one's process; another user or another folder is free; the claim goes with its
// holder. The lock file is the user's alone.
TEST(SignInClaim, OneHolderPerUserAndFolder) {
  CScratchFolder folder{"terminal-test"};
  CScratchFolder other{"terminal-test"};
  CSignInClaim first, second;
  ASSERT_EQ(first.Claim(folder.Dir(), "alice"), CSignInClaim::Claimed) << first.Error();
  EXPECT_EQ(first.Claim(folder.Dir(), "alice"), CSignInClaim::Claimed) << "the holder claims again";
  EXPECT_EQ(second.Claim(folder.Dir(), "alice"), CSignInClaim::HeldElsewhere);
  EXPECT_EQ(second.Holder(), getpid());
  EXPECT_FALSE(second.IsHeld());
  EXPECT_EQ(second.Claim(other.Dir(), "alice"), CSignInClaim::Claimed) << "another folder";
  EXPECT_EQ(second.Claim(folder.Dir(), "bob"), CSignInClaim::Claimed) << "another user";
  first.Release();
  EXPECT_EQ(second.Claim(folder.Dir(), "alice"), CSignInClaim::Claimed) << "free once its holder let go";
  struct stat st {};
  ASSERT_EQ(stat(folder.Path(".confdesk-alice.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A name that would leave the folder stays inside it.
  EXPECT_EQ(first.Claim(folder.Dir(), "../../x"), CSignInClaim::Claimed);
  EXPECT_EQ(stat(folder.Path(".confdesk-_.._x.lock").c_str(), &st), 0);
}
