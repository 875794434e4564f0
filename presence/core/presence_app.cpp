#include "presence_app.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "avconfig.h"
#include "data_protection.h"
#include "login_share_block.h"
#include "presence_strings.h"
#include "process_start.h"
#include "terminal_run_lock.h"

std::string FormatInvitationQuestion(const std::string& sender, const std::string& group, const std::string& text) {
  return sender + "邀请你参加\"" + group + "\"会议, 会议主题：" + text + "，现在是否进入？";
}

CPresenceApp::CPresenceApp(IPresenceAppWindows& windows, PresenceAppOptions options)
    : m_windows(windows),
      m_options(std::move(options)),
      m_avConfigPath(m_options.avConfigPath.empty() ? ::GetAvConfigPath() : m_options.avConfigPath),
      m_log(m_options.log),
      m_client(this) {
  m_client.SetLogWriter(m_log);
  m_client.SetAvConfigPath(m_avConfigPath);
}

CPresenceApp::~CPresenceApp() {
  *m_alive = false;
  m_messages.Close();
  m_client.Disconnect();
}

void CPresenceApp::Log(const char* format, ...) {
  if (!m_log) return;
  char text[CLogWriter::kMaxMessage + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_log->Log(1, "%s", text);
}

bool CPresenceApp::TerminalAttached(uint32_t pid) const { return pid != 0 && IsLiveProgram(pid, m_options.terminalName); }

BOOL CPresenceApp::InitInstance(const std::vector<std::string>& args) {
  // 1. One lobby per user; a second one brings the first one forward and ends.
  switch (m_instance.Acquire(m_options.programName)) {
    case CSingleInstance::Acquired:
      break;
    case CSingleInstance::AlreadyRunning:
      Log("%s runs already for this user; this copy ends\n", m_options.programName.c_str());
      BringRunningCopyForward();
      return FALSE;
    case CSingleInstance::Failed:
      Log("The single-instance lock cannot be made (%s); the program ends\n", m_instance.GetError().c_str());
      m_failed = true;
      return FALSE;
  }
  // 3. The start delay, 4. the settings, 5. and 6. the block.
  TakeDelay(args);
  LoadSettings();
  // Values of avconfig.ini that were not taken are told once, before the sign-in uses them.
  if (!m_settingProblems.empty()) m_windows.MessageBox(DescribeIniProblems(m_settingProblems));
  OpenBlock();

  // 7. The automatic sign-in; 8. else (or when it is refused) the login dialog.
  bool signedIn = false;
  if (m_autoLogin) {
    signedIn = m_client.Login(m_signIn) == 1;
    if (!signedIn) m_autoLogin = false;
  }
  if (!signedIn && !m_windows.RunLoginDialog()) {
    Log("Sign-in cancelled; the program ends\n");
    m_failed = true;
    return FALSE;
  }
  // 9. The main window, until it ends.
  m_windows.RunMainWindow();
  return FALSE;
}

void CPresenceApp::BringRunningCopyForward() {
  // The running copy's process, once its main window is open (the block names it at 92). The block
  // is only looked at: this copy neither makes it nor changes it.
  uint32_t pid = 0;
  CShareMemory block;
  if (block.OpenExisting(kLoginShareName, kLoginShareBlockSize)) {
    CShareMemoryLock lock(block);
    pid = CLoginShareBlock(block.GetView()).GetPresencePid();
  }
  if (pid != 0 && IsLiveProgram(pid, m_options.programName) &&
      PostProgramMessage(m_options.programName, pid, kShowProgramMessage.message, kShowProgramMessage.wParam,
                         kShowProgramMessage.lParam)) {
    Log("The running copy (process %u) was asked to show its window\n", pid);
    return;
  }
  // Its main window is not open yet (its login dialog is): the user is told that it runs.
  m_windows.MessageBox(kTextAlreadyRunning);
}

void CPresenceApp::TakeDelay(const std::vector<std::string>& args) {
  if (args.empty()) return;
  long seconds = 0;
  if (!ParseAvConfigInt(args[0], seconds) || seconds < 0 || seconds > kMaxStartDelaySeconds) {
    Log("Start delay \"%s\" is not a number of seconds from 0 to %ld; no wait\n", args[0].c_str(),
        kMaxStartDelaySeconds);
    return;
  }
  if (seconds == 0) return;
  Log("Waiting %ld s before start-up\n", seconds);
  if (m_options.sleep) m_options.sleep(static_cast<unsigned>(seconds));
  else std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void CPresenceApp::LoadSettings() {
  m_settingProblems.clear();
  const AvSignInSettings s = ReadAvSignInSettings(m_avConfigPath, m_log, &m_settingProblems);
  m_client.SetConnectFailureNote(PortSettingNote(m_settingProblems, kAvKeyPort));
  m_autoLogin = s.autoLogin;
  m_signIn.server = s.server;
  m_signIn.port = s.port;
  m_signIn.user = s.user;
  std::string error;
  switch (ReadProtectedPassword(m_avConfigPath, kAvSectionMeeting, kAvKeyPassword, m_signIn.password, &error)) {
    case PasswordReadResult::Ok:
    case PasswordReadResult::Missing:
      break;
    case PasswordReadResult::Legacy:
      Log("A plain \"%s\" was found and is now stored protected\n", kAvKeyPassword);
      break;
    case PasswordReadResult::Failed:
      // Sending the stored text as the password would be wrong either way: the user is asked.
      m_signIn.password.clear();
      m_autoLogin = false;
      Log("The stored \"%s\" cannot be opened (%s); no password, automatic sign-in off\n", kAvKeyPassword,
          error.c_str());
      break;
  }
}

void CPresenceApp::OpenBlock() {
  if (!m_block.Open(kLoginShareName, kLoginShareBlockSize)) {
    Log("The shared login block cannot be opened (%s); running without it\n", m_block.GetError().c_str());
    return;
  }
  m_blockExisted = m_block.Existed();
  CShareMemoryLock lock(m_block);
  CLoginShareBlock block(m_block.GetView());
  if (!m_blockExisted) {
    block.Zero();
    return;
  }
  if (!TerminalAttached(block.GetTerminalPid())) return;
  // The terminal is signed in: lobby signs in with the same login, without a dialog. The port
  // stays as avconfig.ini gives it.
  m_signIn.user = block.GetUserName();
  m_signIn.password = block.GetPassword();
  m_signIn.server = block.GetServerAddress();
  m_autoLogin = true;
  block.SetSameLogin(1);
  block.SetPresencePid(0);
  Log("Taking the sign-in of the running terminal (user %s, server %s)\n", m_signIn.user.c_str(),
      m_signIn.server.c_str());
}

void CPresenceApp::HandOverAtMainWindow() {
  std::weak_ptr<std::atomic<bool>> alive = m_alive;
  if (!m_messages.IsOpen()) {
    m_messages.Open(m_options.programName, {kTerminalNoticeMessage, kShowProgramMessage},
                    [this, alive](const ProgramMessage& message) {
                      m_windows.PostToUi([this, alive, message] {
                        auto flag = alive.lock();
                        if (flag && *flag) OnProgramMessage(message);
                      });
                    },
                    m_log);
  }
  if (!m_block.IsOpened()) return;
  const PresenceSignIn signIn = m_client.GetSignIn();
  const uint32_t ownId = m_client.GetOwnUser().userId;
  CShareMemoryLock lock(m_block);
  CLoginShareBlock block(m_block.GetView());
  if (m_blockExisted && TerminalAttached(block.GetTerminalPid()) && block.GetUserName() == signIn.user &&
      block.GetPassword() == signIn.password && block.GetServerAddress() == signIn.server &&
      block.GetUserId() == ownId) {
    block.SetSameLogin(1);
    m_client.SetOwnStatus(PRESENCE_IN_MEETING);
  } else {
    bool fits = block.SetUserName(signIn.user);
    fits = block.SetPassword(signIn.password) && fits;
    fits = block.SetServerAddress(signIn.server) && fits;
    if (!fits) Log("A sign-in value does not fit the shared block; that field keeps its old value\n");
    block.SetUserId(ownId);
    block.SetConference(0);
    block.SetSameLogin(0);
  }
  block.SetPresencePid(static_cast<DWORD>(::getpid()));
}

void CPresenceApp::OnProgramMessage(const ProgramMessage& message) {
  if (message == kTerminalNoticeMessage) OnTerminalNotice();
  else if (message == kShowProgramMessage) m_windows.ShowMainWindow();
}

void CPresenceApp::OnTerminalNotice() {
  if (!m_block.IsOpened()) return;
  PresenceStatus status;
  {
    CShareMemoryLock lock(m_block);
    CLoginShareBlock block(m_block.GetView());
    if (block.GetSameLogin() == 0) return;
    status.userId = block.GetUserId();
    status.groupId = block.GetConference();
    status.status = PRESENCE_IN_MEETING;
  }
  m_windows.SetMemberStatus(status);
}

uint64_t CPresenceApp::NowMs() const {
  if (m_options.clockMs) return m_options.clockMs();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void CPresenceApp::HandleInvitation(const PresenceInvitation& invitation) {
  if (ReadAvAutoRun(m_avConfigPath)) {
    StartInvitedTerminal(invitation.invite.groupId);
    return;
  }
  const PresenceInvite& in = invitation.invite;
  if (m_asking && m_askedNow.invite.senderId == in.senderId && m_askedNow.invite.groupId == in.groupId) {
    Log("Invitation from user %u to meeting %u is being asked already\n", in.senderId, in.groupId);
    return;
  }
  // A later invitation from the same inviter takes the place of the one waiting.
  bool folded = false;
  for (QueuedInvitation& q : m_invitations) {
    if (q.invitation.invite.senderId != in.senderId) continue;
    q.invitation = invitation;
    q.arrivedMs = NowMs();
    folded = true;
    break;
  }
  if (!folded) {
    if (m_invitations.size() >= kMaxQueuedInvitations) {
      const PresenceInvite& old = m_invitations.front().invitation.invite;
      Log("Too many invitations wait; the oldest, from user %u to meeting %u, is dropped\n", old.senderId, old.groupId);
      m_invitations.pop_front();
    }
    m_invitations.push_back({invitation, NowMs()});
  }
  if (!m_asking) AskQueuedInvitations();
}

void CPresenceApp::AskQueuedInvitations() {
  while (!m_invitations.empty() && !m_ending) {
    QueuedInvitation next = std::move(m_invitations.front());
    m_invitations.pop_front();
    const PresenceInvite& in = next.invitation.invite;
    if (NowMs() - next.arrivedMs > kInvitationLifetimeMs) {
      Log("Invitation from user %u to meeting %u waited too long and is dropped\n", in.senderId, in.groupId);
      continue;
    }
    m_asking = true;
    m_askedNow = next.invitation;
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    const bool accepted = m_windows.AskOkCancel(
        FormatInvitationQuestion(next.invitation.senderName, next.invitation.groupName, in.text));
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    m_asking = false;
    if (m_ending) break;
    if (accepted) StartInvitedTerminal(in.groupId);
  }
}

BOOL CPresenceApp::StartInvitedTerminal(uint32_t meetingId) {
  // Any terminal of this user, wherever it runs: one a launcher started in a session of its own
  // before it ended, one started by hand, one still at its sign-in.
  if (TerminalRunsForThisUser()) {
    m_terminalComingUp = false;
    Log("A terminal runs for this user (it holds the terminal's run lock); meeting %u does not start another\n",
        meetingId);
    return FALSE;
  }
  // The configured program may be the terminal or anything that starts it (a launcher script):
  // what counts is whether it, or what it started, still runs, whatever its file is named.
  if (m_terminal.session > 0 && SessionRuns(m_terminal.session)) {
    Log("The terminal started for an invitation runs still (process %d, or what it started); meeting %u does not "
        "start another\n",
        static_cast<int>(m_terminal.pid), meetingId);
    return FALSE;
  }
  // A launcher that detached the terminal has ended before the terminal took its lock. A terminal
  // that took the lock after the start has come up (and ended since).
  if (m_terminalComingUp && LastTerminalOfThisUser() != m_lastTerminalBeforeStart) m_terminalComingUp = false;
  if (m_terminalComingUp && NowMs() - m_terminalStartedMs < kTerminalComingUpMs) {
    Log("The terminal started for an invitation %llu ms ago has not come up yet; meeting %u does not start another\n",
        static_cast<unsigned long long>(NowMs() - m_terminalStartedMs), meetingId);
    return FALSE;
  }
  if (m_block.IsOpened()) {
    uint32_t pid = 0;
    {
      CShareMemoryLock lock(m_block);
      pid = CLoginShareBlock(m_block.GetView()).GetTerminalPid();
    }
    if (TerminalAttached(pid)) {
      Log("A terminal runs for this user (process %u); meeting %u does not start another\n", pid, meetingId);
      return FALSE;
    }
  }
  StartedTerminal started;
  std::string whyNot;
  // Before the start: the terminal may take its lock at once.
  const pid_t lastTerminal = LastTerminalOfThisUser();
  if (!m_client.StartTerminal(meetingId, &started, &whyNot)) {
    if (!whyNot.empty()) m_windows.MessageBox(whyNot);
    return FALSE;
  }
  m_terminal = started;
  m_terminalStartedMs = NowMs();
  m_lastTerminalBeforeStart = lastTerminal;
  m_terminalComingUp = true;
  return TRUE;
}

int CPresenceApp::ExitInstance() {
  m_messages.Close();
  m_client.Disconnect();
  m_client.ClearGroups();
  if (m_block.IsOpened()) {
    {
      CShareMemoryLock lock(m_block);
      CLoginShareBlock block(m_block.GetView());
      if (TerminalAttached(block.GetTerminalPid())) {
        block.SetSameLogin(0);
        block.SetPresencePid(0);
      } else {
        block.Zero();
      }
    }
    m_block.Close();  // the last program out removes the block
  }
  m_instance.Release();
  return m_failed ? 1 : 0;
}

void CPresenceApp::OnSignInFailed(const std::string& text) { m_windows.MessageBox(text); }

void CPresenceApp::OnGroupList(const PresenceGroupList& list) {
  if (IPresenceObserver* o = m_forward.load()) o->OnGroupList(list);
}

void CPresenceApp::OnStatus(const PresenceStatus& status) {
  if (IPresenceObserver* o = m_forward.load()) o->OnStatus(status);
}

void CPresenceApp::OnTextMessage(std::vector<uint8_t> message) {
  if (IPresenceObserver* o = m_forward.load()) o->OnTextMessage(std::move(message));
}

void CPresenceApp::OnInvitation(const PresenceInvitation& invitation) {
  // The question is modal: it is put on the UI thread, never on the receive thread.
  std::weak_ptr<std::atomic<bool>> alive = m_alive;
  m_windows.PostToUi([this, alive, invitation] {
    auto flag = alive.lock();
    if (flag && *flag) HandleInvitation(invitation);
  });
}

void CPresenceApp::OnUnknownCode(uint16_t code) {
  Log("The presence service sent an unknown message code 0x%04X\n", code);
  std::weak_ptr<std::atomic<bool>> alive = m_alive;
  m_windows.PostToUi([this, alive] {
    auto flag = alive.lock();
    if (flag && *flag) m_windows.StandardMessageBox(kTextUnknownCommand);
  });
}

void CPresenceApp::OnConnectionLost() {
  Log("The presence service closed the connection; the program ends\n");
  std::weak_ptr<std::atomic<bool>> alive = m_alive;
  m_windows.PostToUi([this, alive] {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    m_failed = true;
    m_ending = true;  // no further invitation is asked
    m_invitations.clear();
    m_windows.MessageBox(kTextConnectionLost);
    m_windows.EndMainWindow();
  });
}
