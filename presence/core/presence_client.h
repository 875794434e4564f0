// The presence client: one connection to the presence service for as long as the program runs.
// It signs in, keeps the receive thread ("Presence Receive Thread") that applies the server's
// group lists and status changes to the group table, and sends invitations, text messages and
// refresh requests.
//
// Threads: the UI thread signs in, sends and disconnects; the receive thread applies received
// messages. The group table, the groups' members and the own-user record are guarded by one lock,
// the presence data lock (LockData). The receive thread reports to an observer; every observer
// call on that thread gets copies only and must return at once (post to the UI, never block, never
// call Disconnect), and no observer call is made while the data lock is held.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log_writer.h"
#include "presence_records.h"
#include "tcp_stream.h"
#include "user_group.h"
#include "worker_thread.h"

// What the program signs in with (owned by the program; read here).
struct PresenceSignIn {
  std::string server;  // dotted IPv4
  int port = 9999;
  std::string user;      // UTF-8
  std::string password;  // UTF-8
};

// A terminal the client started: its process id and the session it runs in, with whatever it
// starts (SessionRuns tells whether any of them still runs).
struct StartedTerminal {
  pid_t pid = 0;
  pid_t session = 0;
};

// An invitation with what the prompt needs, copied under the data lock.
struct PresenceInvitation {
  PresenceInvite invite;
  std::string senderName;  // empty when the sender is not a member of the group
  std::string groupName;
  std::string topic;
};

// The client's reports. OnSignInFailed comes on the thread that called Login; all others on the
// receive thread. Defaults do nothing.
class IPresenceObserver {
 public:
  virtual ~IPresenceObserver() = default;
  // The text for the user when a sign-in failed.
  virtual void OnSignInFailed(const std::string& text) {}
  // A group list as received, after the group table took it.
  virtual void OnGroupList(const PresenceGroupList& list) {}
  // A status record the group table applied (group 0: every group), as built from 0x0802, 0x0804
  // or 0x0805.
  virtual void OnStatus(const PresenceStatus& status) {}
  virtual void OnInvitation(const PresenceInvitation& invitation) {}
  // A text message: the whole received message, byte for byte (ReadPresenceText decodes it).
  virtual void OnTextMessage(std::vector<uint8_t> message) {}
  // A message with a code the client does not know; once per connection.
  virtual void OnUnknownCode(uint16_t code) {}
  // The server closed the connection or it failed, while the program had not asked to close it.
  virtual void OnConnectionLost() {}
};

struct PresenceClientTimeouts {
  DWORD replySeconds = 10;  // wait for the sign-in reply, in seconds of the stream's timings
};

class CPresenceClient {
 public:
  using GroupTable = std::map<uint32_t, std::unique_ptr<CUserGroup>>;

  explicit CPresenceClient(IPresenceObserver* observer = nullptr);
  CPresenceClient(const CPresenceClient&) = delete;
  CPresenceClient& operator=(const CPresenceClient&) = delete;
  // Disconnects (joins the receive thread) and deletes the groups.
  virtual ~CPresenceClient();

  // Signs in: 1 when the server accepted, else 0 with the text for the user in *errorText (and
  // reported to the observer); the connection is then dropped. A previous connection and its
  // thread end first. A user name or password that does not fit its 32-byte field is refused
  // before anything is sent.
  int Login(const PresenceSignIn& signIn, std::string* errorText = nullptr);
  // Starts the receive thread unless one is held; TRUE when a thread is held afterwards.
  BOOL StartThread();
  // Ends the connection from the UI thread at any time: stop flag, socket shut down (which wakes
  // the receive thread), the thread joined, the stream destroyed. No loss is reported. Never
  // called with the data lock held (the receive thread may be waiting for it).
  void Disconnect();
  bool IsConnected() const;

  // Senders (UI thread). TRUE when the whole message went out; FALSE without a connection, when
  // the send failed, or when the value was refused (then *errorText says why and nothing is sent).
  // The sender id is the own user id. The invitation text is cut to 255 bytes at a character
  // boundary.
  BOOL SendPresenceInvite(uint32_t groupId, uint32_t targetId, const std::string& text,
                          std::string* errorText = nullptr);
  BOOL SendPresenceText(uint32_t targetId, const std::string& text, std::string* errorText = nullptr);
  BOOL SendPresenceRefresh();

  // Handlers of the receive thread, each taking one received message and its length. A message of
  // the wrong length, or for a group that is not in the table, is dropped without a notice.
  void OnStatus(const uint8_t* message, size_t length);      // 0x0802
  void OnInvitation(const uint8_t* message, size_t length);  // 0x0803
  void OnUserStatus(const uint8_t* message, size_t length);  // 0x0804
  void OnUserOffline(const uint8_t* message, size_t length); // 0x0805
  void OnGroupList(const uint8_t* message, size_t length);   // 0x0806
  void OnText(const uint8_t* message, size_t length);        // 0x0807

  // The presence data lock (re-entrant), to be held while reading or changing the group table, a
  // group or the own-user record from outside.
  std::unique_lock<std::recursive_mutex> LockData() const { return std::unique_lock(m_dataLock); }
  // With LockData held.
  GroupTable& GetGroups() { return m_groups; }
  const GroupTable& GetGroups() const { return m_groups; }
  // Deletes every group (refresh and program end).
  void ClearGroups();

  // The own-user record: id and name from the accepted sign-in, the own status.
  GroupMember GetOwnUser() const;
  void SetOwnStatus(uint16_t status);
  // The sign-in the server last accepted (kept in memory only: the hand-over with the terminal
  // writes it into the shared block); empty before the first accepted sign-in.
  PresenceSignIn GetSignIn() const;

  // Starts the terminal for a meeting: the program named by "path" of "开始会议" in avconfig.ini,
  // with exactly the arguments [path, server, user, "", meeting id in decimal]. The password is
  // on no command line: the terminal reads it from the shared block. TRUE when it was started;
  // FALSE with a log line for a missing path or a failed start, and in *whyNot (when given) what
  // the user reads: what is missing and where to write it, or why the program did not start.
  // Any thread. `started` (may be null) gets the process and its session when it was started.
  BOOL StartTerminal(uint32_t meetingId, StartedTerminal* started = nullptr, std::string* whyNot = nullptr);
  // avconfig.ini's path (GetAvConfigPath() unless set).
  void SetAvConfigPath(std::string path);

  void SetObserver(IPresenceObserver* observer) { m_observer = observer; }
  // Where log lines go (level 1); null writes none. Passwords never reach the log.
  void SetLogWriter(CLogWriter* log) { m_log = log; }
  void SetTimeouts(const PresenceClientTimeouts& timeouts) { m_timeouts = timeouts; }
  // Waits and bounds of the streams this client creates from now on.
  void SetStreamTimings(const TcpStreamTimings& timings) { m_streamTimings = timings; }
  // A line the text of a failed connection carries after the address (empty: none): the program
  // names a port setting that was not taken. Set on the UI thread before signing in.
  void SetConnectFailureNote(std::string note) { m_connectFailureNote = std::move(note); }

 private:
  class CReceiveThread : public CWorkerThread {
   public:
    explicit CReceiveThread(CPresenceClient& owner) : CWorkerThread("Presence Receive Thread"), m_owner(owner) {}
    ~CReceiveThread() override { Join(); }

   protected:
    DWORD Run() override { return m_owner.ReceiveThread(); }

   private:
    CPresenceClient& m_owner;
  };

  DWORD ReceiveThread();
  void Dispatch(const uint8_t* message, size_t length, bool& unknownNoticed);
  // Applies a status record to its group (group 0: every group); false when it was dropped.
  bool ApplyStatus(const PresenceStatus& status);
  void ReportStatus(const PresenceStatus& status);
  // Drops the connection, reports the text, logs it; 0.
  int FailSignIn(const std::string& text, std::string* errorText);
  BOOL Send(const void* message, DWORD length);
  // Send, with the reason for the user when it failed.
  BOOL SendOrSay(const void* message, DWORD length, std::string* errorText);
  std::shared_ptr<CTcpStream> Connection() const;
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::atomic<IPresenceObserver*> m_observer;
  std::atomic<CLogWriter*> m_log{nullptr};
  PresenceClientTimeouts m_timeouts;
  TcpStreamTimings m_streamTimings;
  std::string m_connectFailureNote;

  std::atomic<bool> m_stop{false};
  std::mutex m_lifecycleLock;  // orders sign-in, thread start and Disconnect
  mutable std::mutex m_connLock;  // guards m_stream (the pointer, not the stream)
  std::shared_ptr<CTcpStream> m_stream;  // shared so a Disconnect never frees it under a reader
  std::mutex m_sendLock;  // one sender at a time on the stream

  mutable std::recursive_mutex m_dataLock;  // the presence data lock: m_groups, the groups, m_own
  GroupTable m_groups;
  GroupMember m_own;
  PresenceSignIn m_signIn;  // the accepted sign-in; under m_dataLock
  std::string m_avConfigPath;  // under m_dataLock

  CReceiveThread m_thread{*this};  // last, so it is joined before the members above go
};
