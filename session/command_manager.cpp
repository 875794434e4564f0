/*
 * Talks to the conference server in two ways. Version and room-list queries each open a
 * short-lived stream of their own, while Login publishes its stream as m_connection, reads the
 * reply itself and then starts Run, which moves messages into the buffer queue. Close may come
 * from another thread: it raises m_closeGeneration and closes the stream, and Login compares that
 * number at its waiting points to notice it. The connection, the end reason, the callback and the
 * thread start each have their own lock.
 */
#include "command_manager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "command_codes.h"
#include "secure_wipe.h"
#include "session_strings.h"
#include "text_cp936.h"
#include "wire_bytes.h"
#include "wire_text.h"

namespace {

// A status word at offset 0, then the version text from offset 2.
constexpr size_t kVersionReply = 14;
// Code at 0, conference id at 4, user name at 8, and the 19-byte password field at 29, which ends
// at 48.
constexpr size_t kLoginRequest = 48;
// Code at 0, user name from 1, password from 22 to the end, 16 bytes.
constexpr size_t kRoomListRequest = 38;
// Fixed part of a successful login reply; the member records follow it.
constexpr size_t kLoginHead = 22;

struct StatusText {
  WORD status;
  UINT id;
};

// Searched from the top for an exact match; a status not listed here gets the unknown-status text.
const StatusText kStatusTexts[] = {
    {0, 61455},      {1, 61456},      {2, 61457},      {0x101, 61458},  {0x102, 61459},
    {0x103, 61460},  {0x104, 61461},  {0x105, 61462},  {0x106, 61463},  {0x107, 61464},
    {0x108, 61465},  {0x109, 61466},  {0x110, 61467},  {0x111, 61468},  {0x112, 61469},
    {0x113, 61470},  {0x118, 61607},  {0x11A, 61609},  {0x11C, 61611},  {0x11D, 61652},
    {0x810, 61612},  {0x1000, 61473}, {0x1001, 61474},
};

// The string with this id must hold exactly one integer placeholder, since it serves as the printf
// format. Results over 259 bytes are cut.
std::string FormatInt(UINT id, int value) {
  char text[260];
  std::snprintf(text, sizeof text, GetSessionString(id), value);
  return text;
}

// As FormatInt, but the string must hold one %s.
std::string FormatText(UINT id, const std::string& value) {
  char text[260];
  std::snprintf(text, sizeof text, GetSessionString(id), value.c_str());
  return text;
}

}  // namespace

CCommandManager::CCommandManager(LoginInfo& info, CMemberTable& members)
    : CWorkerThread("Command Manager Thread", 0),
      CBufferQueue(kBufferCount, kBufferSize),
      m_info(info),
      m_members(members),
      m_streamTimings(CTcpStream::GetDefaultTimings()),
      m_clock(&CSystemClock::Instance()) {}

// Close joins the receive thread while the members it uses still exist. The send buffer is wiped
// because it may still hold the last request.
CCommandManager::~CCommandManager() {
  Close();
  SecureWipe(m_sendBuffer, sizeof m_sendBuffer);
}

// The finished text is passed on through "%s", so a percent sign inside it is not read as a format
// again. Lines are cut at 1023 bytes.
void CCommandManager::Log(const char* format, ...) {
  if (!m_log) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_log->Log(1, "%s", text);
}

BOOL CCommandManager::Fail(std::string& errorText, UINT textId, const char* logLine) {
  errorText = GetSessionString(textId);
  Log("%s", logLine);
  return FALSE;
}

// The port is masked as it is for connecting, so the text names the port really tried: 75535 shows
// as 9999.
BOOL CCommandManager::ConnectFailed(std::string& errorText, const char* ip, DWORD port, const char* when) {
  const std::string where = std::string(ip ? ip : "") + ":" + std::to_string(port & 0xFFFF);
  errorText = std::string(GetSessionString(IDS_CONNECT_FAILED)) + " (" + where + ")";
  if (!m_connectFailureNote.empty()) errorText += "\n" + m_connectFailureNote;
  Log("connect server %s failed when %s!\n", where.c_str(), when);
  return FALSE;
}

void CCommandManager::GetStatusText(WORD status, std::string& text) {
  UINT id = IDS_STATUS_UNKNOWN;
  for (const StatusText& s : kStatusTexts) {
    if (s.status == status) {
      id = s.id;
      break;
    }
  }
  // The other-server text names the server where a login reply carries it; elsewhere (a short
  // reply, the version or room list queries) it is shown without an address, never with its
  // placeholder.
  text = id == IDS_STATUS_OTHER_SERVER ? FormatText(id, std::string()) : GetSessionString(id);
}

void CCommandManager::SetLockedRoomCallback(LockedRoomCallback callback) {
  std::lock_guard<std::mutex> guard(m_callbackLock);
  m_lockedRoomCallback = std::move(callback);
}

// The lock covers only the copy of the pointer. The caller's copy keeps the stream alive even if
// Close resets m_connection during a long send or read.
std::shared_ptr<CTcpStream> CCommandManager::Connection() const {
  std::lock_guard<std::mutex> guard(m_connLock);
  return m_connection;
}

bool CCommandManager::IsConnected() const {
  auto c = Connection();
  return c && c->IsConnected();
}

// The stream belongs to the caller alone and is not stored in m_connection, so Close does not
// interrupt these queries.
std::unique_ptr<CTcpStream> CCommandManager::ConnectTo(const char* ip, DWORD port) {
  auto stream = std::make_unique<CTcpStream>(2);
  stream->SetTimings(m_streamTimings);
  if (!stream->Connect(ip, static_cast<WORD>(port & 0xFFFF))) return nullptr;
  return stream;
}

BOOL CCommandManager::GetServerVersion(const char* ip, DWORD port, std::string& version, std::string& errorText) {
  auto stream = ConnectTo(ip, port);
  if (!stream) {
    return ConnectFailed(errorText, ip, port, "getting server version");
  }
  const BYTE request = LOGIN_REQ_VERSION;
  stream->Send(&request, 1);
  BYTE reply[kVersionReply];
  DWORD n = stream->ReceiveTimeout(reply, sizeof reply, m_timeouts.replySeconds);
  // Only a reply of exactly 14 bytes is accepted; a shorter or longer one is reported like a
  // timeout.
  if (n != kVersionReply) {
    return Fail(errorText, IDS_REPLY_TIMEOUT, "socket received error message when getting server version!\n");
  }
  WORD status = GetU16(reply, 0);
  // This fills errorText even for STATUS_OK, so callers must judge by the return value and not by
  // an empty text.
  GetStatusText(status, errorText);
  if (status != STATUS_OK) {
    Log("Get version failed\xE3\x80\x80when getting server version!\n");
    return FALSE;
  }
  // The last byte is forced to zero, so at most 11 bytes of text, offsets 2 to 12, can stand
  // before the terminator.
  reply[kVersionReply - 1] = 0;
  version = GetWireName(reply + 2, kServerVersionField - 1);
  Log("Get server version successful!\n");
  return TRUE;
}

// Receives into m_recvBuffer without a lock, as Login does, so the two must not run at the same
// time. A running session is not disturbed, because Run reads into the queue's buffers.
BOOL CCommandManager::GetConferenceList(const char* ip, const std::string& user, const std::string& password,
                                        DWORD port, std::vector<RoomInfo>& rooms, std::string& errorText) {
  BYTE request[kRoomListRequest] = {};
  request[0] = LOGIN_REQ_ROOM_LIST;
  if (!PutCp936Field(request + 1, kUserNameField, user)) {
    errorText = kUserNameRefused;
    return FALSE;
  }
  // The password is taken as the login sends it (17 bytes at most) and goes here cut to 15.
  if (!FitsCp936Field(password, kPasswordField) || !PutCp936FieldCut(request + 22, kRoomListPasswordField, password)) {
    // The request may already hold password bytes, so every exit from here on wipes it first.
    SecureWipe(request, sizeof request);
    errorText = kPasswordRefused;
    return FALSE;
  }
  auto stream = ConnectTo(ip, port);
  if (!stream) {
    SecureWipe(request, sizeof request);
    return ConnectFailed(errorText, ip, port, "getting conference list");
  }
  stream->Send(request, sizeof request);  // a failed send shows up as a missing reply
  SecureWipe(request, sizeof request);
  DWORD n = stream->ReceiveTimeout(m_recvBuffer, kBufferSize, m_timeouts.replySeconds);
  if (n == 0) {
    return Fail(errorText, IDS_REPLY_TIMEOUT, "receive time out when getting conference list!\n");
  }
  if (n < 2) {
    return Fail(errorText, IDS_BAD_ROOM_LIST, "received wrong data when getting conference list!\n");
  }
  WORD status = GetU16(m_recvBuffer, 0);
  GetStatusText(status, errorText);
  if (status != STATUS_OK) return FALSE;
  // After the status the reply must be whole 32-byte rooms: 66 bytes make two rooms, 2 bytes make
  // none, 50 bytes are refused.
  if ((n - 2) % RoomInfo::kSize != 0) {
    return Fail(errorText, IDS_BAD_ROOM_LIST, "received wrong data when getting conference list!\n");
  }
  bool repaired = false;
  for (DWORD off = 2; off < n; off += RoomInfo::kSize) {
    // Offsets below are relative to the room, which starts at 2, 34, 66 and so on in the reply.
    const BYTE* p = m_recvBuffer + off;
    RoomInfo room;
    room.conferenceId = GetU32(p, 0);
    bool r = false;
    room.name = GetWireName(p + 4, 20, &r);
    repaired = repaired || r;
    room.maxMembers = GetU16(p, 26);
    room.onlineMembers = GetU16(p, 28);
    rooms.push_back(std::move(room));
  }
  if (repaired) Log("a room name of the room list held text that is not CP936; shown repaired\n");
  return TRUE;
}

// The order matters. m_stop goes first so that Run takes the end as wanted and queues no empty
// buffer; SetQuit and closing the stream then release its two waits, for a free buffer and for
// data. Only after Join may the connection be dropped and the queue reset, since Run uses both.
void CCommandManager::StopSession() {
  m_stop = true;
  SetQuit();
  if (auto c = Connection()) c->Close();
  Join();
  {
    std::lock_guard<std::mutex> guard(m_connLock);
    m_connection.reset();
  }
  // Make the queue usable again: leave the quit state and bring every full buffer back.
  ClearQuit();
  while (CDataBuffer* b = GetFull(0)) PutFree(b);
  // Run returns after its next message while this is true, so it must be false before another
  // session starts.
  m_stop = false;
}

BOOL CCommandManager::Login(LoginInfo* info, std::string& errorText) {
  if (!info) return FALSE;
  StopSession();
  {
    std::lock_guard<std::mutex> guard(m_endLock);
    m_end = {};
  }
  // Remembered for the whole login: if it is 3 here and another thread calls Close, it becomes 4
  // and the comparisons below end the attempt.
  const unsigned generation = m_closeGeneration.load();

  BYTE request[kLoginRequest] = {};
  request[0] = LOGIN_REQ_LOGIN;
  PutU32(request, 4, info->conferenceId);
  if (!PutCp936Field(request + 8, kUserNameField, info->userName)) {
    errorText = kUserNameRefused;
    return FALSE;
  }
  // The whole password: the record's 17 bytes at most, in the request's 19-byte field.
  if (!FitsCp936Field(info->password, kPasswordField) ||
      !PutCp936Field(request + 29, kLoginPasswordField, info->password)) {
    SecureWipe(request, sizeof request);
    errorText = kPasswordRefused;
    return FALSE;
  }

  // Stored in m_connection before connecting, so that Close can reach the stream during the
  // connect and the waits for replies. The local pointer keeps it valid after Close has reset the
  // member.
  auto created = std::make_shared<CTcpStream>(2);
  created->SetTimings(m_streamTimings);
  {
    std::lock_guard<std::mutex> guard(m_connLock);
    m_connection = created;
  }
  std::shared_ptr<CTcpStream> stream = created;
  if (!stream->Connect(info->serverAddress.c_str(), static_cast<WORD>(info->serverPort & 0xFFFF))) {
    SecureWipe(request, sizeof request);
    return ConnectFailed(errorText, info->serverAddress.c_str(), info->serverPort, "loginning");
  }
  if (m_closeGeneration.load() != generation) {  // Close came while connecting
    SecureWipe(request, sizeof request);
    stream->Close();
    errorText = GetSessionString(IDS_REPLY_TIMEOUT);
    return FALSE;
  }
  DWORD sent = stream->Send(request, sizeof request);
  SecureWipe(request, sizeof request);
  if (sent == 0) {
    return Fail(errorText, IDS_SEND_FAILED, "send failed when loginning!\n");
  }

  DWORD n = stream->ReceiveTimeout(m_recvBuffer, kBufferSize, m_timeouts.replySeconds);
  if (n == 0) {
    return Fail(errorText, IDS_REPLY_TIMEOUT, "receive time out when loginning!\n");
  }
  if (n < 2) {
    return Fail(errorText, IDS_BAD_LOGIN_REPLY, "Received error data when loginning!\n");
  }
  WORD status = GetU16(m_recvBuffer, 0);
  GetStatusText(status, errorText);
  if (status == STATUS_KICKED) {
    // The minutes stand at offset 2; a reply too short to carry them keeps the general status
    // text.
    if (n >= 4) errorText = FormatInt(IDS_KICKED_MINUTES, GetU16(m_recvBuffer, 2));
    Log("user kicked when loginning!\n");
  } else if (status == STATUS_OTHER_SERVER) {
    // The server address takes offsets 2 to 16, and offset 17 is zeroed to end it, hence the 18
    // bytes required.
    if (n >= 18) {
      m_recvBuffer[17] = 0;
      errorText = FormatText(IDS_STATUS_OTHER_SERVER, GetWireName(m_recvBuffer + 2, 15));
    }
  } else if (status == STATUS_ROOM_LOCKED) {
    // Copied under the lock but called without it: the notice may stay open for seconds, and
    // SetLockedRoomCallback would block all that time.
    LockedRoomCallback callback;
    {
      std::lock_guard<std::mutex> guard(m_callbackLock);
      callback = m_lockedRoomCallback;
    }
    if (callback) callback(kLockedRoomNotice, m_timeouts.knockNoticeMs);
    // The second reply overwrites the first in m_recvBuffer and n, and the checks below then apply
    // to it. Its wait begins only once the notice has returned.
    n = stream->ReceiveTimeout(m_recvBuffer, kBufferSize, m_timeouts.knockWaitSeconds);
    if (n == 0 || m_closeGeneration.load() != generation) {
      return Fail(errorText, IDS_REPLY_TIMEOUT, "receive time out when loginning!\n");
    }
    if (n < 2) {
      return Fail(errorText, IDS_BAD_LOGIN_REPLY, "Received error data when loginning!\n");
    }
    status = GetU16(m_recvBuffer, 0);
    // Any other failing status keeps the locked-room text set from the first reply.
    if (status == STATUS_KNOCK_REFUSED) errorText = kLockedRoomRefused;
    if (status == STATUS_OK) GetStatusText(status, errorText);
  }
  if (status != STATUS_OK) return FALSE;

  // The minimum is tested first because n is unsigned, and n - 22 would wrap round for a shorter
  // reply.
  if (n < kLoginHead || (n - kLoginHead) % MemberWireRecord::kSize != 0) {
    return Fail(errorText, IDS_BAD_LOGIN_REPLY, "Received error data when loginning!\n");
  }
  // Up to here info is unchanged; a failure after this point leaves it and the member table with
  // the reply's data.
  info->meetingMode = m_recvBuffer[2];
  info->ownUserId = GetU32(m_recvBuffer, 10);
  info->ownRole = m_recvBuffer[14];
  info->audioPortA = GetU16(m_recvBuffer, 16);
  info->audioPortB = GetU16(m_recvBuffer, 18);

  m_members.RemoveAll();
  bool repaired = false;
  for (DWORD off = kLoginHead; off < n; off += MemberWireRecord::kSize) {
    bool r = false;
    MemberWireRecord record = MemberWireRecord::Read(m_recvBuffer + off, &r);
    repaired = repaired || r;
    // The user's own name is taken over as the server lists it, which may differ from the one
    // sent.
    if (record.userId == info->ownUserId) info->userName = record.name;
    m_members.AddMemberRecord(record);
  }
  if (repaired) Log("a member name of the login reply held text that is not CP936; shown repaired\n");

  // Close raises the generation under this same lock. Either it came first and is seen here, or it
  // waits until Start is done and then stops the new thread.
  std::lock_guard<std::mutex> guard(m_lifecycleLock);
  if (m_closeGeneration.load() != generation || !stream->IsConnected()) {
    errorText = GetSessionString(IDS_REPLY_TIMEOUT);
    return FALSE;
  }
  m_stop = false;
  // Set before Start, so the time of the last message counts from the login and Run's later values
  // are not overwritten.
  m_lastReceive = m_clock->NowMs();
  Start();
  return TRUE;
}

// The generation is raised before the stream is closed, so a Login woken by the closing already
// finds the new number. Join runs with m_lifecycleLock held, so Run must never take that lock. The
// queue stays in its quit state until the next Login calls StopSession.
void CCommandManager::Close() {
  Log("Closing command manager!\n");
  std::lock_guard<std::mutex> guard(m_lifecycleLock);
  m_closeGeneration.fetch_add(1);
  m_stop = true;
  SetQuit();
  if (auto c = Connection()) c->Close();
  Join();
  {
    std::lock_guard<std::mutex> connGuard(m_connLock);
    m_connection.reset();
  }
  Log("Closed command manager!\n");
}

BOOL CCommandManager::SendFrame(const void* message, DWORD length) {
  auto c = Connection();
  if (!c || !message || length == 0) return FALSE;
  // A send that falls short of the full length counts as failed.
  return c->Send(message, length) >= length ? TRUE : FALSE;
}

// A TooLong end of 40000 bytes without a code reads "the server sent a message of 40000 bytes,
// longer than the 32768 bytes a message may have". Lost returns its own sentence, without the "the
// server sent" prefix.
std::string CommandChannelEnd::Describe() const {
  char text[200];
  switch (kind) {
    case TooLong:
      if (hasCode)
        std::snprintf(text, sizeof text, "a message of %u bytes (code 0x%04X, %s), longer than the %u bytes a message may have",
                      length, code, GetCommandName(code), CCommandManager::kBufferSize);
      else
        std::snprintf(text, sizeof text, "a message of %u bytes, longer than the %u bytes a message may have", length,
                      CCommandManager::kBufferSize);
      break;
    case TooShort:
      if (length == 1)
        std::snprintf(text, sizeof text, "a message of 1 byte (0x%02X), too short for a message code", firstByte);
      else
        std::snprintf(text, sizeof text, "an empty message, too short for a message code");
      break;
    case BadFrame:
      std::snprintf(text, sizeof text, "a frame header that no sender writes (its length field %u)", length);
      break;
    default: return "the connection was lost";
  }
  return std::string("the server sent ") + text;
}

// Returns a copy under the lock, as the receive thread may be writing m_end.
CommandChannelEnd CCommandManager::GetChannelEnd() const {
  std::lock_guard<std::mutex> guard(m_endLock);
  return m_end;
}

// A single byte is a message that did arrive, so it is read from the buffer; for the other cases
// the stream's record of its last failure gives the reason.
CommandChannelEnd CCommandManager::ReadChannelEnd(const CTcpStream& stream, DWORD n, const CDataBuffer& buffer) const {
  CommandChannelEnd end;
  if (n == 1) {
    end.kind = CommandChannelEnd::TooShort;
    end.length = 1;
    end.firstByte = buffer.GetData()[0];
    return end;
  }
  const TcpReceiveFailure& failure = stream.GetLastReceiveFailure();
  end.length = failure.length;
  switch (failure.end) {
    case TcpReceiveEnd::TooLarge:
      end.kind = CommandChannelEnd::TooLong;
      // The code needs two bytes of the message's head; with fewer, hasCode stays false and the
      // code value has no meaning.
      end.hasCode = failure.headBytes >= 2;
      end.code = GetU16(failure.head, 0);
      break;
    case TcpReceiveEnd::Empty: end.kind = CommandChannelEnd::TooShort; break;
    case TcpReceiveEnd::BadHeader: end.kind = CommandChannelEnd::BadFrame; break;
    default: end.kind = CommandChannelEnd::Lost; break;
  }
  return end;
}

DWORD CCommandManager::Run() {
  std::shared_ptr<CTcpStream> stream = Connection();
  if (!stream) return 0;
  for (;;) {
    // When the reader still holds both buffers the thread waits here and leaves further data
    // unread in the stream, so no message is dropped. A null buffer means the queue is quitting.
    CDataBuffer* buffer = GetFree(INFINITE);
    if (!buffer) return 0;
    DWORD n = stream->Recv(buffer->GetData(), buffer->GetCapacity());
    if (n >= 2) {
      m_lastReceive = m_clock->NowMs();
      buffer->SetLength(n);
      PutFull(buffer);
      if (m_stop) return 0;
      continue;
    }
    // End of the channel. A message the channel cannot take (longer than a buffer, or too short
    // to hold a code) closes it as well: the state kept here would no longer be the room's.
    stream->Close();
    // On a wanted stop the buffer goes back as free, so the reader gets no sign of a lost
    // connection.
    if (m_stop) {
      PutFree(buffer);
    } else {
      // Must come before the length is reset and the buffer handed over, because a one-byte
      // message is still read from it.
      const CommandChannelEnd end = ReadChannelEnd(*stream, n, *buffer);
      if (end.kind != CommandChannelEnd::Lost) Log("The command channel closes: %s\n", end.Describe().c_str());
      {
        std::lock_guard<std::mutex> guard(m_endLock);
        m_end = end;
      }
      // m_end is already stored when the empty buffer is queued, so whoever takes that buffer can
      // ask GetChannelEnd for the reason at once.
      buffer->SetLength(0);
      PutFull(buffer);
    }
    return 0;
  }
}
