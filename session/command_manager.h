// The terminal's client of the conference server: the version, room-list and login handshakes,
// then the command channel with its receive thread ("Command Manager Thread") that puts every
// server message into a queue of two 32768-byte buffers. The UI thread takes them with
// GetFull(0) and gives them back with PutFree; a buffer of length 0 means the connection was lost.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <string_view>

#include "buffer_queue.h"
#include "command_requests.h"
#include "log_writer.h"
#include "login_info.h"
#include "member_table.h"
#include "tcp_stream.h"
#include "win32_time.h"
#include "worker_thread.h"

// One room of the room list (32 bytes on the wire).
struct RoomInfo {
  static constexpr size_t kSize = 32;
  DWORD conferenceId = 0;
  std::string name;       // UTF-8
  WORD maxMembers = 0;    // "最大容纳人数"
  WORD onlineMembers = 0; // "在线人数"
};

// Shows the text as a notice for at most the given time and returns when it closes.
using LockedRoomCallback = std::function<void(const char* text, DWORD milliseconds)>;

// Handshake waits, in seconds of the manager's streams (see TcpStreamTimings::msPerSecond).
struct CommandManagerTimeouts {
  DWORD replySeconds = 20;      // each handshake reply
  DWORD knockWaitSeconds = 60;  // the second reply after the chairman was asked
  DWORD knockNoticeMs = 5000;   // how long the locked-room notice is shown
};

// How the receive thread's reading ended. Lost: the connection went (the server closed it, the
// network failed). The others are the server's doing: a message longer than a queue buffer holds
// (well framed; its first bytes name its code), one too short to hold a message code (0 or 1
// bytes), or a frame header no sender writes. The channel closes on each: a longer message cannot
// be taken whole, and one dropped would leave the meeting's state here silently out of step with
// the room's.
struct CommandChannelEnd {
  enum Kind { Lost, TooLong, TooShort, BadFrame } kind = Lost;
  DWORD length = 0;  // the message's length as its frame announced it
  bool hasCode = false;
  WORD code = 0;  // TooLong with hasCode: the message's code
  BYTE firstByte = 0;  // TooShort of 1 byte: the byte

  // One line for a log, with the values.
  std::string Describe() const;
};

class CCommandManager : public CWorkerThread, public CBufferQueue {
 public:
  static constexpr DWORD kBufferCount = 2;
  static constexpr DWORD kBufferSize = 32768;

  explicit CCommandManager(LoginInfo& info = g_LoginInfo, CMemberTable& members = g_MemberTable);
  ~CCommandManager() override;

  // Asks the server for its version on a connection of its own. TRUE with the version text, or
  // FALSE with a text for the user.
  BOOL GetServerVersion(const char* ip, DWORD port, std::string& version, std::string& errorText);
  // Asks for the rooms the user may enter and appends them to rooms (none is a success).
  BOOL GetConferenceList(const char* ip, const std::string& user, const std::string& password, DWORD port,
                         std::vector<RoomInfo>& rooms, std::string& errorText);
  // Logs in to the room of info->conferenceId; on success info holds the meeting data of the
  // reply, the member table every member of the room, and the receive thread runs. A session that
  // was running is closed first.
  BOOL Login(LoginInfo* info, std::string& errorText);
  // Ends the command channel from any thread: a blocked read or a waiting Login returns at once.
  void Close();

  // The status text of a server status code.
  static void GetStatusText(WORD status, std::string& text);

  void SetLockedRoomCallback(LockedRoomCallback callback);
  // A line every connection failure's text carries after the address (empty: none): the terminal
  // names a port setting of its ini file that was not taken. Set before connections are made.
  void SetConnectFailureNote(std::string note) { m_connectFailureNote = std::move(note); }

  // Sends one prepared message as one frame. FALSE without a connection or when the send failed.
  BOOL SendFrame(const void* message, DWORD length);
  BOOL SendRaw(const void* message, DWORD length) { return SendFrame(message, length); }

  // Requests of the command channel. Each returns TRUE when the whole frame went out, FALSE
  // without a connection, when the send failed, or when an argument does not fit its message
  // (then nothing is sent and the connection stays). Text arguments are UTF-8; text that CP936
  // cannot hold is refused.
  static constexpr DWORD kMaxRelayData = 32756;  // RELAYED_DATA (12 + n) must fit a receiver's buffer
  BOOL SendHeartbeat();
  BOOL ReportDeviceInfo(BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex);
  BOOL SetMeetingMode(BYTE mode);
  BOOL LockRoom(BYTE locked);
  BOOL ExpelMember(DWORD userId, WORD value);
  BOOL GrantFloor(DWORD userId, BYTE on);
  BOOL BroadcastVideo(DWORD userId, BYTE on);
  BOOL GrantDataControl(DWORD userId, BYTE on);
  BOOL RequestFloor();
  BOOL ReleaseFloor();
  BOOL RequestDataControl();
  BOOL ReleaseDataControl();
  BOOL OpenVideo(DWORD userId);
  BOOL CloseVideo(DWORD userId);
  BOOL SendLayout(const void* record, DWORD n);  // n up to 255
  BOOL SendLayout(const LayoutRecord& layout);
  BOOL SetScreenBroadcast(BYTE on);
  BOOL SendData(const void* data, DWORD n);      // n up to 32764
  BOOL SendChat(DWORD toUserId, COLORREF colour, std::string_view text);  // 0 = everybody
  BOOL SendCameraControl(DWORD targetUserId, const void* data, DWORD n);  // n up to 255
  BOOL SwitchMemberVideoDevice(DWORD userId, BYTE deviceIndex);
  // CMD_RELAY: count 0xFFFF means everybody (no id list). Refuses null data, n of 0 or more than
  // kMaxRelayData, and a message larger than the send buffer.
  BOOL SendToUsers(const DWORD* ids, WORD count, const void* data, DWORD n);
  // RELAY_SUBTITLE to everybody.
  BOOL SendSubtitle(const RelaySubtitle& subtitle);
  // CMD_SHARE_CREATE for the whiteboard list (two strings, a null one sent as empty) and for the
  // web list (three strings, a null one left out with length 0). Only the low 16 bits of v2 and
  // v3 are sent.
  BOOL CreateBoardShareItem(BYTE nodeType, DWORD parentId, BYTE kind, WORD v1, DWORD v2, DWORD v3,
                            const char* name, const char* serverPath);
  BOOL CreateWebShareItem(BYTE nodeType, DWORD parentId, BYTE kind, const char* name, const char* webAddress,
                          const char* serverPath);
  BOOL DeleteShareItem(DWORD itemId, BYTE list);
  BOOL RenameShareItem(DWORD itemId, BYTE list, const char* name);
  BOOL RequestShareList(DWORD id, BYTE flag);
  // CMD_SHARE_MOVE: the present (old) parent goes at offset 12 and the target (new) parent at
  // offset 16; the server echoes both in CMD_SHARE_MOVED at the same offsets.
  BOOL MoveShareItem(DWORD itemId, BYTE list, DWORD oldParentId, DWORD newParentId);

  bool IsConnected() const;
  // Clock time (ms) of the last message received on the command channel; 0 before any.
  DWORD GetLastReceiveTime() const { return m_lastReceive.load(); }
  // How the channel's reading ended; Lost until it has (and after a new login).
  CommandChannelEnd GetChannelEnd() const;

  // Where log lines go (level 1); null writes none. Passwords never reach the log.
  void SetLogWriter(CLogWriter* log) { m_log = log; }
  void SetTimeouts(const CommandManagerTimeouts& timeouts) { m_timeouts = timeouts; }
  void SetStreamTimings(const TcpStreamTimings& timings) { m_streamTimings = timings; }
  void SetClock(IClock* clock) { m_clock = clock ? clock : &CSystemClock::Instance(); }

  LoginInfo& GetLoginInfo() { return m_info; }
  CMemberTable& GetMemberTable() { return m_members; }

 protected:
  DWORD Run() override;

  // The current connection (shared, so a Close elsewhere never frees it under a user).
  std::shared_ptr<CTcpStream> Connection() const;
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Serialises the use of m_sendBuffer by the request builders.
  std::mutex m_sendLock;
  BYTE m_sendBuffer[kBufferSize] = {};

 private:
  // Request building, with m_sendLock held: zeroes `length` bytes of the send buffer and writes
  // the code; SendBuilt sends them.
  BYTE* BeginRequest(WORD code, DWORD length);
  BOOL SendBuilt(DWORD length);
  BOOL SendCodeOnly(WORD code);
  BOOL SendIdAndByte(WORD code, DWORD userId, BYTE value);
  BOOL SendByteAt2(WORD code, BYTE value);
  BOOL SendShareCreate(BYTE list, BYTE nodeType, DWORD parentId, BYTE kind, WORD v1, WORD v2, WORD v3,
                       const char* s1, const char* s2, const char* s3);
  // Logs why a request was not sent; FALSE.
  BOOL Refuse(const char* what, DWORD n);
  // Sets the error text of a string id, writes the log line; FALSE.
  BOOL Fail(std::string& errorText, UINT textId, const char* logLine);
  // "连接服务器失败!" with the server's address and port, for the user and the log.
  BOOL ConnectFailed(std::string& errorText, const char* ip, DWORD port, const char* when);
  // A new connection to ip:port with the manager's timings, or null when it cannot connect.
  std::unique_ptr<CTcpStream> ConnectTo(const char* ip, DWORD port);
  // Stops a running session and makes the queue usable again.
  void StopSession();
  // The receive thread: why the read that gave `n` bytes ended the channel.
  CommandChannelEnd ReadChannelEnd(const CTcpStream& stream, DWORD n, const CDataBuffer& buffer) const;

  LoginInfo& m_info;
  CMemberTable& m_members;
  std::atomic<bool> m_stop{false};
  std::atomic<unsigned> m_closeGeneration{0};
  mutable std::mutex m_connLock;
  std::shared_ptr<CTcpStream> m_connection;
  std::mutex m_lifecycleLock;  // orders thread start against Close
  BYTE m_recvBuffer[kBufferSize] = {};
  LockedRoomCallback m_lockedRoomCallback;
  std::mutex m_callbackLock;
  CLogWriter* m_log = nullptr;
  CommandManagerTimeouts m_timeouts;
  TcpStreamTimings m_streamTimings;
  std::string m_connectFailureNote;
  IClock* m_clock;
  std::atomic<DWORD> m_lastReceive{0};
  mutable std::mutex m_endLock;  // guards m_end
  CommandChannelEnd m_end;
};

extern CCommandManager g_CommandManager;
