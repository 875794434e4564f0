// A fake presence service for tests and manual runs: scripted users and groups, the sign-in with
// every answer the client knows (and some it does not), group lists after the sign-in and on a
// refresh, relayed invitations and text messages, on-line and off-line broadcasts, raw bytes on
// demand, and a record of every frame it receives. It listens on 127.0.0.1. It speaks the wire
// format on its own (only common's CP936 helper is shared), so tests compare the client against
// an independent view.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_outbox.h"
#include "connection_threads.h"
#include "framed_peer.h"

namespace fakepresence {

using testkit::Bytes;

struct User {
  uint32_t id = 0;
  std::string name;      // UTF-8; CP936 on the wire
  std::string password;
};

struct Member {
  uint32_t id = 0;
  std::string name;
  uint16_t status = 0;  // 0 off line, 1 on line, 2 away, 3 in a meeting
  uint16_t role = 0;    // 1: may invite
};

struct Group {
  uint32_t id = 0;
  std::string name;
  std::string topic;
  std::vector<Member> members;
};

// How the server answers a sign-in.
struct LoginAnswer {
  enum Kind {
    Normal,   // 0 + id + name for a known user and password, 2 for an unknown user, 3 for a wrong password
    Reply,    // a reply of `length` bytes with `result` at offset 0 (id and name filled when they fit)
    Silence,  // nothing; the connection stays open
    Close,    // the connection is closed at once
  };
  Kind kind = Normal;
  uint16_t result = 0;
  size_t length = 2;
};

// A hostile service's flood, sent to a user right after his sign-in (the script's "flood") or on
// demand (PushFlood): `groups` group lists of new groups (ids from kFloodGroupBase, each with the
// user as an inviting member and two others), then `texts` text messages from as many different
// senders (ids from kFloodSenderBase, members of the flood groups), then `invitations`
// invitations to the flood groups from senders that come round again every `inviters`
// invitations (so each inviter repeats himself).
struct Flood {
  static constexpr uint32_t kFloodGroupBase = 900001;
  static constexpr uint32_t kFloodSenderBase = 800000;
  int groups = 0;
  int texts = 0;
  int invitations = 0;
  int inviters = 600;
  bool Any() const { return groups > 0 || texts > 0 || invitations > 0; }
};

struct Script {
  std::vector<User> users;
  std::vector<Group> groups;
  LoginAnswer login;  // for every sign-in unless SetNextLogin says otherwise
  // A connection that has not signed in this long after it was accepted is closed (also one that
  // was answered with "silence"), so idle connections cannot hold the server's descriptors.
  int loginTimeoutMs = 20000;
  Flood flood;  // sent to every user after his sign-in
};

// Reads a script from a JSON file (see groups.json); false with a message when it cannot.
bool LoadScript(const std::string& path, Script& script, std::string& error);

struct Received {
  int connection = 0;   // 1, 2, ... in the order connections were accepted
  uint32_t userId = 0;  // 0 before the sign-in
  Bytes payload;
};

// The messages the server sends, built field by field.
Bytes LoginReplyMessage(uint16_t result, size_t length, uint32_t id, const std::string& name);
Bytes StatusMessage(uint32_t userId, uint32_t groupId, uint16_t status);
Bytes UserStatusMessage(uint32_t userId, uint16_t status);
Bytes OfflineMessage(uint32_t userId);
Bytes GroupListMessage(const Group& group);
Bytes InviteMessage(uint32_t groupId, uint32_t senderId, uint32_t targetId, const std::string& text);
// A text message carrying these CP936 bytes, with `n` in its length field.
Bytes TextMessage(uint32_t senderId, uint32_t targetId, const Bytes& cp936, uint32_t n);
// The messages of a flood to this user, in the order they are sent.
std::vector<Bytes> FloodMessages(uint32_t userId, const Flood& flood);

class CFakePresence {
 public:
  explicit CFakePresence(Script script = {});
  CFakePresence(const CFakePresence&) = delete;
  CFakePresence& operator=(const CFakePresence&) = delete;
  ~CFakePresence();

  // Listens on 127.0.0.1 on a free port (or `port` when not 0). False when it cannot.
  bool Start(uint16_t port = 0);
  // Closes the listener and every connection and joins the threads.
  void Stop();
  uint16_t Port() const;

  // The next sign-in is answered this way (once), instead of the script's answer.
  void SetNextLogin(LoginAnswer answer);

  // Every frame received so far, in order: the last kKeptRequests frames unless KeepRequests
  // says otherwise; 0 keeps none (the program).
  static constexpr size_t kKeptRequests = 20000;
  void KeepRequests(size_t frames);
  std::vector<Received> Requests() const;
  std::optional<Received> WaitForRequest(const std::function<bool(const Received&)>& match, int timeoutMs = 5000);
  std::optional<Received> WaitForCode(uint32_t userId, uint16_t code, int timeoutMs = 5000);
  // Waits until this user is signed in and his group lists have been sent.
  bool WaitForUser(uint32_t userId, int timeoutMs = 5000);
  // Waits until the connection of this user has ended.
  bool WaitForUserGone(uint32_t userId, int timeoutMs = 5000);
  // Waits until `count` connections have been accepted.
  bool WaitForConnections(int count, int timeoutMs = 5000);
  int ConnectionCount() const;
  // Connections accepted and not yet released (socket closed, thread joined).
  size_t OpenConnections() const;
  // Waits until every accepted connection has ended and its descriptor is closed.
  bool WaitAllGone(int timeoutMs = 5000);

  // To a signed-in user: one frame; several frames in one write; one frame written byte by
  // byte; raw bytes, not framed; the group lists of the user; a closed connection.
  bool Push(uint32_t userId, const Bytes& message);
  bool PushFrames(uint32_t userId, const std::vector<Bytes>& messages);
  bool PushSplit(uint32_t userId, const Bytes& message);
  bool PushRaw(uint32_t userId, const Bytes& bytes);
  bool PushGroupLists(uint32_t userId);
  bool CloseClient(uint32_t userId);
  // Sends a flood to a signed-in user as fast as he reads it (a full queue is waited out, nothing
  // is dropped); the number of messages sent, which is less than the flood's only when the client
  // went away or did not read for 30 s.
  size_t PushFlood(uint32_t userId, const Flood& flood);

  // The groups as the server sees them now (statuses follow sign-ins and status messages).
  std::vector<Group> Groups() const;

 private:
  struct Client {
    int connection = 0;
    std::unique_ptr<testkit::CFramedPeer> peer;
    // Everything sent to the client goes through its bounded queue; writeLock keeps a sequence
    // of messages to it together.
    std::unique_ptr<testkit::CClientOutbox> outbox;
    std::mutex writeLock;
    uint32_t userId = 0;
    bool signedIn = false;
    bool gone = false;
  };

  void AcceptLoop();
  void Serve(std::shared_ptr<Client> client);
  // False when the connection should end.
  bool HandleLogin(const std::shared_ptr<Client>& c, const Bytes& request);
  void HandleMessage(Client& c, const Bytes& message);
  void Leave(Client& c);
  void Record(const Client& c, const Bytes& payload);
  std::vector<Bytes> GroupListsOf(uint32_t userId) const;  // with m_lock held
  void SetStatus(uint32_t userId, uint32_t groupId, uint16_t status);  // with m_lock held
  std::shared_ptr<Client> FindClient(uint32_t userId) const;  // with m_lock held
  std::vector<std::shared_ptr<Client>> OthersSignedIn(uint32_t except) const;  // with m_lock held
  static bool SendTo(Client& c, const Bytes& message);
  static size_t SendFlood(Client& c, const std::vector<Bytes>& messages);

  std::unique_ptr<testkit::CLoopbackListener> m_listener;
  std::thread m_acceptThread;
  mutable std::mutex m_lock;  // guards everything below
  std::condition_variable m_changed;
  Script m_script;
  std::optional<LoginAnswer> m_nextLogin;
  std::vector<std::shared_ptr<Client>> m_clients;  // open connections
  testkit::CConnectionThreads m_threads;
  std::deque<Received> m_received;
  size_t m_keepRequests = kKeptRequests;
  bool m_running = false;
  int m_connectionCount = 0;
};

}  // namespace fakepresence
