/*
 * Runs the client side of a presence connection. Login connects, sends one sign-in block and reads
 * the reply on the caller's own thread; StartThread then hands the stream to ReceiveThread, which
 * passes each frame through Dispatch to a handler. Handlers change the group table under the data
 * lock, release it, and only then call the observer with copies. Senders build a record and go
 * through Send, which shares the stream with the receive thread. Disconnect undoes it all under
 * the lifecycle lock, and Login starts with it, so a second sign-in never meets an old thread or
 * stream.
 */
#include "presence_client.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "avconfig.h"
#include "presence_strings.h"
#include "process_start.h"

namespace {

// Overwrites a buffer that held the password.
void Wipe(void* data, size_t length) {
  // Writing through a volatile pointer keeps the compiler from dropping the stores, which it could
  // do for memory that is not read again.
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (length--) *p++ = 0;
}

}  // namespace

CPresenceClient::CPresenceClient(IPresenceObserver* observer)
    : m_observer(observer), m_streamTimings(CTcpStream::GetDefaultTimings()) {
  InitWinsock();
}

// The order matters: Disconnect joins the receive thread first, so no handler is still using the
// groups when they are deleted.
CPresenceClient::~CPresenceClient() {
  Disconnect();
  ClearGroups();
  Wipe(m_signIn.password.data(), m_signIn.password.size());
}

void CPresenceClient::Log(const char* format, ...) {
  CLogWriter* log = m_log.load();
  // The pointer is loaded once into a local, so a SetLogWriter(nullptr) on another thread cannot
  // turn it null between this test and the call below.
  if (!log) return;
  char text[CLogWriter::kMaxMessage + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes in as an argument of "%s", not as the format: a percent sign in a user
  // name or path would otherwise be taken as a conversion. Longer text has already been cut to the
  // buffer by vsnprintf.
  log->Log(1, "%s", text);
}

// Hands out a shared copy of the pointer and holds the lock only for that. A caller can then block
// in a send or receive while Disconnect resets m_stream; the stream is freed when the last copy
// goes.
std::shared_ptr<CTcpStream> CPresenceClient::Connection() const {
  std::lock_guard<std::mutex> guard(m_connLock);
  return m_stream;
}

bool CPresenceClient::IsConnected() const {
  auto stream = Connection();
  return stream && stream->IsConnected();
}

// The connection is dropped before anyone is told, so the observer already finds the client
// disconnected. The fixed result 0 lets Login return this call directly.
int CPresenceClient::FailSignIn(const std::string& text, std::string* errorText) {
  Disconnect();
  Log("Presence sign-in failed: %s\n", text.c_str());
  if (errorText) *errorText = text;
  if (IPresenceObserver* observer = m_observer.load()) observer->OnSignInFailed(text);
  return 0;
}

// Blocks the caller for the connection and then for up to replySeconds of waiting. Nothing of the
// own-user record or the stored sign-in changes until the reply has passed every check, so a
// failed attempt leaves the values of the last accepted one.
int CPresenceClient::Login(const PresenceSignIn& signIn, std::string* errorText) {
  Disconnect();

  // The message is built first: a name or password that does not fit is refused before any
  // connection is made.
  uint8_t message[kPresenceLoginSize];
  std::string refused;
  if (!WritePresenceLogin({signIn.user, signIn.password}, message, refused)) {
    Wipe(message, sizeof message);
    return FailSignIn(refused, errorText);
  }

  char connectFailed[128];
  std::snprintf(connectFailed, sizeof connectFailed, kTextConnectFailed, signIn.server.c_str(), signIn.port);
  auto stream = std::make_shared<CTcpStream>(2);
  stream->SetTimings(m_streamTimings);
  // The range is tested before the cast because WORD holds 16 bits: port 65537 would become 1 and
  // the client would try the wrong port. The short circuit keeps Connect from being called at all.
  if (signIn.port < 1 || signIn.port > 65535 ||
      !stream->Connect(signIn.server.c_str(), static_cast<WORD>(signIn.port))) {
    Wipe(message, sizeof message);
    return FailSignIn(m_connectFailureNote.empty() ? connectFailed : connectFailed + ("\n" + m_connectFailureNote),
                      errorText);
  }
  {
    // Both locks are taken in the same order as in Disconnect, lifecycle first, so the two cannot
    // deadlock. The Disconnect at the top left m_stop set; it is cleared together with publishing
    // the new stream. From here on a Disconnect on another thread can find the stream and close it
    // while the reply is awaited.
    std::lock_guard<std::mutex> lifecycle(m_lifecycleLock);
    std::lock_guard<std::mutex> guard(m_connLock);
    m_stop = false;
    m_stream = stream;
  }

  DWORD sent;
  {
    std::lock_guard<std::mutex> guard(m_sendLock);
    sent = stream->Send(message, sizeof message);
  }
  Wipe(message, sizeof message);
  if (sent == 0) return FailSignIn(kTextReplyTimeout, errorText);

  std::vector<uint8_t> reply(kPresenceRecvBufferSize);
  // The reply is read here, not by the receive thread. StartThread therefore belongs after a
  // successful Login; a thread already running would compete for this frame.
  DWORD n = stream->ReceiveTimeout(reply.data(), static_cast<DWORD>(reply.size()), m_timeouts.replySeconds);
  if (n == 0) return FailSignIn(kTextReplyTimeout, errorText);
  PresenceLoginReply answer;
  if (!ReadPresenceLoginReply(reply.data(), n, answer)) return FailSignIn(kTextReplyMalformed, errorText);
  switch (answer.result) {
    case PRESENCE_LOGIN_ACCEPTED:
      // ReadPresenceLoginReply also returns true for an accepted code with the wrong length,
      // leaving id and name at their defaults. This check keeps such a reply from signing in
      // without an identity.
      if (answer.length != kPresenceLoginReplySize) return FailSignIn(kTextReplyMalformed, errorText);
      break;
    case PRESENCE_LOGIN_DATABASE_FAILED:
      return FailSignIn(kTextDatabaseFailed, errorText);
    case PRESENCE_LOGIN_NO_SUCH_USER:
      return FailSignIn(kTextNoSuchUser, errorText);
    case PRESENCE_LOGIN_WRONG_PASSWORD:
      return FailSignIn(kTextWrongPassword, errorText);
    default:
      return FailSignIn(kTextUnknownReply, errorText);
  }
  {
    auto lock = LockData();
    m_own.userId = answer.ownId;
    m_own.name = answer.ownName;
    // The old password is overwritten before the assignment, since a shorter new one could leave
    // the tail of the old one in the string's buffer.
    Wipe(m_signIn.password.data(), m_signIn.password.size());
    m_signIn = signIn;
  }
  Log("Signed in to the presence service at %s:%d as user %u\n", signIn.server.c_str(), signIn.port, answer.ownId);
  return 1;
}

// Holding the lifecycle lock keeps a Disconnect from slipping in between clearing m_stop and
// starting the thread. Without a stream the thread still starts, but ReceiveThread returns at
// once.
BOOL CPresenceClient::StartThread() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycleLock);
  if (m_thread.IsStarted()) return TRUE;
  m_stop = false;
  return m_thread.Start() ? TRUE : FALSE;
}

// m_stop is set before the stream is closed: the close wakes the receive thread, which must
// already see the flag or it would report a lost connection. The lifecycle lock stays held through
// the join, so nothing running on the receive thread may call Login, StartThread or Disconnect
// while another thread is in here.
void CPresenceClient::Disconnect() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycleLock);
  m_stop = true;
  if (auto stream = Connection()) stream->Close();
  m_thread.Join();  // refused on the receive thread itself; the stream then goes when it ends
  // Taken only now because Connection() above locks the same non-recursive mutex, and because the
  // receive thread may still need it until it has been joined.
  std::lock_guard<std::mutex> guard(m_connLock);
  m_stream.reset();
}

// Keeps its own reference to one stream for the whole run. The single buffer is reused for each
// frame, so a handler has to copy whatever should outlive its call.
DWORD CPresenceClient::ReceiveThread() {
  std::shared_ptr<CTcpStream> stream = Connection();
  if (!stream) return 0;
  std::vector<uint8_t> buffer(kPresenceRecvBufferSize);
  bool unknownNoticed = false;
  while (!m_stop) {
    DWORD n = stream->Recv(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (stream->IsConnected()) continue;  // an empty frame: the stream is still in step
      break;  // closed: by the server, a failure, a bad or oversized frame, or Disconnect
    }
    // One byte cannot hold the two-byte message code. The frame itself arrived whole, so the next
    // one can still be read.
    if (n < 2) {
      Log("Dropped a presence frame of %u byte\n", n);
      continue;
    }
    Dispatch(buffer.data(), n, unknownNoticed);
  }
  // Tells a requested close from a loss. After a loss m_stream stays set until the next Disconnect
  // or Login, so senders still find a stream and fail in Send.
  if (m_stop) return 0;
  Log("Lost the connection to the presence service\n");
  if (IPresenceObserver* observer = m_observer.load()) observer->OnConnectionLost();
  return 0;
}

// The unknownNoticed flag belongs to ReceiveThread's run, so a new thread may raise the notice
// again.
void CPresenceClient::Dispatch(const uint8_t* message, size_t length, bool& unknownNoticed) {
  uint16_t code = 0;
  if (!ReadPresenceCode(message, length, code)) return;
  switch (code) {
    case PRESENCE_STATUS:
      OnStatus(message, length);
      break;
    case PRESENCE_INVITE:
      OnInvitation(message, length);
      break;
    case PRESENCE_USER_STATUS:
      OnUserStatus(message, length);
      break;
    case PRESENCE_USER_OFFLINE:
      OnUserOffline(message, length);
      break;
    case PRESENCE_GROUP_LIST:
      OnGroupList(message, length);
      break;
    case PRESENCE_TEXT:
      OnText(message, length);
      break;
    default:
      // A misbehaving server must not flood the user: a log line each, the notice once.
      Log("Received an unknown presence message 0x%04X of %zu bytes\n", code, length);
      if (!unknownNoticed) {
        unknownNoticed = true;
        if (IPresenceObserver* observer = m_observer.load()) observer->OnUnknownCode(code);
      }
      break;
  }
}

// Group 0 addresses the whole table and counts as applied even when the table is empty. Any other
// id must be present: with groups 3 and 5, a record for group 4 returns false and is not reported.
bool CPresenceClient::ApplyStatus(const PresenceStatus& status) {
  auto lock = LockData();
  if (status.groupId == 0) {
    for (auto& [id, group] : m_groups) group->OnStatus(status);
    return true;
  }
  auto it = m_groups.find(status.groupId);
  if (it == m_groups.end()) return false;
  it->second->OnStatus(status);
  return true;
}

// ApplyStatus is a separate call so that its lock is released on return, before the observer runs.
void CPresenceClient::ReportStatus(const PresenceStatus& status) {
  if (!ApplyStatus(status)) return;
  if (IPresenceObserver* observer = m_observer.load()) observer->OnStatus(status);
}

void CPresenceClient::OnStatus(const uint8_t* message, size_t length) {
  PresenceStatus status;
  if (!ReadPresenceStatus(message, length, status)) {
    Log("Dropped a status message of %zu bytes\n", length);
    return;
  }
  ReportStatus(status);
}

void CPresenceClient::OnUserStatus(const uint8_t* message, size_t length) {
  PresenceUserStatus user;
  if (!ReadPresenceUserStatus(message, length, user)) {
    Log("Dropped a user status message of %zu bytes\n", length);
    return;
  }
  // This record names no group, so 0 is filled in: a change for user 7 becomes {7, 0, status} and
  // ApplyStatus offers it to each group in the table.
  ReportStatus({user.userId, 0, user.status});
}

void CPresenceClient::OnUserOffline(const uint8_t* message, size_t length) {
  PresenceUserOffline user;
  if (!ReadPresenceUserOffline(message, length, user)) {
    Log("Dropped an off-line message of %zu bytes\n", length);
    return;
  }
  ReportStatus({user.userId, 0, PRESENCE_OFFLINE});
}

void CPresenceClient::OnInvitation(const uint8_t* message, size_t length) {
  PresenceInvitation invitation;
  if (!ReadPresenceInvite(message, length, invitation.invite)) {
    Log("Dropped an invitation of %zu bytes\n", length);
    return;
  }
  {
    auto lock = LockData();
    auto it = m_groups.find(invitation.invite.groupId);
    // An invitation to an unknown group is dropped because there would be no name or topic to
    // show. A sender who is not a member is no obstacle; only senderName stays empty.
    if (it == m_groups.end()) return;
    const CUserGroup& group = *it->second;
    if (const GroupMember* sender = group.FindMember(invitation.invite.senderId)) invitation.senderName = sender->name;
    invitation.groupName = group.GetName();
    invitation.topic = group.GetTopic();
  }
  if (IPresenceObserver* observer = m_observer.load()) observer->OnInvitation(invitation);
}

void CPresenceClient::OnGroupList(const uint8_t* message, size_t length) {
  PresenceGroupList list;
  if (!ReadPresenceGroupList(message, length, list)) {
    Log("Dropped a group list of %zu bytes\n", length);
    return;
  }
  {
    auto lock = LockData();
    // For a new id operator[] inserts a null pointer, and that null is what tells a new group from
    // a known one.
    auto& group = m_groups[list.groupId];
    if (!group) {
      group = std::make_unique<CUserGroup>(list.groupId, list.name, list.topic);
    } else {
      group->SetName(list.name);  // a known group keeps its topic
    }
    // The list is merged in: members it leaves out are not removed here. ClearGroups is the way to
    // start from an empty table.
    for (const GroupMember& member : list.members) group->AddMember(member);
  }
  if (IPresenceObserver* observer = m_observer.load()) observer->OnGroupList(list);
}

// Only the minimum length is checked; the text is decoded by whoever receives the copy. The copy
// is needed because the receive buffer is overwritten by the next frame.
void CPresenceClient::OnText(const uint8_t* message, size_t length) {
  if (!message || length < kPresenceTextHeadSize) {
    Log("Dropped a text message of %zu bytes\n", length);
    return;
  }
  if (IPresenceObserver* observer = m_observer.load())
    observer->OnTextMessage(std::vector<uint8_t>(message, message + length));
}

// The swap empties the table under the lock, while the groups are destroyed with `old` after the
// lock is released. Pointers into the table taken earlier are dangling afterwards.
void CPresenceClient::ClearGroups() {
  GroupTable old;
  {
    auto lock = LockData();
    old.swap(m_groups);
  }
}

GroupMember CPresenceClient::GetOwnUser() const {
  auto lock = LockData();
  return m_own;
}

// Changes the local record only; nothing is sent to the server.
void CPresenceClient::SetOwnStatus(uint16_t status) {
  auto lock = LockData();
  m_own.status = status;
}

PresenceSignIn CPresenceClient::GetSignIn() const {
  auto lock = LockData();
  return m_signIn;
}

void CPresenceClient::SetAvConfigPath(std::string path) {
  auto lock = LockData();
  m_avConfigPath = std::move(path);
}

BOOL CPresenceClient::StartTerminal(uint32_t meetingId, StartedTerminal* started, std::string* whyNot) {
  std::string file, server, user;
  {
    // The settings are copied so that the lock is not held while the file is read and the process
    // started; the receive thread needs the same lock for each change it applies.
    auto lock = LockData();
    file = m_avConfigPath.empty() ? GetAvConfigPath() : m_avConfigPath;
    server = m_signIn.server;
    user = m_signIn.user;
  }
  const std::string path = ReadAvProgramPath(file, kAvSectionStartMeeting, m_log.load());
  if (path.empty()) {
    Log("No terminal to start for meeting %u: [%s] \"path\" is missing in %s\n", meetingId, kAvSectionStartMeeting,
        file.c_str());
    if (whyNot)
      *whyNot = std::string(kTextTerminalNotStarted) +
                DescribeMissingAvProgramPath(file, kAvSectionStartMeeting, kTextTerminalProgram);
    return FALSE;
  }
  // The empty argument stands for the password, which the terminal takes from the shared block.
  const std::vector<std::string> argv = {path, server, user, "", std::to_string(meetingId)};
  pid_t pid = 0, session = 0;
  std::string error;
  int errorNumber = 0;
  // Two forms of the failure come back: the text goes to the log, the number is turned into the
  // explanation for the user.
  if (!StartProcess(argv, {}, &pid, &error, &errorNumber, &session)) {
    Log("The terminal %s for meeting %u did not start: %s\n", path.c_str(), meetingId, error.c_str());
    if (whyNot)
      *whyNot = std::string(kTextTerminalNotStarted) +
                DescribeAvProgramStartFailure(file, kAvSectionStartMeeting, kTextTerminalProgram, path, errorNumber);
    return FALSE;
  }
  Log("Started the terminal %s for meeting %u as process %d\n", path.c_str(), meetingId, static_cast<int>(pid));
  if (started) *started = {pid, session};
  return TRUE;
}

BOOL CPresenceClient::Send(const void* message, DWORD length) {
  auto stream = Connection();
  if (!stream) return FALSE;
  std::lock_guard<std::mutex> guard(m_sendLock);
  // The stream's count includes its frame header, so a 20-byte message has succeeded only when 20
  // + kTcpFrameHeaderSize2 comes back. A partial send counts as failure.
  return stream->Send(message, length) == length + kTcpFrameHeaderSize2 ? TRUE : FALSE;
}

BOOL CPresenceClient::SendPresenceInvite(uint32_t groupId, uint32_t targetId, const std::string& text,
                                         std::string* errorText) {
  PresenceInvite invite;
  invite.groupId = groupId;
  invite.senderId = GetOwnUser().userId;
  invite.targetId = targetId;
  invite.text = text;
  uint8_t message[kPresenceInviteSize];
  std::string refused;
  // Only text that cannot be converted to CP936 is refused here; overlong text is shortened,
  // unlike in SendPresenceText, which refuses it.
  if (!WritePresenceInvite(invite, message, refused)) {
    if (errorText) *errorText = refused;
    Log("Invitation to user %u not sent: %s\n", targetId, refused.c_str());
    return FALSE;
  }
  return SendOrSay(message, sizeof message, errorText);
}

BOOL CPresenceClient::SendPresenceText(uint32_t targetId, const std::string& text, std::string* errorText) {
  PresenceText record;
  record.senderId = GetOwnUser().userId;
  record.targetId = targetId;
  record.text = text;
  std::vector<uint8_t> message;
  std::string refused;
  if (!WritePresenceText(record, message, refused)) {
    if (errorText) *errorText = refused;
    Log("Text message to user %u not sent: %s\n", targetId, refused.c_str());
    return FALSE;
  }
  return SendOrSay(message.data(), static_cast<DWORD>(message.size()), errorText);
}

BOOL CPresenceClient::SendOrSay(const void* message, DWORD length, std::string* errorText) {
  if (Send(message, length)) return TRUE;
  // The connection is looked up again only to choose the wording. A stream that was lost but not
  // yet dropped is still set, so that case reads as a failed send.
  if (errorText) *errorText = Connection() ? kTextSendFailed : kTextNotConnected;
  return FALSE;
}

BOOL CPresenceClient::SendPresenceRefresh() {
  uint8_t message[kPresenceRefreshSize];
  WritePresenceRefresh(message);
  return Send(message, sizeof message);
}
