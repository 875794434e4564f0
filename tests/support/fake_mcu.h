// A fake conference server for tests and manual runs: the version, room-list and login
// handshakes with every status the client knows, a room of scripted members and connected
// clients, messages pushed on demand, and a record of every request it receives (raw bytes).
// It listens on 127.0.0.1 on a free port. It speaks the wire format on its own (it does not use
// the session library), so tests compare the client against an independent view.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "connection_threads.h"
#include "framed_peer.h"

namespace fakemcu {

using testkit::Bytes;

struct Member {
  uint32_t id = 0;
  std::string name;  // UTF-8; CP936 on the wire
  uint8_t role = 2;
  uint8_t floor = 0;
  uint8_t dataControl = 0;
  uint8_t hasAudio = 1;
  uint8_t hasVideo = 1;
  uint8_t deviceCount = 1;
  uint8_t deviceIndex = 0;
  // The room's video state of this member: who watches its video, whether it was told to send
  // (0x815 without a 0x827 since), and whether the chairman broadcasts it.
  std::set<uint32_t> viewers;
  bool sending = false;
  bool broadcast = false;
};

struct Room {
  uint32_t id = 0;
  std::string name;
  uint16_t maxMembers = 16;
  uint16_t online = 0;
};

// What the server does with a login to a locked room: answer at once (admit or refuse), say
// nothing more, or ask the chairman with CMD_KNOCK and answer as the chairman decides.
enum class KnockMode { Admit, Refuse, Silent, Chair };

struct Script {
  std::string version = "2.0.0";
  uint16_t versionStatus = 0;
  std::vector<Room> rooms;
  uint16_t roomListStatus = 0;
  uint16_t loginStatus = 0;     // non-zero: every login is refused with it
  uint16_t kickedMinutes = 5;   // with status 0x110
  std::string otherServer;      // with status 0x11A
  uint8_t meetingMode = 0;
  uint16_t audioPortA = 5000;
  uint16_t audioPortB = 5002;
  uint32_t firstUserId = 100;   // ids handed to clients in the order they log in
  std::string chairman;         // the user name that logs in as chairman (role 1)
  std::map<std::string, uint8_t> roles;  // other fixed roles by user name (default 2)
  std::map<std::string, std::string> passwords;  // when not empty: known users and passwords
  std::vector<Member> members;  // present without a connection
  bool locked = false;
  KnockMode knock = KnockMode::Admit;
  unsigned speakerLimit = 4;    // floor grants beyond this get CMD_FLOOR_FULL
  uint16_t videoPortBase = 7000;
  // Room knobs: an expelled member's connection closes this long after its 0x807; CMD_DATA
  // messages received within batchMs of the first are forwarded as one CMD_DATA_BATCH (0: each
  // at once); with keepRecords the whiteboard records are kept and replayed to a later joiner.
  int expelGraceMs = 1000;
  int batchMs = 0;
  bool keepRecords = false;
  // A connection whose first message (the version query, the room list or the login) has not
  // arrived this long after it was accepted is closed, and so is a handshake connection this long
  // after its answer: idle connections cannot hold the server's descriptors (fake_meeting's
  // relays take the same time-out for their hellos).
  int helloTimeoutMs = 20000;
};

// The largest message a terminal can take: its receive queue's buffers hold 32768 bytes.
constexpr size_t kTerminalBufferBytes = 32768;

// The media a room drives (fake_meeting's relays). Called with the room's lock held, so an
// implementation never calls back into the room.
class IRoomMedia {
 public:
  virtual ~IRoomMedia() = default;
  virtual void FloorChanged(uint32_t userId, uint8_t floor) = 0;
  // The port of the member's video relay, both the sender's and the viewers' side, started on
  // first need; 0 when none could be started.
  virtual uint16_t VideoPort(uint32_t owner) = 0;
  virtual void ViewersChanged(uint32_t owner, const std::set<uint32_t>& viewers) = 0;
  virtual void MemberLeft(uint32_t userId) = 0;
};

// Reads a script from a JSON file; false with a message when it cannot.
bool LoadScript(const std::string& path, Script& script, std::string& error);

struct Received {
  int connection = 0;     // 1, 2, ... in the order connections were accepted
  uint32_t userId = 0;    // 0 before login
  Bytes payload;
};

class CFakeMcu {
 public:
  explicit CFakeMcu(Script script = {});
  CFakeMcu(const CFakeMcu&) = delete;
  CFakeMcu& operator=(const CFakeMcu&) = delete;
  ~CFakeMcu();

  // Starts listening on 127.0.0.1 on a free port (or `port` when not 0). False when it cannot.
  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const;

  // Changes the script (rooms, statuses, knock mode ...) for later handshakes.
  void UpdateScript(const std::function<void(Script&)>& change);
  // The next handshake of this kind (1 version, 2 room list, 3 login) is answered with these raw
  // payloads, one frame each, instead of the built reply; an empty list answers nothing.
  void SetNextReplies(uint8_t kind, std::vector<Bytes> replies);

  // Every frame received so far, handshakes included, in order: the last kKeptRequests frames (at
  // most kKeptRequestBytes) unless KeepRequests says otherwise; 0 keeps none (the programs).
  static constexpr size_t kKeptRequests = 20000;
  static constexpr size_t kKeptRequestBytes = 64u << 20;
  void KeepRequests(size_t frames);
  std::vector<Received> Requests() const;
  void ClearRequests();
  // Waits until a received frame matches; the first match.
  std::optional<Received> WaitForRequest(const std::function<bool(const Received&)>& match, int timeoutMs = 5000);
  std::optional<Received> WaitForCode(uint32_t userId, uint16_t code, int timeoutMs = 5000);
  // Waits until at least `count` frames were received.
  bool WaitForCount(size_t count, int timeoutMs = 5000);

  // Logged-in clients.
  std::vector<uint32_t> ClientIds() const;
  bool WaitForClients(size_t count, int timeoutMs = 5000);
  // Waits until the client of this user id is logged in (its login reply may reach the client
  // before the room counts it in).
  bool WaitForUser(uint32_t userId, int timeoutMs = 5000);
  // One message (framed) to a client, or to every client except `except`.
  bool Push(uint32_t userId, const Bytes& message);
  void PushAll(const Bytes& message, uint32_t except = 0);
  // Raw bytes to a client, not framed (malformed input).
  bool PushRaw(uint32_t userId, const Bytes& bytes);
  // Closes a client's connection (the server going away for that client).
  bool Disconnect(uint32_t userId);
  // A CMD_FILE_OFFER of a file on the file server, as if `senderId` offered it.
  bool OfferFile(uint32_t to, uint32_t senderId, uint32_t fileId, const std::string& fileName);
  // Heartbeats are answered unless switched off.
  void SetAnswerHeartbeats(bool answer);
  // Silent: nothing at all is sent to the clients (heartbeat answers included) until switched off.
  void SetSilent(bool silent);
  // The room's media; set before Start, it lives longer than the room's threads.
  void SetMedia(IRoomMedia* media);
  // Closes every connection and the listener at once (the server process dying).
  void Kill();
  // Chair-only requests from members other than the chairman (recorded, not acted on).
  size_t IgnoredRequests() const;
  // Messages not sent because they exceed the terminal's buffer.
  size_t RefusedMessages() const;
  // Connections accepted and not yet released (socket closed, thread joined).
  size_t OpenConnections() const;
  Script CurrentScript() const;

  // The room's members as the server sees them (scripted and connected).
  std::vector<Member> Members() const;
  // Items in the shared-document store.
  size_t ShareItemCount() const;

 private:
  struct Client;
  void AcceptLoop();
  void Serve(std::shared_ptr<Client> client);
  void HandleVersion(Client& c);
  void HandleRoomList(Client& c, const Bytes& request);
  // False when the connection should end (refused, or the knock was not admitted).
  bool HandleLogin(const std::shared_ptr<Client>& c, const Bytes& request);
  void HandleCommand(Client& c, const Bytes& message);
  void Leave(Client& c);
  // Closes an ended connection's socket; its thread is joined by the accept loop.
  void Release(const std::shared_ptr<Client>& c);
  void Record(const Client& c, const Bytes& payload);
  std::optional<std::vector<Bytes>> TakeOverride(uint8_t kind);

  // With m_lock held:
  std::shared_ptr<Client> FindClient(uint32_t userId) const;
  Member* FindMember(uint32_t userId);
  Bytes LoginReply(uint32_t ownId) const;
  std::vector<std::shared_ptr<Client>> OtherClients(uint32_t except) const;

  bool SendTo(Client& c, const Bytes& message);
  // SendTo with the client's write lock already held.
  bool WriteFrame(Client& c, const Bytes& message);
  void SendToAll(const std::vector<std::shared_ptr<Client>>& clients, const Bytes& message);

  // Room policy (fake_mcu_room.cpp), with m_lock held; `out` collects what to send afterwards.
  using Outbox = std::vector<std::pair<std::vector<std::shared_ptr<Client>>, Bytes>>;
  bool HasChairman() const;
  uint16_t VideoPortOf(uint32_t owner);
  void AddViewer(Member& owner, uint32_t viewer, Outbox& out);
  void DropViewers(Member& owner, const std::set<uint32_t>& dropped, Outbox& out);
  void FloorChanged(const Member& m);
  void QueueData(uint32_t sender, const Bytes& message, Outbox& out);
  void FlushBatch(uint32_t sender, Outbox& out);
  // Timed room actions (expel grace, data batches) run on the timer thread.
  void Schedule(int delayMs, std::function<void()> action);
  void TimerLoop();

  std::unique_ptr<testkit::CLoopbackListener> m_listener;
  std::thread m_acceptThread;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  Script m_script;
  std::map<uint8_t, std::vector<Bytes>> m_overrides;
  std::vector<std::shared_ptr<Client>> m_clients;  // every connection still open
  testkit::CConnectionThreads m_threads;
  std::deque<Received> m_received;
  size_t m_receivedBytes = 0;
  size_t m_keepRequests = kKeptRequests;
  std::vector<Member> m_members;  // the room: scripted and logged-in members
  std::vector<Bytes> m_shareItems;  // ShareItemRecord bytes of the document store
  uint32_t m_nextShareId = 1;
  uint32_t m_nextUserId;
  uint32_t m_nextKnockId = 1;
  bool m_answerHeartbeats = true;
  bool m_running = false;
  int m_connectionCount = 0;
  // The room's additions: media, silence, counters, timed actions, data batches and records.
  IRoomMedia* m_media = nullptr;
  std::atomic<bool> m_silent{false};
  size_t m_ignored = 0;
  std::atomic<size_t> m_refused{0};
  struct Timed {
    std::chrono::steady_clock::time_point due;
    std::function<void()> action;
  };
  std::vector<Timed> m_timed;
  std::thread m_timerThread;
  std::map<uint32_t, Bytes> m_batches;  // sender -> records waiting for their batch
  std::vector<Bytes> m_records;         // kept whiteboard CMD_DATA messages
};

}  // namespace fakemcu
