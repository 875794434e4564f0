// The presence program's core (lobby, no Qt): start-up, settings from avconfig.ini, the single
// instance, automatic sign-in, lobby's side of the shared-block hand-over with the terminal, the
// terminal's messages, invitations and the exit. The windows are reached through
// IPresenceAppWindows, so tests run the whole program with stand-ins and the Qt program plugs in
// its dialogs.
//
// Threads: everything here runs on the UI thread except the observer calls, which come on the
// presence receive thread or the program-message thread; they pass copies to the UI thread through
// IPresenceAppWindows::PostToUi and return at once.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ini_value_problem.h"
#include "log_writer.h"
#include "presence_client.h"
#include "program_message.h"
#include "share_memory.h"
#include "single_instance.h"

// What the program core needs of its windows. All calls come on the UI thread, except PostToUi.
class IPresenceAppWindows {
 public:
  virtual ~IPresenceAppWindows() = default;
  // The login dialog, modal: true for OK, which it gives only after its own sign-in through
  // CPresenceApp::GetClient() succeeded; false for Cancel.
  virtual bool RunLoginDialog() = 0;
  // The main window, modal, from its creation to its end. Its set-up calls
  // CPresenceApp::HandOverAtMainWindow and then starts the client's receive thread.
  virtual void RunMainWindow() = 0;
  // Ends the main window (RunMainWindow returns); the program then exits.
  virtual void EndMainWindow() = 0;
  // Shows and raises the main window (the tray's "显示窗口"; the terminal's "show lobby").
  virtual void ShowMainWindow() = 0;
  // The program's message box with OK only, modal.
  virtual void MessageBox(const std::string& text) = 0;
  // The layer's standard message box (the unknown-code notice); by default the program's box.
  virtual void StandardMessageBox(const std::string& text) { MessageBox(text); }
  // A modal question with OK and Cancel; true for OK.
  virtual bool AskOkCancel(const std::string& text) = 0;
  // Relabels a member in the user tree from a status record (the terminal's notice).
  virtual void SetMemberStatus(const PresenceStatus& status) = 0;
  // Runs `task` on the UI thread soon; callable from any thread. Tasks left when the main window
  // has ended may be dropped.
  virtual void PostToUi(std::function<void()> task) = 0;
};

struct PresenceAppOptions {
  std::string avConfigPath;               // empty: GetAvConfigPath()
  std::string programName = "lobby";      // the instance lock and the message socket
  std::string terminalName = "confdesk";  // the terminal's executable name, to tell it is alive
  CLogWriter* log = nullptr;              // not owned; may be null
  // Waits the start delay (seconds); tests pass their own clock.
  std::function<void(unsigned seconds)> sleep;
  // Milliseconds of a monotonic clock (the invitations' ages); tests pass their own.
  std::function<uint64_t()> clockMs;
};

// The question put when an invitation arrives: sender, group name, invitation text.
std::string FormatInvitationQuestion(const std::string& sender, const std::string& group, const std::string& text);

class CPresenceApp final : public IPresenceObserver {
 public:
  // Longest start delay taken from the command line, in seconds.
  static constexpr long kMaxStartDelaySeconds = 3600;
  // Invitations are asked one at a time; the others wait in a queue of at most this many (the
  // oldest goes when it is full), a later one from the same inviter takes the place of the one
  // waiting, and one that waited longer than kInvitationLifetimeMs is dropped unasked.
  static constexpr size_t kMaxQueuedInvitations = 16;
  static constexpr uint64_t kInvitationLifetimeMs = 120000;
  // A terminal started for an invitation counts as coming up this long, until it has taken the
  // terminal's run lock: a launcher that detaches it ends at once, and the terminal takes its lock
  // only once its libraries are loaded (most of a second on a loaded machine).
  static constexpr uint64_t kTerminalComingUpMs = 3000;

  CPresenceApp(IPresenceAppWindows& windows, PresenceAppOptions options = {});
  CPresenceApp(const CPresenceApp&) = delete;
  CPresenceApp& operator=(const CPresenceApp&) = delete;
  ~CPresenceApp() override;

  // The whole run, with the command line's arguments after the program name: single instance (a
  // second copy brings the first one forward and ends), start delay, settings, block, sign-in
  // (automatic or the login dialog), then the main window until it ends. Returns FALSE, as the
  // program ends afterwards either way.
  BOOL InitInstance(const std::vector<std::string>& args);
  // Clean-up after InitInstance: connection closed, groups deleted, the block cleared (only the
  // own fields while the terminal runs) and released, the instance lock dropped. The exit status:
  // 1 when the program ended without doing its job (the instance lock could not be made at all,
  // it never signed in, or the presence service closed the connection), 0 otherwise.
  int ExitInstance();
  // Reads "auto", "mcuip", "mcuport", "username" and "UserPassword" from avconfig.ini; a port that
  // is not taken is named by the text of a failed connection.
  void LoadSettings();

  // Main-window set-up: the hand-over of the sign-in to the block, and this process's message
  // socket, so that the terminal can reach it.
  void HandOverAtMainWindow();
  // The terminal's notice (WM_USER+100 with 0, 0): relabels the member as in a meeting while
  // the same-login flag is set.
  void OnTerminalNotice();
  // An invitation, on the UI thread: the question unless "AutoRun" is not 0, then the terminal.
  // While a question is open (its modal loop runs posted tasks), later invitations queue.
  void HandleInvitation(const PresenceInvitation& invitation);
  // Invitations waiting for their question (UI thread).
  size_t QueuedInvitations() const { return m_invitations.size(); }
  // Starts the terminal for an invitation's meeting unless one is running for this user already:
  // any that holds the terminal's run lock (whatever started it), the one this program started
  // last (or what that started in turn) and, for kTerminalComingUpMs, that one before it has
  // taken the lock, or the one signed in with the shared block. TRUE when it was started.
  BOOL StartInvitedTerminal(uint32_t meetingId);

  CPresenceClient& GetClient() { return m_client; }
  // The sign-in strings, port and auto-login flag (the login dialog edits them).
  PresenceSignIn& GetSignIn() { return m_signIn; }
  bool GetAutoLogin() const { return m_autoLogin; }
  void SetAutoLogin(bool on) { m_autoLogin = on; }
  const std::string& GetAvConfigPath() const { return m_avConfigPath; }
  bool IsBlockOpen() const { return m_block.IsOpened(); }
  // The presence events the main window wants (group lists, statuses, texts); the program core
  // handles invitations, the connection loss and unknown codes itself. Not owned; may be null.
  void SetPresenceObserver(IPresenceObserver* observer) { m_forward = observer; }

  // IPresenceObserver, for the client.
  void OnSignInFailed(const std::string& text) override;
  void OnGroupList(const PresenceGroupList& list) override;
  void OnStatus(const PresenceStatus& status) override;
  void OnInvitation(const PresenceInvitation& invitation) override;
  void OnTextMessage(std::vector<uint8_t> message) override;
  void OnUnknownCode(uint16_t code) override;
  void OnConnectionLost() override;

  // Hooks for tests and tools.
  CShareMemory& GetBlock() { return m_block; }
  bool BlockExisted() const { return m_blockExisted; }

 private:
  // The terminal whose pid the block holds at 96 is running ("attached").
  bool TerminalAttached(uint32_t pid) const;
  void OpenBlock();
  // A second start: the running copy shows and raises its main window, or, before it has one, the
  // user is told that it runs.
  void BringRunningCopyForward();
  void TakeDelay(const std::vector<std::string>& args);
  void OnProgramMessage(const ProgramMessage& message);
  // Asks the queued invitations in turn until none is left (UI thread, not re-entered).
  void AskQueuedInvitations();
  uint64_t NowMs() const;
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  IPresenceAppWindows& m_windows;
  PresenceAppOptions m_options;
  std::string m_avConfigPath;
  CLogWriter* m_log;

  CSingleInstance m_instance;
  bool m_failed = false;  // ends with exit status 1 (UI thread)
  PresenceSignIn m_signIn;  // the sign-in strings and port (UI thread)
  std::vector<IniValueProblem> m_settingProblems;  // values of avconfig.ini not taken
  bool m_autoLogin = false;
  CShareMemory m_block;
  bool m_blockExisted = false;
  std::atomic<IPresenceObserver*> m_forward{nullptr};
  // Cleared when the program core goes, so that posted tasks left behind do nothing.
  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
  // Invitations waiting for their question, oldest first, with the time each arrived (UI thread).
  struct QueuedInvitation {
    PresenceInvitation invitation;
    uint64_t arrivedMs = 0;
  };
  std::deque<QueuedInvitation> m_invitations;
  bool m_asking = false;           // a question is open
  bool m_ending = false;           // the main window is ending: nothing more is asked
  PresenceInvitation m_askedNow;   // the invitation it asks about
  // The terminal this program started last for an invitation, when, the terminal that had taken
  // the run lock last before it, and whether it has not yet taken the lock itself.
  StartedTerminal m_terminal;
  uint64_t m_terminalStartedMs = 0;
  pid_t m_lastTerminalBeforeStart = 0;
  bool m_terminalComingUp = false;
  CPresenceClient m_client;
  CProgramMessageReceiver m_messages;
};
