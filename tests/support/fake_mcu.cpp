/*
 * Plays a conference server on loopback for terminals under test: it answers version, room-list
 * and login requests from a script and keeps one room of members. Start runs an accept thread and
 * a timer thread; each accepted client gets its own thread in Serve, which reads a first frame,
 * picks a handler by its first byte and, after a successful login, passes frames on as commands
 * until the connection ends. m_lock guards the room, the script and the recorded requests, and
 * m_changed wakes whoever waits for a change in them. Each client has a writeLock for what is sent
 * to it; it may be taken while m_lock is held, so code holding a writeLock must not go on to take
 * m_lock.
 */
#include "fake_mcu.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "fake_mcu_client.h"
#include "fake_mcu_wire.h"

namespace fakemcu {

namespace {
using Clock = std::chrono::steady_clock;
// How long an orderly close waits for what is queued to the client.
constexpr int kDrainBeforeCloseMs = 5000;
}  // namespace


// The room works on its own copy of the members and its own id counter, so changing members or
// firstUserId later through UpdateScript does not by itself alter the running room.
CFakeMcu::CFakeMcu(Script script) : m_script(std::move(script)) {
  m_nextUserId = m_script.firstUserId;
  m_members = m_script.members;
}

CFakeMcu::~CFakeMcu() { Stop(); }

// Port 0 takes the listener's default constructor. On false no thread was started and m_running
// was not set, so a later Stop returns at once.
bool CFakeMcu::Start(uint16_t port) {
  if (port == 0) {
    m_listener = std::make_unique<testkit::CLoopbackListener>();
  } else {
    m_listener = std::make_unique<testkit::CLoopbackListener>(port);
  }
  if (m_listener->Port() == 0) return false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Set before the threads start, because both loops end as soon as they see it false.
    m_running = true;
  }
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  m_timerThread = std::thread([this] { TimerLoop(); });
  return true;
}

uint16_t CFakeMcu::Port() const { return m_listener ? m_listener->Port() : 0; }

// A second call returns at the m_running test, so the destructor may follow an explicit Stop. The
// accept thread is joined before the connection threads because it is the one that starts them,
// and the listener goes last because AcceptLoop uses it. Must not be called from a timed action,
// which runs on the timer thread joined here.
void CFakeMcu::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running) return;
    m_running = false;
    // Ends the reads the connection threads are blocked in; each thread then leaves Serve by
    // itself and closes its own descriptor.
    for (auto& c : m_clients) ::shutdown(c->peer->Fd(), SHUT_RDWR);
    // Wakes the timer loop and any login waiting for the chair's answer; both test m_running
    // again.
    m_changed.notify_all();
  }
  if (m_acceptThread.joinable()) m_acceptThread.join();
  if (m_timerThread.joinable()) m_timerThread.join();
  m_threads.JoinAll();
  m_listener.reset();
}

// Last step of Serve, on the connection's own thread. The order matters: unlist the client, shut
// the socket down, close the outbox that was built on the descriptor, and only then close the
// descriptor.
void CFakeMcu::Release(const std::shared_ptr<Client>& c) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Out of the room's list first: nobody shuts the descriptor down once it is closed.
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
      if (*it == c) {
        m_clients.erase(it);
        break;
      }
    }
    m_changed.notify_all();
  }
  ::shutdown(c->peer->Fd(), SHUT_RDWR);
  c->outbox->Close();
  {
    // WriteFrame uses the peer under this same lock, so the peer is not closed in the middle of a
    // send.
    std::lock_guard<std::mutex> write(c->writeLock);
    c->peer->Close();
  }
  m_threads.Finished(c->connection);
}

size_t CFakeMcu::OpenConnections() const { return m_threads.Count(); }

// An Accept that brings no client is an ordinary idle turn: the loop goes round to test m_running
// and to join the threads of ended connections.
void CFakeMcu::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_running) return;
    }
    m_threads.JoinFinished();
    auto peer = m_listener->Accept(2, 50);
    if (!peer) continue;
    auto client = std::make_shared<Client>();
    client->outbox = std::make_unique<testkit::CClientOutbox>(peer->Fd());
    client->peer = std::move(peer);
    std::lock_guard<std::mutex> guard(m_lock);
    // Stop may have run between the accept and this lock. It could not shut down a client that was
    // not yet listed, so the client is dropped here instead of getting a thread.
    if (!m_running) {
      client->outbox->Close();
      return;
    }
    // Numbering, listing and starting the thread share one locked section, so Stop finds the
    // client either listed or not started. Serve begins by taking m_lock and so waits until this
    // turn is over.
    client->connection = ++m_connectionCount;
    m_clients.push_back(client);
    m_threads.Start(client->connection, [this, client] { Serve(client); });
  }
}

// The change runs with m_lock held, so it must not call a method that takes m_lock.
void CFakeMcu::UpdateScript(const std::function<void(Script&)>& change) {
  std::lock_guard<std::mutex> guard(m_lock);
  change(m_script);
}

// Replaces an override still waiting for this kind. An empty list counts as an override too: the
// request then gets no reply. For kind 3 the connection does not become a session, whatever the
// replies contain.
void CFakeMcu::SetNextReplies(uint8_t kind, std::vector<Bytes> replies) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_overrides[kind] = std::move(replies);
}

// Works once: the override is removed as it is taken, and the next request of that kind gets the
// scripted answer again.
std::optional<std::vector<Bytes>> CFakeMcu::TakeOverride(uint8_t kind) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_overrides.find(kind);
  if (it == m_overrides.end()) return std::nullopt;
  auto replies = std::move(it->second);
  m_overrides.erase(it);
  return replies;
}

void CFakeMcu::Record(const Client& c, const Bytes& payload) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_keepRequests > 0) {
    m_received.push_back({c.connection, c.userId, payload});
    m_receivedBytes += payload.size();
    // The oldest go first, until both limits hold. With a limit of 2 frames, a third pushes out
    // the first. A payload larger than kKeptRequestBytes ends up removed itself, leaving an empty
    // list and a byte count of 0, which ends the loop.
    while (m_received.size() > m_keepRequests || m_receivedBytes > kKeptRequestBytes) {
      m_receivedBytes -= m_received.front().payload.size();
      m_received.pop_front();
    }
  }
  // Sent even when nothing was kept, after the list is in its final state for this frame.
  m_changed.notify_all();
}

// Trims what is already kept at once; 0 empties the list and stops the recording.
void CFakeMcu::KeepRequests(size_t frames) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_keepRequests = frames;
  while (m_received.size() > m_keepRequests) {
    m_receivedBytes -= m_received.front().payload.size();
    m_received.pop_front();
  }
}

std::vector<Received> CFakeMcu::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::vector<Received>(m_received.begin(), m_received.end());
}

void CFakeMcu::ClearRequests() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_received.clear();
  m_receivedBytes = 0;
}

// Looks at requests already recorded as well as new ones and returns the oldest match, so call
// ClearRequests first when only new ones count. match runs with m_lock held. The result is empty
// on time-out.
std::optional<Received> CFakeMcu::WaitForRequest(const std::function<bool(const Received&)>& match, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  std::optional<Received> found;
  m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& r : m_received) {
      if (match(r)) {
        found = r;
        return true;
      }
    }
    return false;
  });
  return found;
}

// The code is read from the first two payload bytes, so shorter payloads are passed over. A login
// request is recorded before its user id is assigned and is not found under the new id.
std::optional<Received> CFakeMcu::WaitForCode(uint32_t userId, uint16_t code, int timeoutMs) {
  return WaitForRequest(
      [&](const Received& r) { return r.userId == userId && r.payload.size() >= 2 && GetU16(r.payload, 0) == code; },
      timeoutMs);
}

// Counts the requests still kept, not all that arrived: a count above the KeepRequests limit can
// only time out.
bool CFakeMcu::WaitForCount(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= count; });
}

std::vector<uint32_t> CFakeMcu::ClientIds() const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<uint32_t> ids;
  for (const auto& c : m_clients)
    if (c->loggedIn) ids.push_back(c->userId);
  return ids;
}

bool CFakeMcu::WaitForClients(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    size_t n = 0;
    for (const auto& c : m_clients) n += c->loggedIn ? 1 : 0;
    return n >= count;
  });
}

// Can return before the login reply is queued. A Push made then still goes out behind the reply,
// because HandleLogin holds the client's writeLock until the reply and the records are written.
bool CFakeMcu::WaitForUser(uint32_t userId, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return FindClient(userId) != nullptr; });
}

// Call with m_lock held. A client still knocking is not found, since loggedIn is set only on
// admission. The shared pointer keeps the client alive after the lock is released.
std::shared_ptr<CFakeMcu::Client> CFakeMcu::FindClient(uint32_t userId) const {
  for (const auto& c : m_clients)
    if (c->loggedIn && c->userId == userId) return c;
  return nullptr;
}

// Call with m_lock held, and drop the pointer before m_members changes. Members from the script
// have no connection, so an id can be found here and not by FindClient.
Member* CFakeMcu::FindMember(uint32_t userId) {
  for (auto& m : m_members)
    if (m.id == userId) return &m;
  return nullptr;
}

std::vector<std::shared_ptr<CFakeMcu::Client>> CFakeMcu::OtherClients(uint32_t except) const {
  std::vector<std::shared_ptr<Client>> out;
  for (const auto& c : m_clients)
    if (c->loggedIn && c->userId != except) out.push_back(c);
  return out;
}

// Takes the writeLock itself; code that already holds it must call WriteFrame, as the mutex is not
// recursive.
bool CFakeMcu::SendTo(Client& c, const Bytes& message) {
  std::lock_guard<std::mutex> guard(c.writeLock);
  return WriteFrame(c, message);
}

bool CFakeMcu::WriteFrame(Client& c, const Bytes& message) {
  if (m_silent) return false;
  // A message of exactly kTerminalBufferBytes still goes out; one byte more is counted and not
  // sent.
  if (message.size() > kTerminalBufferBytes) {
    ++m_refused;  // the terminal's receive thread would drop its connection
    return false;
  }
  return c.outbox->Post(testkit::MakeFrame(c.peer->Kind(), message));
}

void CFakeMcu::SendToAll(const std::vector<std::shared_ptr<Client>>& clients, const Bytes& message) {
  for (const auto& c : clients) SendTo(*c, message);
}

bool CFakeMcu::Push(uint32_t userId, const Bytes& message) {
  std::shared_ptr<Client> c;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    c = FindClient(userId);
  }
  return c && SendTo(*c, message);
}

void CFakeMcu::PushAll(const Bytes& message, uint32_t except) {
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    clients = OtherClients(except);
  }
  SendToAll(clients, message);
}

// The bytes go out as given, without a frame and past the silence and size checks of WriteFrame.
bool CFakeMcu::PushRaw(uint32_t userId, const Bytes& bytes) {
  std::shared_ptr<Client> c;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    c = FindClient(userId);
  }
  if (!c) return false;
  std::lock_guard<std::mutex> guard(c->writeLock);
  return c->outbox->Post(bytes);
}

bool CFakeMcu::Disconnect(uint32_t userId) {
  std::shared_ptr<Client> c;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    c = FindClient(userId);
  }
  if (!c) return false;
  // What was pushed before goes out first.
  c->outbox->Drain(kDrainBeforeCloseMs);
  std::lock_guard<std::mutex> guard(m_lock);
  // The drain ran without m_lock, so the client may have been released meanwhile. Release unlists
  // before it closes, so a client still listed has an open descriptor. The shutdown ends the read
  // in Serve, which then runs Leave and Release.
  if (std::find(m_clients.begin(), m_clients.end(), c) != m_clients.end()) ::shutdown(c->peer->Fd(), SHUT_RDWR);
  return true;
}

void CFakeMcu::SetAnswerHeartbeats(bool answer) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_answerHeartbeats = answer;
}

void CFakeMcu::SetSilent(bool silent) { m_silent = silent; }

// The pointer is not owned and must stay valid while it is set; null turns the calls off. Leave
// calls MemberLeft with m_lock held, so that must not call back into a method that takes it.
void CFakeMcu::SetMedia(IRoomMedia* media) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_media = media;
}

void CFakeMcu::Kill() { Stop(); }

size_t CFakeMcu::IgnoredRequests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_ignored;
}

size_t CFakeMcu::RefusedMessages() const { return m_refused; }

Script CFakeMcu::CurrentScript() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_script;
}

void CFakeMcu::Schedule(int delayMs, std::function<void()> action) {
  // With m_lock held.
  m_timed.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(action)});
  // The timer loop may be asleep until a later time than this action's, so it has to work out its
  // wake-up again.
  m_changed.notify_all();
}

// Actions run here in the order they were scheduled, not by due time, when several are due in the
// same turn. Those not yet due when Stop is called are not run.
void CFakeMcu::TimerLoop() {
  std::unique_lock<std::mutex> guard(m_lock);
  while (m_running) {
    auto now = std::chrono::steady_clock::now();
    std::vector<std::function<void()>> due;
    // Sleeps until the earliest due time, at most one second: with actions due in 300 ms and 5 s
    // it wakes after 300 ms.
    auto next = now + std::chrono::seconds(1);
    for (auto it = m_timed.begin(); it != m_timed.end();) {
      if (it->due <= now) {
        due.push_back(std::move(it->action));
        it = m_timed.erase(it);
      } else {
        if (it->due < next) next = it->due;
        ++it;
      }
    }
    if (!due.empty()) {
      // Actions run without m_lock so that they can take it and send. Time has passed and the list
      // may have changed by then, so the loop scans again before it sleeps.
      guard.unlock();
      for (auto& action : due) action();
      guard.lock();
      continue;
    }
    m_changed.wait_until(guard, next);
  }
}

std::vector<Member> CFakeMcu::Members() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_members;
}

size_t CFakeMcu::ShareItemCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_shareItems.size();
}

// Without a first frame in time the client is released with no answer. An empty frame counts as
// kind 0, and an unknown kind gets no reply, but its connection is still read until the handshake
// deadline.
void CFakeMcu::Serve(std::shared_ptr<Client> client) {
  int helloMs;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    helloMs = m_script.helloTimeoutMs;
  }
  auto first = client->peer->ReadFrameBy(Clock::now() + std::chrono::milliseconds(helloMs));
  if (first) {
    Record(*client, *first);
    uint8_t kind = first->empty() ? 0 : (*first)[0];
    bool session = false;
    if (kind == 1) {
      HandleVersion(*client);
    } else if (kind == 2) {
      HandleRoomList(*client, *first);
    } else if (kind == 3) {
      session = HandleLogin(client, *first);
    }
    // A session reads commands; a handshake connection is read until the client closes it, or
    // until the hello time-out has passed once more.
    const auto handshakeEnd = Clock::now() + std::chrono::milliseconds(helloMs);
    for (;;) {
      auto message = session ? client->peer->ReadFrame(-1) : client->peer->ReadFrameBy(handshakeEnd);
      if (!message) break;
      Record(*client, *message);
      if (session) HandleCommand(*client, *message);
    }
    // Only a login created a member entry, so only a session has a room to leave. This comes
    // before Release, while the client is still listed.
    if (session) Leave(*client);
  }
  Release(client);
}

void CFakeMcu::HandleVersion(Client& c) {
  if (auto replies = TakeOverride(1)) {
    for (const auto& r : *replies) SendTo(c, r);
    return;
  }
  Bytes reply(14, 0);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    PutU16(reply, 0, m_script.versionStatus);
    PutText(reply, 2, 11, m_script.version);
  }
  SendTo(c, reply);
}

// The reply is a two-byte status, followed on status 0 by one 32-byte record for each room: three
// rooms make 2 + 96 = 98 bytes. A failed check here replaces the scripted status, whereas
// HandleLogin checks rooms and passwords only when the scripted status is 0.
void CFakeMcu::HandleRoomList(Client& c, const Bytes& request) {
  if (auto replies = TakeOverride(2)) {
    for (const auto& r : *replies) SendTo(c, r);
    return;
  }
  Bytes reply(2, 0);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    uint16_t status = m_script.roomListStatus;
    // The kind byte, 21 bytes of user name and 16 of password: 1 + 21 + 16 = 38.
    if (request.size() != 38) {
      status = 0x1001;
    } else if (!m_script.passwords.empty()) {
      // The room list carries the password's first 15 CP936 bytes (a two-byte character may lose
      // its second byte there): compared byte for byte with the known password cut the same way.
      std::string user = GetText(request, 1, 21);
      auto it = m_script.passwords.find(user);
      if (it == m_script.passwords.end()) status = 0x103;
      else if (GetRawField(request, 22, 16) != Utf8ToCp936Text(it->second).substr(0, 15)) status = 0x104;
    }
    PutU16(reply, 0, status);
    if (status == 0) {
      for (const Room& r : m_script.rooms) {
        Bytes rec(32, 0);
        PutU32(rec, 0, r.id);
        PutText(rec, 4, 20, r.name);
        PutU16(rec, 26, r.maxMembers);
        PutU16(rec, 28, r.online);
        reply.insert(reply.end(), rec.begin(), rec.end());
      }
    }
  }
  SendTo(c, reply);
}

// Call with m_lock held and after the newcomer was added to m_members, since the reply lists the
// newcomer too. A 22-byte head is followed by 32 bytes for each member: two members make 86 bytes.
Bytes CFakeMcu::LoginReply(uint32_t ownId) const {
  Bytes reply(22, 0);
  const Member* own = nullptr;
  for (const auto& m : m_members)
    if (m.id == ownId) own = &m;
  reply[2] = m_script.meetingMode;
  PutU32(reply, 10, ownId);
  reply[14] = own ? own->role : 2;
  PutU16(reply, 16, m_script.audioPortA);
  PutU16(reply, 18, m_script.audioPortB);
  for (const auto& m : m_members) {
    Bytes rec(32, 0);
    PutU32(rec, 0, m.id);
    PutText(rec, 4, 20, m.name);
    rec[25] = m.role;
    rec[26] = m.floor;
    rec[27] = m.dataControl;
    rec[28] = m.hasAudio;
    rec[29] = m.hasVideo;
    rec[30] = m.deviceCount;
    rec[31] = m.deviceIndex;
    reply.insert(reply.end(), rec.begin(), rec.end());
  }
  return reply;
}

// Returns true only once the client is a member of the room; Serve reads commands only in that
// case.
bool CFakeMcu::HandleLogin(const std::shared_ptr<Client>& c, const Bytes& request) {
  if (auto replies = TakeOverride(3)) {
    for (const auto& r : *replies) SendTo(*c, r);
    return false;
  }
  // The name field starts at 8 and the password field at 29: 8 + 21 + 19 = 48.
  if (request.size() != 48) {
    Bytes reply(2, 0);
    PutU16(reply, 0, 0x1001);
    SendTo(*c, reply);
    return false;
  }
  const uint32_t conference = GetU32(request, 4);
  const std::string name = GetText(request, 8, 21);
  const std::string password = GetText(request, 29, 19);

  std::unique_lock<std::mutex> guard(m_lock);
  uint16_t status = m_script.loginStatus;
  // An empty room list accepts any conference number, and an empty password table any name and
  // password.
  if (status == 0 && !m_script.rooms.empty()) {
    bool known = false;
    for (const Room& r : m_script.rooms) known = known || r.id == conference;
    if (!known) status = 0x102;
  }
  if (status == 0 && !m_script.passwords.empty()) {
    auto it = m_script.passwords.find(name);
    if (it == m_script.passwords.end()) status = 0x103;
    else if (it->second != password) status = 0x104;
  }
  if (status != 0) {
    Bytes reply(2, 0);
    PutU16(reply, 0, status);
    // These two refusals carry more than the status: the minutes in a 4-byte reply, or the other
    // server's text in an 18-byte one.
    if (status == 0x110) {
      reply.resize(4, 0);
      PutU16(reply, 2, m_script.kickedMinutes);
    } else if (status == 0x11A) {
      reply.resize(18, 0);
      PutText(reply, 2, 15, m_script.otherServer);
    }
    guard.unlock();
    SendTo(*c, reply);
    return false;
  }

  if (m_script.locked) {
    Bytes locked(2, 0);
    PutU16(locked, 0, 0x109);
    KnockMode mode = m_script.knock;
    std::shared_ptr<Client> chair;
    if (mode == KnockMode::Chair) {
      for (const auto& other : m_clients) {
        if (!other->loggedIn) continue;
        const Member* m = FindMember(other->userId);
        if (m && m->role == 1) chair = other;
      }
      // With no chair logged in nobody could answer, so the 0x109 reply stays the only one.
      if (!chair) mode = KnockMode::Silent;
    }
    guard.unlock();
    SendTo(*c, locked);
    if (mode == KnockMode::Silent) return false;
    bool admitted = mode == KnockMode::Admit;
    if (mode == KnockMode::Chair) {
      guard.lock();
      // Stored on the client before the knock is sent, so it is in place however fast the chair
      // answers.
      c->knockId = m_nextKnockId++;
      Bytes knock(32, 0);
      PutU16(knock, 0, 0x81E);
      PutU32(knock, 4, c->knockId);
      PutText(knock, 8, 24, name);
      guard.unlock();
      SendTo(*chair, knock);
      guard.lock();
      // There is no time-out: the login waits for an answer or for Stop. If Stop comes first,
      // knockAnswer is still negative and the login counts as refused.
      m_changed.wait(guard, [&] { return !m_running || c->knockAnswer >= 0; });
      admitted = c->knockAnswer == 1;
      guard.unlock();
    }
    if (!admitted) {
      Bytes refused(2, 0);
      PutU16(refused, 0, 0x200);
      SendTo(*c, refused);
      return false;
    }
    guard.lock();
  }

  Member self;
  // Ids follow the order of admission, and one that has left is not given out again: a firstUserId
  // of 100 gives 100, then 101.
  self.id = m_nextUserId++;
  self.name = name;
  auto role = m_script.roles.find(name);
  // The chairman's name wins over an entry in roles; a name found in neither gets role 2.
  self.role = name == m_script.chairman ? 1 : (role != m_script.roles.end() ? role->second : 2);
  m_members.push_back(self);
  c->userId = self.id;
  c->name = name;
  Bytes reply = LoginReply(self.id);
  auto others = OtherClients(self.id);
  const std::vector<Bytes> records = m_script.keepRecords ? m_records : std::vector<Bytes>{};
  // The newcomer is in the room from here on, so a member logging in at the same moment is told
  // about it; its write lock, taken before the room's lock is let go, keeps every message to it
  // behind its reply and the whiteboard records.
  std::unique_lock<std::mutex> writing(c->writeLock);
  c->loggedIn = true;
  m_changed.notify_all();
  guard.unlock();
  // WriteFrame and not SendTo, because this thread already holds the writeLock.
  WriteFrame(*c, reply);
  // A late joiner gets the whiteboard as the room drew it, message by message.
  for (const auto& record : records) WriteFrame(*c, record);
  // Let go before the others are told, so this thread does not hold two clients' write locks at
  // once.
  writing.unlock();

  // Tell the room about the newcomer.
  Bytes login(32, 0);
  PutU16(login, 0, 0x802);
  PutU32(login, 4, self.id);
  PutText(login, 8, 21, name);
  login[29] = self.role;
  SendToAll(others, login);
  return true;
}

// Builds its messages under m_lock and sends them after releasing it. The room gets the flushed
// batch and the viewer changes first, then the 0x804 notice that the member is gone.
void CFakeMcu::Leave(Client& c) {
  std::vector<std::shared_ptr<Client>> others;
  Outbox out;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // What the member sent last still reaches the room; then it loses floor, data control,
    // its viewers and its place among the viewers of others.
    FlushBatch(c.userId, out);
    // From here FindClient and OtherClients pass this client over, so no new push is addressed to
    // it.
    c.loggedIn = false;
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
      if (it->id == c.userId) {
        m_members.erase(it);
        break;
      }
    }
    for (auto& m : m_members)
      if (m.viewers.count(c.userId)) DropViewers(m, {c.userId}, out);
    if (m_media) m_media->MemberLeft(c.userId);
    others = OtherClients(c.userId);
    m_changed.notify_all();
  }
  for (auto& [clients, m] : out) SendToAll(clients, m);
  Bytes logout(8, 0);
  PutU16(logout, 0, 0x804);
  PutU32(logout, 4, c.userId);
  SendToAll(others, logout);
}

}  // namespace fakemcu
