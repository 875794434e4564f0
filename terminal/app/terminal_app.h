// CTerminalApp: the terminal program's application object. InitInstance prepares the log, the
// settings, the network probe, the audio manager, the folders and the shared login block, takes
// the sign-in data (block, command line), checks the server's version (offering the upgrade) and
// runs the sign-in loop of login dialog (state 1) and room selection (state 3) until state 4
// makes the main window; ExitInstance saves the settings and releases what start-up set up.
// Everything runs on the UI thread.
#pragma once
#include <atomic>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "log_writer.h"
#include "process_temp_folder.h"
#include "quit_on_signal.h"
#include "test_probe.h"
#include "sign_in_claim.h"
#include "sign_in_steps.h"
#include "terminal_config.h"
#include "terminal_command_line.h"
#include "terminal_run_lock.h"
#include "ui.h"

// The sign-in states of the loop.
enum SignInState : int {
  kStateEnd = 0,
  kStateLogin = 1,
  kStateSelectRoom = 3,
  kStateSignedIn = 4,
  kStateUpgrading = -1,
};

// Where the application meets the machine; tests replace parts. Empty members take the real one.
struct TerminalAppHooks {
  std::string programDir;                  // the program's folder (ends with '/'): current folder, selfupdate
  std::istream* passwordInput = nullptr;   // the line read for "-" (standard input)
  std::ostream* warnings = nullptr;        // the literal-password warning (standard error)
  std::function<bool()> probeNetwork;      // sockets can be made
  std::function<int(int kind, int rate)> audioInit;  // AUDIO_MGR_Init
  std::function<int()> audioRelease;                 // AUDIO_MGR_Release
  std::function<CFrameWnd*()> createMainWindow;      // CreateMainWindow
  std::function<bool()> checkSkins;  // the skin check (CheckSkinsOrTellUser on the terminal's files)
  // After selfupdate put right a folder an interrupted upgrade left: the program again in place of
  // this process (execv of the program's file with the same arguments); returns only when that
  // failed (false), or, in tests, true for "started again".
  std::function<bool()> restartProgram;
  // How long after SIGINT or SIGTERM the terminal ends even when its UI thread never gets to it.
  int signalOverdueMs = CQuitOnSignal::kOverdueMs;
};

class CTerminalApp : public CWinApp, public ISignInSteps {
 public:
  CTerminalApp();
  ~CTerminalApp() override;

  // The process's arguments, as main received them (the password argument may be overwritten).
  void SetCommandLine(int argc, char** argv);
  void SetHooks(TerminalAppHooks hooks);
  // The program's own run: once the log is open, standard output and standard error go into it
  // (the console keeps only messages meant for the person who typed the command).
  void SendConsoleToLog() { m_bConsoleToLog = true; }

  BOOL InitInstance() override;
  // Its result is the program's exit status: 1 when the terminal could not do its job (it ended
  // without signing in, other than by a signal or for the upgrade, or it lost its server).
  int ExitInstance() override;
  // Ends at once when start-up made no main window (the upgrade was started).
  int Run() override;

  // Reads the command line into g_LoginInfo; FALSE when it was not taken (ignored or refused).
  BOOL ReadCommandLine();
  BOOL QueryServerVersion(const char* server) override;
  BOOL IsSameVersion() override;
  BOOL StartUpgrade() override;
  BOOL EnterRoom() override;
  BOOL ClaimSignIn(const std::string& user) override;
  CLogWriter* Log() override;
  // The about box, modal (main window command 33000 "关于...").
  void OnAppAbout();

  // The state the sign-in loop ended in (tests and the program's exit status).
  int GetFinalState() const { return m_nFinalState; }
  const CommandLineResult& GetCommandLineResult() const { return m_commandLine; }
  const std::string& GetProgramDir() const { return m_strProgramDir; }

 private:
  // Looks for the journal of an interrupted upgrade before anything else: selfupdate puts the
  // folder right and the program starts again from it. FALSE when start-up must end here.
  BOOL CheckUnfinishedUpgrade();
  bool RestartProgram();
  // Start-up step 11: the first state, or kStateEnd / kStateUpgrading when start-up ends here.
  int ChooseFirstState(class CDlgSelectConf& selectDlg);
  // After exit step 1 (UI thread): a save that failed is told before the program ends (file and
  // reason) when a change would be lost or start-up did not already say that saving cannot work.
  void TellFailedSave();
  // SIGINT/SIGTERM: the main window closes; before it exists the sign-in dialogs are cancelled.
  void OnStopSignal(int signal);
  // The exit's steps the terminal owes however it ends, each run once: from ExitInstance or, when
  // the terminal has not ended some seconds after a signal, from the signal's watchdog thread.
  enum ExitStep : unsigned { kExitSaveSettings = 1, kExitEmptyTemp = 2, kExitClearBlock = 4, kExitLastLine = 8 };
  // Runs the step unless it ran; false when another thread held the steps for waitMs (-1: waits).
  bool RunExitStep(ExitStep step, int waitMs = -1);
  // On the watchdog thread: the steps not run yet; the exit status.
  int OnSignalOverdue();

  TerminalAppHooks m_hooks;
  int m_argc = 0;
  char** m_argv = nullptr;
  std::string m_strProgramDir;
  CommandLineResult m_commandLine;
  int m_nFinalState = kStateEnd;
  bool m_bAudioStarted = false;
  std::unique_ptr<CTestProbe> m_probe;  // only with CONFDESK_TEST_PROBE
  std::unique_ptr<CQuitOnSignal> m_quitOnSignal;
  bool m_bStopRequested = false;  // SIGINT or SIGTERM arrived
  CProcessTempFolder m_tempFolder;
  std::atomic<bool> m_bExitStepsOwed{false};  // start-up took the settings: the exit's steps are owed
  std::mutex m_exitLock;                      // guards m_exitStepsDone and the steps themselves
  unsigned m_exitStepsDone = 0;
  bool m_bMainWindowMade = false;
  bool m_bConsoleToLog = false;
  int m_consoleFd = -1;  // standard error as it was, once the console went to the log
  bool m_bRestarted = false;  // started again after selfupdate put the folder right (tests)
  TerminalSettings m_loadedSettings;     // the settings as start-up read them
  CSignInClaim m_signInClaim;            // this terminal's sign-in in its application folder
  CTerminalRunLock m_runLock;            // held from start-up to the exit: lobby sees the terminal run
  bool m_bSettingsStorageTold = false;   // start-up told that the settings cannot be read or saved
  std::atomic<int> m_saveError{0};  // errno of the exit's save when it failed (either thread may save)
};

// The application object while it runs (set at the start of InitInstance).
extern CTerminalApp* g_pApp;
// The terminal's log ("confdesk.log" in the application folder, file output only, level 3).
extern CLogWriter g_Log;

// The folder named "Temp" in the application folder.
std::string GetTerminalTempFolder();
