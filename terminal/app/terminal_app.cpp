#include "terminal_app.h"
#include "work_area_override.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

#include "about_dlg.h"
#include "command_manager.h"
#include "console_to_log.h"
#include "dlg_connect_server.h"
#include "dlg_select_conf.h"
#include "lobby_link.h"
#include "login_resources.h"
#include "login_settings.h"
#include "login_share_block.h"
#include "main_window.h"
#include "meeting_state.h"
#include "message_box.h"
#include "paths.h"
#include "process_start.h"
#include "recv_target.h"
#include "settings_edits.h"
#include "skin_check.h"
#include "sndlink.h"
#include "start_checks.h"
#include "start_notices.h"
#include "terminal_config.h"
#include "upgrade_recovery.h"

CTerminalApp* g_pApp = nullptr;
// No output until start-up names its file (a file writer without a name reports an error).
CLogWriter g_Log(0, 3, nullptr, false);

namespace {

constexpr const char* kUpgradeProgram = "selfupdate";
constexpr int kAudioWaveDevices = 0;  // the audio manager's waveIn/waveOut device manager
constexpr int kAudioRate = 16000;

bool ProbeNetwork() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// How long the watchdog of an overdue exit waits for each step the UI thread may be running.
constexpr int kOverdueStepWaitMs = 300;

}  // namespace

std::string GetTerminalTempFolder() { return GetAppDataDir() + "Temp"; }

CTerminalApp::CTerminalApp() : CWinApp("confdesk") {}

CTerminalApp::~CTerminalApp() {
  if (g_pApp == this) g_pApp = nullptr;
  if (m_consoleFd >= 0) close(m_consoleFd);
}

void CTerminalApp::SetCommandLine(int argc, char** argv) {
  m_argc = argc;
  m_argv = argv;
}

void CTerminalApp::SetHooks(TerminalAppHooks hooks) { m_hooks = std::move(hooks); }

CLogWriter* CTerminalApp::Log() { return &g_Log; }

BOOL CTerminalApp::InitInstance() {
  RegisterLoginResources();
  // 1. The log named after the program, in the application folder; the program's folder becomes
  // the current folder (skins are found relative to it).
  m_strProgramDir = m_hooks.programDir.empty() ? GetAppDir() : m_hooks.programDir;
  if (chdir(m_strProgramDir.c_str()) != 0) std::cerr << "confdesk: cannot enter " << m_strProgramDir << "\n";
  // 2. The log is kept across starts: the lines of a start that put an interrupted upgrade right
  // and started the program again, or of another terminal of the same user on the same folder,
  // stay. Each start appends and names its process; a log grown past its size (at a start or while
  // the program runs) starts afresh, the old one kept beside it as ".bak".
  const std::string logPath = GetAppFilePath(".log");
  g_Log.SetFileName(logPath.c_str(), true);
  g_Log.SetFlags(LOG_TO_FILE);
  g_Log.Log(1, "开始启动程序! (process %d)", static_cast<int>(getpid()));
  // lobby starts no terminal for an invitation while this one runs, however it was started.
  if (!m_runLock.Hold()) g_Log.Log(1, "The terminal's run lock cannot be held (%s)", m_runLock.Error().c_str());
  // An interrupted upgrade: nothing else is done before the folder is put right.
  if (!CheckUnfinishedUpgrade()) return FALSE;
  // What the libraries write for a debugger, and anything else written to the console, goes to
  // the log; messages meant for a person at a console keep the console.
  if (m_bConsoleToLog && m_consoleFd < 0) {
    m_consoleFd = RedirectConsoleToLog(logPath);
    // A log begun afresh while the program runs takes the console's lines from then on.
    if (m_consoleFd >= 0) g_Log.SetReopenHook([](int fd) { PointConsoleAt(fd); });
  }
  // Scripts and end-to-end tests: the test probe and a work area of the display's.
  m_probe = CTestProbe::StartFromEnvironment(&g_Log);
  m_quitOnSignal = std::make_unique<CQuitOnSignal>([this](int signal) { OnStopSignal(signal); },
                                                   [this] { return OnSignalOverdue(); }, m_hooks.signalOverdueMs);
  ApplyWorkAreaFromEnvironment(&g_Log);
  // Without its skin files no window can show a caption, a close button or a bar: a plain box says
  // which are missing, and the program ends.
  if (!(m_hooks.checkSkins ? m_hooks.checkSkins()
                           : CheckSkinsOrTellUser(kTerminalSkinFolder, TerminalSkinFiles(), GetProgramName(), &g_Log)))
    return FALSE;
  // 3. (OLE, 3-D controls and the registry key have no counterpart here.)
  // 4.
  g_pApp = this;
  m_bExitStepsOwed = true;
  ClearServerConnectionLost();
  InitDefaultConfig();
  std::vector<IniValueProblem> iniProblems;
  int iniReadError = 0;
  LoadConfig(GetConfigFilePath(), g_Settings, g_LoginInfo, &g_Log, &iniProblems, &iniReadError);
  m_loadedSettings = g_Settings;
  g_CommandManager.SetLogWriter(&g_Log);
  g_CommandManager.SetConnectFailureNote(PortSettingNote(iniProblems, "ServerPort"));
  // A settings file that cannot be read, or a folder where nothing can be saved, is told once.
  const std::string appDir = GetAppDataDir();
  const int folderError = FolderWriteError(appDir);
  if (folderError != 0)
    g_Log.Log(1, "The application folder %s cannot be written: %s", appDir.c_str(), std::strerror(folderError));
  const std::string storage = DescribeUnusableSettings(appDir, folderError, GetConfigFilePath(), iniReadError);
  if (!storage.empty()) {
    m_bSettingsStorageTold = true;
    ShowTimedMessage(storage.c_str(), kNoTimeout);
  }
  // The values that were not taken, once, before anything uses them.
  if (!iniProblems.empty()) ShowTimedMessage(DescribeIniProblems(iniProblems).c_str(), kNoTimeout);
  g_CommandManager.SetLockedRoomCallback([](const char* text, DWORD ms) { ShowTimedMessage(text, ms); });
  // 5. The network: a socket can be made.
  if (!(m_hooks.probeNetwork ? m_hooks.probeNetwork() : ProbeNetwork())) {
    g_Log.Log(1, "No socket can be made: %s", std::strerror(errno));
    ShowTimedMessageId(IDS_NO_NETWORK, kLoginNoticeMs);
    return FALSE;
  }
  // 6. The audio manager with the waveIn/waveOut device manager at 16000 Hz; its result is not used.
  if (m_hooks.audioInit) m_hooks.audioInit(kAudioWaveDevices, kAudioRate);
  else AUDIO_MGR_Init(kAudioWaveDevices, kAudioRate);
  m_bAudioStarted = true;
  // 7. The folders; failures show up when a folder is used.
  CreateFolderTree((appDir + "Record").c_str());
  // Temp: the terminal's own folder in it (two terminals may share a home), and what runs that
  // ended without their clean-up left there removed.
  m_tempFolder.Claim(GetTerminalTempFolder(), &g_Log);
  CreateFolderTree(g_Settings.RecvFilePath.c_str());
  CreateFolderTree(g_Settings.PhotoFilePath.c_str());
  // 8. The shared block; an existing one gives lobby's sign-in.
  std::string blockRefusal;
  const bool blockOpen = OpenLoginShareMemory(g_ShareMemory, g_LoginInfo, &g_Log, &blockRefusal);
  bool blockSignIn = blockOpen && g_ShareMemory.Existed() && blockRefusal.empty() &&
                     !g_LoginInfo.serverAddress.empty() && !g_LoginInfo.userName.empty();
  // 9.
  BOOL commandLineTaken = ReadCommandLine();
  if (m_commandLine.use == CommandLineUse::Refused) {
    ShowTimedMessage(m_commandLine.refusal.c_str(), kLoginNoticeMs);
  } else if (!blockRefusal.empty() && !m_commandLine.passwordGiven) {
    // lobby's sign-in could not be taken: never go on without its password; the user types it.
    g_Log.Log(1, "The sign-in handed over by the presence program stopped: %s", blockRefusal.c_str());
    ShowTimedMessage(blockRefusal.c_str(), kLoginNoticeMs);
    commandLineTaken = FALSE;
  }
  // 10.
  CDlgConnectServer loginDlg(*this);
  CDlgSelectConf selectDlg(*this);
  loginDlg.m_pSelectDlg = &selectDlg;
  // 11.
  int state = kStateLogin;
  if (m_commandLine.use != CommandLineUse::Refused && (blockSignIn || commandLineTaken)) {
    state = ChooseFirstState(selectDlg);
    if (state == kStateUpgrading) {
      m_nFinalState = state;
      return TRUE;  // no main window: the program ends
    }
    if (state == kStateEnd) return FALSE;
    if (state == kStateLogin) {
      // The server refused the sign-in it was given: the login dialog shows that server and
      // account, and asks for the password again.
      loginDlg.KeepSignIn(g_LoginInfo.serverAddress, g_LoginInfo.userName);
      loginDlg.ForgetPassword();
    }
  }
  // 12. The sign-in loop.
  while (state != kStateSignedIn) {
    if (state == kStateLogin) {
      loginDlg.m_nResult = kStateEnd;
      loginDlg.DoModal();
      state = m_bStopRequested ? kStateEnd : loginDlg.m_nResult;
    } else if (state == kStateSelectRoom) {
      selectDlg.m_dwPreselectId = g_LoginInfo.conferenceId;
      selectDlg.m_nResult = kStateEnd;
      selectDlg.DoModal();
      state = m_bStopRequested ? kStateEnd : selectDlg.m_nResult;
      if (selectDlg.TakeRefusal()) loginDlg.ForgetPassword();
    } else {
      m_nFinalState = state;
      g_Log.Log(1, "Sign-in ended in state %d", state);
      return FALSE;
    }
  }
  if (m_bStopRequested) {
    g_Log.Log(1, "Stopped by a signal before the main window was made");
    return FALSE;
  }
  m_nFinalState = state;
  // 13. The application lock exists before the main window; then the main window, maximised.
  ApplicationLock();
  CFrameWnd* frame = m_hooks.createMainWindow ? m_hooks.createMainWindow() : CreateMainWindow();
  if (frame == nullptr) {
    g_Log.Log(1, "The main window cannot be created");
    return FALSE;
  }
  m_pMainWnd = frame;
  m_bMainWindowMade = true;
  frame->ShowWindow(SW_SHOWMAXIMIZED);
  frame->UpdateWindow();
  return TRUE;
}

BOOL CTerminalApp::CheckUnfinishedUpgrade() {
  if (!HasUnfinishedUpgrade(m_strProgramDir)) return TRUE;
  g_Log.Log(1, "An interrupted upgrade left its journal in %s: selfupdate puts the folder right first",
            m_strProgramDir.c_str());
  const UpgradeRecoveryResult recovery = RecoverUnfinishedUpgrade(m_strProgramDir);
  g_Log.Log(1, "%s", recovery.detail.c_str());
  if (recovery.state != UpgradeRecovery::Recovered) {
    ShowTimedMessage(kTextUnfinishedUpgrade, kNoTimeout);
    return FALSE;
  }
  // This process was loaded from the folder as it was: the program starts again from the folder
  // as it is now.
  if (m_hooks.restartProgram ? m_hooks.restartProgram() : RestartProgram()) {
    m_bRestarted = true;
    return FALSE;
  }
  ShowTimedMessage(kTextRestartAfterRecovery, kNoTimeout);
  return FALSE;
}

bool CTerminalApp::RestartProgram() {
  const std::string program = m_strProgramDir + GetProgramName();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (int i = 1; i < m_argc && m_argv; ++i) argv.push_back(m_argv[i]);
  argv.push_back(nullptr);
  g_Log.Log(1, "Starting %s again", program.c_str());
  execv(program.c_str(), argv.data());
  g_Log.Log(1, "%s could not be started again: %s", program.c_str(), std::strerror(errno));
  return false;
}

void CTerminalApp::OnStopSignal(int signal) {
  g_Log.Log(1, "Signal %d: the terminal closes", signal);
  m_bStopRequested = true;
  if (CWnd* main = AfxGetMainWnd(); main && ::IsWindow(main->GetSafeHwnd())) {
    main->PostMessage(WM_CLOSE);
    return;
  }
  // Sign-in: every dialog shown (login, room selection, a notice) is cancelled.
  EnumWindows(
      [](HWND h, LPARAM) -> BOOL {
        if (dynamic_cast<CDialog*>(CWnd::FromHandle(h)) && IsWindowVisible(h)) ::PostMessage(h, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
      },
      0);
}

int CTerminalApp::ChooseFirstState(CDlgSelectConf& selectDlg) {
  // A server given by name (the command line) is resolved as the login dialog resolves it; a name
  // that does not resolve is told as such, with the name given.
  std::string server, whyNot;
  if (!ResolveServerAddress(g_LoginInfo.serverAddress, server, &whyNot, &g_Log)) {
    ShowTimedMessage(whyNot.c_str(), kNoTimeout);
    return kStateEnd;
  }
  g_LoginInfo.serverAddress = server;
  if (!ClaimSignIn(g_LoginInfo.userName)) return kStateEnd;
  if (!QueryServerVersion(g_LoginInfo.serverAddress.c_str())) return kStateEnd;
  if (!IsSameVersion() && AskTimedMessageId(IDS_NEW_VERSION, kNoTimeout) == IDOK) {
    return StartUpgrade() ? kStateUpgrading : kStateEnd;
  }
  g_LoginInfo.account = g_LoginInfo.userName;
  selectDlg.ClearRooms();
  std::string error;
  if (!g_CommandManager.GetConferenceList(g_LoginInfo.serverAddress.c_str(), g_LoginInfo.userName,
                                          g_LoginInfo.password, g_LoginInfo.serverPort, selectDlg.Rooms(), error)) {
    ShowTimedMessage(error.c_str(), kLoginNoticeMs);
    return kStateLogin;
  }
  return kStateSelectRoom;
}

int CTerminalApp::Run() {
  if (m_pMainWnd == nullptr) return m_exitCode;
  return CWinApp::Run();
}

BOOL CTerminalApp::ReadCommandLine() {
  std::istream& input = m_hooks.passwordInput ? *m_hooks.passwordInput : std::cin;
  // The warning is for the person who typed the command: the console as it was.
  std::ostringstream toConsole;
  std::ostream& warnings = m_hooks.warnings ? *m_hooks.warnings : m_consoleFd >= 0 ? toConsole : std::cerr;
  m_commandLine = ReadTerminalCommandLine(m_argc, m_argv, g_LoginInfo, &g_Log, input, warnings);
  if (const std::string text = toConsole.str(); !text.empty() && m_consoleFd >= 0)
    (void)!write(m_consoleFd, text.data(), text.size());
  return m_commandLine.use == CommandLineUse::Taken;
}

BOOL CTerminalApp::QueryServerVersion(const char* server) {
  std::string error;
  if (!g_CommandManager.GetServerVersion(server, g_LoginInfo.serverPort, g_LoginInfo.serverVersion, error)) {
    ShowTimedMessage(error.c_str(), kNoTimeout);
    return FALSE;
  }
  return TRUE;
}

BOOL CTerminalApp::IsSameVersion() { return g_Settings.Version == g_LoginInfo.serverVersion; }

BOOL CTerminalApp::StartUpgrade() {
  // selfupdate fetches "<program>.zip" from the server's web server ("host:port" unless port 80).
  const std::string program = m_strProgramDir + kUpgradeProgram;
  const std::vector<std::string> argv = {program, HttpServerHost(g_LoginInfo.serverAddress),
                                         GetProgramName() + ".zip"};
  ProcessStartOptions options;
  options.workingDir = m_strProgramDir;
  std::string error;
  int errorNumber = 0;
  if (!StartProcess(argv, options, nullptr, &error, &errorNumber)) {
    // Nothing would replace the program: the user is told instead of a silent end.
    g_Log.Log(1, "The upgrade program %s could not be started: %s", program.c_str(), error.c_str());
    ShowTimedMessage(DescribeUpgradeStartFailure(program, errorNumber).c_str(), kNoTimeout);
    return FALSE;
  }
  return TRUE;
}

BOOL CTerminalApp::EnterRoom() {
  std::string error;
  if (!g_CommandManager.Login(&g_LoginInfo, error)) {
    ShowTimedMessage(error.c_str(), kNoTimeout);
    return FALSE;
  }
  return TRUE;
}

BOOL CTerminalApp::ClaimSignIn(const std::string& user) {
  const std::string folder = GetAppDataDir();
  switch (m_signInClaim.Claim(folder, user)) {
    case CSignInClaim::Claimed:
      return TRUE;
    case CSignInClaim::Failed:
      g_Log.Log(1, "The sign-in of %s is not claimed (%s); it goes on", user.c_str(), m_signInClaim.Error().c_str());
      return TRUE;
    case CSignInClaim::HeldElsewhere:
      break;
  }
  const pid_t holder = m_signInClaim.Holder();
  g_Log.Log(1, "Another terminal (process %d) is signed in for %s with the folder %s; this one does not sign in",
            static_cast<int>(holder), user.c_str(), folder.c_str());
  ShowTimedMessage(DescribeOtherSignedInCopy(user, holder, folder).c_str(), kNoTimeout);
  return FALSE;
}

void CTerminalApp::OnAppAbout() {
  CAboutDlg about;
  about.DoModal();
}

bool CTerminalApp::RunExitStep(ExitStep step, int waitMs) {
  std::unique_lock<std::mutex> hold(m_exitLock, std::defer_lock);
  if (waitMs < 0) {
    hold.lock();
  } else {
    // Tried every few milliseconds rather than with a timed lock: the thread sanitizer does not see
    // a timed lock taken (libstdc++ takes it with pthread_mutex_clocklock) and reports its unlock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!hold.try_lock()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (m_exitStepsDone & step) return true;
  m_exitStepsDone |= step;
  switch (step) {
    case kExitSaveSettings: {
      std::string error;
      int errorNumber = 0;
      if (!SaveConfig(GetConfigFilePath(), g_Settings, &g_Log, &error, &errorNumber)) {
        g_Log.Log(1, "The settings could not be saved: %s", error.c_str());
        m_saveError = errorNumber ? errorNumber : EIO;  // told by the UI thread (TellFailedSave)
      }
      break;
    }
    case kExitEmptyTemp:
      m_tempFolder.Release();
      break;
    case kExitClearBlock:
      ClearLoginBlockAtExit(g_ShareMemory, &g_Log);
      g_ShareMemory.Close();
      g_LoginInfo.WipePassword();
      break;
    case kExitLastLine:
      g_Log.Log(1, "程序退出");
      break;
  }
  return true;
}

int CTerminalApp::OnSignalOverdue() {
  g_Log.Log(1, "The terminal did not end within %d ms of the signal: it ends now", m_hooks.signalOverdueMs);
  // Files being received never finish now: the names reserved for them go (the UI thread holds
  // nothing this waits for).
  ReleaseAllReceiveTargets();
  if (m_bExitStepsOwed.load()) {
    for (ExitStep step : {kExitSaveSettings, kExitEmptyTemp, kExitClearBlock, kExitLastLine})
      if (!RunExitStep(step, kOverdueStepWaitMs)) g_Log.Log(1, "Exit step %u is held by the UI thread; left out", step);
  }
  return WasServerConnectionLost() ? 1 : 0;
}

void CTerminalApp::TellFailedSave() {
  if (m_saveError == 0) return;
  // Told before the program ends, unless nothing changed since start-up said that saving cannot
  // work; nobody is asked when the program ends on a signal or for the upgrade. Changed are the
  // settings a person changed, not the program's own adjustments of what it loaded.
  const bool changed = EditedSettingsDiffer(g_Settings, m_loadedSettings);
  if ((changed || !m_bSettingsStorageTold) && !m_bStopRequested && m_nFinalState != kStateUpgrading)
    ShowTimedMessage(DescribeFailedSettingsSave(GetConfigFilePath(), m_saveError, changed).c_str(), kNoTimeout);
}

int CTerminalApp::ExitInstance() {
  // 1. The settings first: a save that fails is told while the probe still answers and a signal
  // still closes the box; then the exit begins.
  if (g_pApp == this) {
    RunExitStep(kExitSaveSettings);
    TellFailedSave();
  }
  if (m_quitOnSignal) m_quitOnSignal->BeginExit();
  m_probe.reset();
  if (g_pApp == this) {
    // 2. (sockets need no clean-up) 3.
    if (m_bAudioStarted) {
      if (m_hooks.audioRelease) m_hooks.audioRelease();
      else AUDIO_MGR_Release();
      m_bAudioStarted = false;
    }
    // 4. (a receive the windows' end left unfinished keeps no reserved name either)
    ReleaseAllReceiveTargets();
    RunExitStep(kExitEmptyTemp);
    // 5. (the application lock lives as long as the process) 6.
    RunExitStep(kExitClearBlock);
    // The command channel normally ended with the main window; it logs nothing after this.
    g_CommandManager.Close();
    g_CommandManager.SetLogWriter(nullptr);
    // 7.
    RunExitStep(kExitLastLine);
    g_pApp = nullptr;
  }
  m_runLock.Release();
  const bool failed = (!m_bMainWindowMade && !m_bStopRequested && !m_bRestarted && m_nFinalState != kStateUpgrading) ||
                      WasServerConnectionLost();
  const int status = CWinApp::ExitInstance();
  // The exit is done: a watchdog counting since a signal stands down.
  m_quitOnSignal.reset();
  return failed ? 1 : status;
}
