/*
 * Serves scripted users over loopback TCP: one thread accepts connections and each connection gets
 * a thread that reads frames, records them, answers the sign-in and then relays messages or
 * answers them. The free functions build messages at fixed offsets, low byte first, and they are
 * framed just before they enter a client's outbox. m_lock guards the shared state and m_changed
 * wakes the Wait methods. Senders look up clients under m_lock, release it and then take the
 * client's writeLock. Where both are held, m_lock is taken first, so code that holds a writeLock
 * must not ask for m_lock.
 */
#include "fake_presence.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "text_cp936.h"

namespace fakepresence {

namespace {

// How long an orderly close waits for what is queued to the client.
constexpr int kDrainBeforeCloseMs = 5000;

// Low byte first: 0x0802 is stored as 02 08. The Put and Get number helpers check no bounds, so
// callers size or check the message first.
void PutU16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t GetU16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Each byte is widened before the shift, so a top byte of 0x80 or more does not land in the sign
// bit of an int.
uint32_t GetU32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The CP936 form of a UTF-8 text in `size` bytes at `at`, cut to fit: the fake may fill a field
// without its NUL on purpose.
void PutText(Bytes& b, size_t at, size_t size, const std::string& utf8) {
  // A field that starts past the end is skipped and one that runs over it is cut.
  // LoginReplyMessage relies on this for short replies: with length 20, the name at 6 gets 14
  // bytes.
  if (at >= b.size()) return;
  if (at + size > b.size()) size = b.size() - at;
  std::string bytes = ToCp936Lossy(utf8);
  // The whole field is zeroed first, so a short text is padded with NULs. The limit counts bytes,
  // not characters.
  std::memset(b.data() + at, 0, size);
  std::memcpy(b.data() + at, bytes.data(), bytes.size() < size ? bytes.size() : size);
}

std::string GetText(const Bytes& b, size_t at, size_t size) {
  if (at >= b.size()) return {};
  if (at + size > b.size()) size = b.size() - at;
  return GetCp936Field(b.data() + at, size);
}

}  // namespace

Bytes LoginReplyMessage(uint16_t result, size_t length, uint32_t id, const std::string& name) {
  // The buffer has at least two bytes so that the result fits; the resize at the end then cuts it
  // to a length of 0 or 1 if asked. A full reply is 2 + 4 + 33 = 39 bytes, and the id needs a
  // length of at least 6.
  Bytes m(length < 2 ? 2 : length, 0);
  PutU16(m, 0, result);
  if (m.size() >= 6) PutU32(m, 2, id);
  PutText(m, 6, 33, name);
  m.resize(length);
  return m;
}

// HandleMessage reads a status message back at these same offsets, so the two must change
// together. Bytes 2, 3, 14 and 15 stay zero.
Bytes StatusMessage(uint32_t userId, uint32_t groupId, uint16_t status) {
  Bytes m(16, 0);
  PutU16(m, 0, 0x0802);
  PutU32(m, 4, userId);
  PutU32(m, 8, groupId);
  PutU16(m, 12, status);
  return m;
}

Bytes UserStatusMessage(uint32_t userId, uint16_t status) {
  // The status sits in the last two bytes, at 46; bytes 8 to 45 stay zero.
  Bytes m(48, 0);
  PutU16(m, 0, 0x0804);
  PutU32(m, 4, userId);
  PutU16(m, 46, status);
  return m;
}

Bytes OfflineMessage(uint32_t userId) {
  Bytes m(8, 0);
  PutU16(m, 0, 0x0805);
  PutU32(m, 4, userId);
  return m;
}

Bytes GroupListMessage(const Group& group) {
  // The head is 8 + 33 + 259 = 300 bytes and each member takes 44, so three members make 432. No
  // member count is written: a reader gets it from the length, (432 - 300) / 44 = 3.
  Bytes m(300 + 44 * group.members.size(), 0);
  PutU16(m, 0, 0x0806);
  PutU32(m, 4, group.id);
  PutText(m, 8, 33, group.name);
  PutText(m, 41, 259, group.topic);
  for (size_t i = 0; i < group.members.size(); ++i) {
    const Member& member = group.members[i];
    const size_t at = 300 + 44 * i;
    PutU32(m, at, member.id);
    PutText(m, at + 4, 33, member.name);
    PutU16(m, at + 38, member.status);
    PutU16(m, at + 40, member.role);
  }
  return m;
}

// The 16-byte head is followed by a fixed 256-byte text field. HandleMessage finds the receiver of
// an invitation at offset 12, but that of a text message at 8.
Bytes InviteMessage(uint32_t groupId, uint32_t senderId, uint32_t targetId, const std::string& text) {
  Bytes m(272, 0);
  PutU16(m, 0, 0x0803);
  PutU32(m, 4, groupId);
  PutU32(m, 8, senderId);
  PutU32(m, 12, targetId);
  PutText(m, 16, 256, text);
  return m;
}

Bytes TextMessage(uint32_t senderId, uint32_t targetId, const Bytes& cp936, uint32_t n) {
  Bytes m(16 + cp936.size(), 0);
  PutU16(m, 0, 0x0807);
  PutU32(m, 4, senderId);
  PutU32(m, 8, targetId);
  // n is written as given and not compared with cp936.size(), so a caller can send a length that
  // disagrees with the body.
  PutU32(m, 12, n);
  std::copy(cp936.begin(), cp936.end(), m.begin() + 16);
  return m;
}

std::vector<Bytes> FloodMessages(uint32_t userId, const Flood& flood) {
  std::vector<Bytes> out;
  // At least 1, because the invitations below take a remainder by it and a flood may have
  // invitations but no groups.
  const uint32_t groups = static_cast<uint32_t>(std::max(flood.groups, 1));
  for (int g = 0; g < flood.groups; ++g) {
    Group group;
    group.id = Flood::kFloodGroupBase + static_cast<uint32_t>(g);
    group.name = "洪水" + std::to_string(g);
    group.topic = "议题" + std::to_string(g);
    // Group g holds senders 2g and 2g + 1: for g = 3, group 900004 has 800006 and 800007 besides
    // the user.
    group.members = {{userId, "me", 1, 1},
                     {Flood::kFloodSenderBase + 2 * static_cast<uint32_t>(g), "s" + std::to_string(2 * g), 1, 1},
                     {Flood::kFloodSenderBase + 2 * static_cast<uint32_t>(g) + 1, "s" + std::to_string(2 * g + 1), 1, 1}};
    out.push_back(GroupListMessage(group));
  }
  for (int t = 0; t < flood.texts; ++t) {
    const std::string text = ToCp936Lossy("消息 " + std::to_string(t));
    out.push_back(TextMessage(Flood::kFloodSenderBase + static_cast<uint32_t>(t), userId, Bytes(text.begin(), text.end()),
                              static_cast<uint32_t>(text.size())));
  }
  const int inviters = std::max(flood.inviters, 1);
  // For example, with 600 inviters and 10 groups, invitation 605 comes from sender 605 % 600 = 5,
  // id 800005, for group 900001 + 5 / 2 = 900003, which lists 800004 and 800005.
  for (int i = 0; i < flood.invitations; ++i) {
    const uint32_t sender = static_cast<uint32_t>(i % inviters);
    // Each inviter is a member of the flood group that holds his id.
    out.push_back(InviteMessage(Flood::kFloodGroupBase + (sender / 2) % groups, Flood::kFloodSenderBase + sender, userId,
                                "邀请 " + std::to_string(i)));
  }
  return out;
}

CFakePresence::CFakePresence(Script script) : m_script(std::move(script)) {}

CFakePresence::~CFakePresence() { Stop(); }

bool CFakePresence::Start(uint16_t port) {
  m_listener = std::make_unique<testkit::CLoopbackListener>(port);
  // Port 0 means that there is no usable listener. m_running stays false, so a later Stop returns
  // at once.
  if (m_listener->Port() == 0) return false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Set before the thread starts, since AcceptLoop returns as soon as it finds m_running false.
    m_running = true;
  }
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

uint16_t CFakePresence::Port() const { return m_listener ? m_listener->Port() : 0; }

// Shutting the sockets down wakes the threads that wait in a read. m_lock is released before the
// joins because those threads need it to finish.
void CFakePresence::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running) return;
    m_running = false;
    // A write lock is held only while bytes are queued, never while a client reads them.
    for (auto& c : m_clients) {
      std::lock_guard<std::mutex> write(c->writeLock);
      // Serve closes the descriptor under the same writeLock, so it cannot be closed, and its
      // number reused, between this test and the shutdown.
      if (c->peer->Fd() >= 0) ::shutdown(c->peer->Fd(), SHUT_RDWR);
    }
    m_changed.notify_all();
  }
  // The accept thread goes first: it is the one that starts connection threads, so none can be
  // added once JoinAll runs.
  if (m_acceptThread.joinable()) m_acceptThread.join();
  m_threads.JoinAll();
  std::lock_guard<std::mutex> guard(m_lock);
  m_clients.clear();
  m_listener.reset();
}

size_t CFakePresence::OpenConnections() const { return m_threads.Count(); }

void CFakePresence::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_running) return;
    }
    m_threads.JoinFinished();
    auto peer = m_listener->Accept(2, 50);
    if (!peer) continue;
    auto client = std::make_shared<Client>();
    // The descriptor is read here, before the next line moves peer away.
    client->outbox = std::make_unique<testkit::CClientOutbox>(peer->Fd());
    client->peer = std::move(peer);
    std::lock_guard<std::mutex> guard(m_lock);
    // Stop may have run during Accept. A client added after its pass over m_clients would not be
    // shut down, and JoinAll would have to wait for it.
    if (!m_running) {
      client->outbox->Close();
      return;
    }
    client->connection = ++m_connectionCount;
    // The client is listed and its thread started under one hold of m_lock. Serve begins by taking
    // that lock, so it cannot try to remove the client before it is in the list.
    m_clients.push_back(client);
    m_threads.Start(client->connection, [this, client] { Serve(client); });
    m_changed.notify_all();
  }
}

void CFakePresence::SetNextLogin(LoginAnswer answer) {
  std::lock_guard<std::mutex> guard(m_lock);
  // There is one slot, not a queue: a second call before the next sign-in replaces the first.
  m_nextLogin = answer;
}

void CFakePresence::Record(const Client& c, const Bytes& payload) {
  std::lock_guard<std::mutex> guard(m_lock);
  // With 0 nothing is stored, but waiters are still woken. A sign-in frame is recorded before it
  // is handled, so it carries user id 0.
  if (m_keepRequests > 0) {
    m_received.push_back({c.connection, c.userId, payload});
    while (m_received.size() > m_keepRequests) m_received.pop_front();
  }
  m_changed.notify_all();
}

void CFakePresence::KeepRequests(size_t frames) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_keepRequests = frames;
  while (m_received.size() > m_keepRequests) m_received.pop_front();
}

std::vector<Received> CFakePresence::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::vector<Received>(m_received.begin(), m_received.end());
}

std::optional<Received> CFakePresence::WaitForRequest(const std::function<bool(const Received&)>& match,
                                                      int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  std::optional<Received> found;
  // Each wake-up searches the whole record from the oldest frame, so a frame that came before the
  // call matches too, and a repeated call can return the same one. match runs with m_lock held and
  // must not call this object's locking methods. A timeout gives an empty result.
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

std::optional<Received> CFakePresence::WaitForCode(uint32_t userId, uint16_t code, int timeoutMs) {
  return WaitForRequest(
      [&](const Received& r) { return r.userId == userId && r.payload.size() >= 2 && GetU16(r.payload, 0) == code; },
      timeoutMs);
}

bool CFakePresence::WaitForUser(uint32_t userId, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  // HandleLogin sets signedIn only after it has queued the reply and the group lists, which is
  // what makes this wait cover them.
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [&] { return FindClient(userId) != nullptr; });
}

bool CFakePresence::WaitForUserGone(uint32_t userId, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  // Also true at once for a user who never connected. Leave keeps userId, so the wait lasts until
  // the descriptor is closed and not just until the sign-off.
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& c : m_clients)
      if (c->userId == userId && !c->gone) return false;
    return true;
  });
}

bool CFakePresence::WaitAllGone(int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& c : m_clients)
      if (!c->gone) return false;
    return true;
  });
}

int CFakePresence::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connectionCount;
}

bool CFakePresence::WaitForConnections(int count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_connectionCount >= count; });
}

// If a user is signed in twice, the connection accepted first is returned. The shared pointer
// keeps the client alive after m_lock is released, even when Serve removes it from the list
// meanwhile.
std::shared_ptr<CFakePresence::Client> CFakePresence::FindClient(uint32_t userId) const {
  for (const auto& c : m_clients)
    if (c->signedIn && !c->gone && c->userId == userId) return c;
  return nullptr;
}

std::vector<std::shared_ptr<CFakePresence::Client>> CFakePresence::OthersSignedIn(uint32_t except) const {
  std::vector<std::shared_ptr<Client>> out;
  for (const auto& c : m_clients)
    if (c->signedIn && !c->gone && c->userId != except) out.push_back(c);
  return out;
}

bool CFakePresence::SendTo(Client& c, const Bytes& message) {
  std::lock_guard<std::mutex> guard(c.writeLock);
  return c.outbox->Post(testkit::MakeFrame(2, message));
}

bool CFakePresence::Push(uint32_t userId, const Bytes& message) {
  std::shared_ptr<Client> c;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    c = FindClient(userId);
  }
  // m_lock is already released here, so sending to one client does not hold up the others. False
  // means that the user is not signed in or the outbox refused the frame.
  return c && SendTo(*c, message);
}

bool CFakePresence::PushFrames(uint32_t userId, const std::vector<Bytes>& messages) {
  std::shared_ptr<Client> c;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    c = FindClient(userId);
  }
  if (!c) return false;
  std::lock_guard<std::mutex> guard(c->writeLock);
  testkit::Bytes all;
  for (const auto& m : messages) {
    const testkit::Bytes f = testkit::MakeFrame(2, m);
    all.insert(all.end(), f.begin(), f.end());
  }
  return c->outbox->Post(std::move(all));  // one write: the frames arrive together
}

bool CFakePresence::PushSplit(uint32_t userId, const Bytes& message) {
  std::shared_ptr<Client> c;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    c = FindClient(userId);
  }
  if (!c) return false;
  // Held for the whole loop, so that no other message gets in between the bytes. With 100
  // microseconds a byte, a 20-byte frame takes at least 2 ms.
  std::lock_guard<std::mutex> guard(c->writeLock);
  // One byte a send, with Nagle off, so that the client sees them apart.
  int on = 1;
  ::setsockopt(c->peer->Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  for (uint8_t byte : testkit::MakeFrame(2, message)) {
    if (!c->outbox->Post({byte})) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

bool CFakePresence::PushRaw(uint32_t userId, const Bytes& bytes) {
  std::shared_ptr<Client> c;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    c = FindClient(userId);
  }
  if (!c) return false;
  std::lock_guard<std::mutex> guard(c->writeLock);
  return c->outbox->Post(bytes);
}

bool CFakePresence::PushGroupLists(uint32_t userId) {
  std::shared_ptr<Client> c;
  std::vector<Bytes> lists;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    c = FindClient(userId);
    if (!c) return false;
    // The lists are built under the same hold of m_lock as the lookup, so they all show one state.
    // They are sent one by one, and other messages may come between them.
    lists = GroupListsOf(userId);
  }
  for (const auto& list : lists)
    if (!SendTo(*c, list)) return false;
  return true;
}

size_t CFakePresence::SendFlood(Client& c, const std::vector<Bytes>& messages) {
  constexpr int kStallMs = 30000;
  size_t sent = 0;
  for (const Bytes& message : messages) {
    const Bytes frame = testkit::MakeFrame(2, message);
    bool posted = false;
    // The wait counts from 0 again for each message, in steps of 100 ms up to 30000. writeLock is
    // held just for the Post, so other senders can use the queue while this one waits.
    for (int waited = 0; !posted && waited <= kStallMs; waited += 100) {
      {
        std::lock_guard<std::mutex> guard(c.writeLock);
        posted = c.outbox->Post(frame);
      }
      // A full queue: wait until the client has read some of it.
      if (!posted && !c.outbox->Drain(100) && c.outbox->Ended()) return sent;
    }
    if (!posted) return sent;
    ++sent;
  }
  return sent;
}

size_t CFakePresence::PushFlood(uint32_t userId, const Flood& flood) {
  std::shared_ptr<Client> c;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    c = FindClient(userId);
  }
  return c ? SendFlood(*c, FloodMessages(userId, flood)) : 0;
}

bool CFakePresence::CloseClient(uint32_t userId) {
  std::shared_ptr<Client> c;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    c = FindClient(userId);
  }
  if (!c) return false;
  // What was pushed before goes out first.
  c->outbox->Drain(kDrainBeforeCloseMs);
  std::lock_guard<std::mutex> write(c->writeLock);
  // This only shuts the socket down. The client's own thread then sees its read end, tells the
  // others and closes the descriptor.
  if (c->peer->Fd() >= 0) ::shutdown(c->peer->Fd(), SHUT_RDWR);
  return true;
}

std::vector<Group> CFakePresence::Groups() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_script.groups;
}

std::vector<Bytes> CFakePresence::GroupListsOf(uint32_t userId) const {
  std::vector<Bytes> lists;
  for (const Group& g : m_script.groups) {
    for (const Member& m : g.members) {
      if (m.id == userId) {
        // The break keeps a group from being listed twice when it names the user twice.
        lists.push_back(GroupListMessage(g));
        break;
      }
    }
  }
  return lists;
}

void CFakePresence::SetStatus(uint32_t userId, uint32_t groupId, uint16_t status) {
  for (Group& g : m_script.groups) {
    // Group 0 stands for all groups; sign-in and leaving use it. An unknown user or group changes
    // nothing.
    if (groupId != 0 && g.id != groupId) continue;
    for (Member& m : g.members)
      if (m.id == userId) m.status = status;
  }
}

void CFakePresence::Serve(std::shared_ptr<Client> client) {
  std::chrono::steady_clock::time_point loginBy;
  Flood flood;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The deadline is fixed once for the connection, so failed or unanswered sign-ins do not
    // extend it.
    loginBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_script.loginTimeoutMs);
    flood = m_script.flood;
  }
  bool open = true;
  while (open) {
    bool signedIn;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      signedIn = client->signedIn;
    }
    auto message = signedIn ? client->peer->ReadFrame(-1) : client->peer->ReadFrameBy(loginBy);
    if (!message) break;
    Record(*client, *message);
    // Before the sign-in, other messages are recorded and otherwise ignored. Afterwards a second
    // 0x0801 goes to HandleMessage, which has no case for it.
    if (!signedIn && message->size() >= 2 && GetU16(*message, 0) == 0x0801) {
      open = HandleLogin(client, *message);
      bool nowSignedIn;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        nowSignedIn = client->signedIn;
      }
      // The flood is sent from this reading thread, so nothing more is read from this client until
      // it is done.
      if (open && nowSignedIn && flood.Any()) SendFlood(*client, FloodMessages(client->userId, flood));
    } else if (signedIn) {
      HandleMessage(*client, *message);
    }
  }
  // First, so that FindClient stops returning this client before its socket is closed.
  Leave(*client);
  // The descriptor goes now, so a test can count the process's descriptors after a connection;
  // the accept loop joins this thread.
  ::shutdown(client->peer->Fd(), SHUT_RDWR);
  client->outbox->Close();
  {
    std::lock_guard<std::mutex> guard(client->writeLock);
    client->peer->Close();
  }
  std::lock_guard<std::mutex> guard(m_lock);
  // Set only after the descriptor is closed, which is what WaitAllGone and WaitForUserGone
  // promise.
  client->gone = true;
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    if (*it == client) {
      m_clients.erase(it);
      break;
    }
  }
  m_changed.notify_all();
  m_threads.Finished(client->connection);
}

bool CFakePresence::HandleLogin(const std::shared_ptr<Client>& c, const Bytes& request) {
  std::unique_lock<std::mutex> guard(m_lock);
  LoginAnswer answer = m_script.login;
  // The one-time answer is used up by any 0x0801 message, even one of the wrong size.
  if (m_nextLogin) {
    answer = *m_nextLogin;
    m_nextLogin.reset();
  }
  // A request is 2 + 33 + 33 = 68 bytes: code, name, password. With any other size both texts stay
  // empty and the normal answer is a refusal.
  const std::string name = request.size() == 68 ? GetText(request, 2, 33) : std::string();
  const std::string password = request.size() == 68 ? GetText(request, 35, 33) : std::string();
  const User* user = nullptr;
  for (const User& u : m_script.users)
    if (u.name == name) user = &u;
  const uint32_t id = user ? user->id : 0;
  const std::string ownName = user ? user->name : name;

  // The special answers return before signedIn is set. Even a Reply with result 0 leaves the
  // client not signed in, with its deadline still running.
  switch (answer.kind) {
    case LoginAnswer::Silence:
      return true;
    case LoginAnswer::Close:
      return false;
    case LoginAnswer::Reply: {
      Bytes reply = LoginReplyMessage(answer.result, answer.length, id, ownName);
      guard.unlock();
      SendTo(*c, reply);
      return true;
    }
    case LoginAnswer::Normal:
      break;
  }
  if (request.size() != 68 || !user || user->password != password) {
    // Two bytes hold only the result, so the id and name given here do not reach the client. The
    // connection stays open for another try.
    Bytes reply = LoginReplyMessage(!user ? 2 : 3, 2, 0, {});
    guard.unlock();
    SendTo(*c, reply);
    return true;
  }

  c->userId = id;
  // Set before the lists are built, so the user's own lists already show him on line.
  SetStatus(id, 0, 1);
  std::vector<Bytes> lists = GroupListsOf(id);
  auto others = OthersSignedIn(id);
  // Everything to send has been collected, so m_lock can go before the write locks are taken.
  guard.unlock();

  SendTo(*c, LoginReplyMessage(0, 39, id, ownName));
  for (const auto& list : lists) SendTo(*c, list);
  for (const auto& other : others) SendTo(*other, UserStatusMessage(id, 1));

  guard.lock();
  // Last on purpose: until now FindClient does not return this client, so no push or relayed
  // message can get in between the login reply and the group lists.
  c->signedIn = true;
  m_changed.notify_all();
  return true;
}

void CFakePresence::HandleMessage(Client& c, const Bytes& message) {
  if (message.size() < 2) return;
  const uint16_t code = GetU16(message, 0);
  std::shared_ptr<Client> target;
  std::vector<std::shared_ptr<Client>> others;
  std::vector<Bytes> lists;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The sizes are checked before the fields are read; a known code with a wrong size is ignored
    // without an answer.
    if (code == 0x0802 && message.size() == 16) {
      SetStatus(GetU32(message, 4), GetU32(message, 8), GetU16(message, 12));
      others = OthersSignedIn(c.userId);
    } else if (code == 0x0803 && message.size() == 272) {
      // No target is found when the receiver is not signed in: the message is dropped and the
      // sender is not told.
      target = FindClient(GetU32(message, 12));
    } else if (code == 0x0807 && message.size() >= 16) {
      target = FindClient(GetU32(message, 8));
    } else if (code == 0x0808) {
      lists = GroupListsOf(c.userId);
    }
  }
  // At most one of these three has anything to send. Relayed messages go out byte for byte as they
  // came, and the lists go back to the asker.
  if (target) SendTo(*target, message);
  for (const auto& other : others) SendTo(*other, message);
  for (const auto& list : lists) SendTo(c, list);
}

void CFakePresence::Leave(Client& c) {
  std::vector<std::shared_ptr<Client>> others;
  bool wasSignedIn;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    wasSignedIn = c.signedIn;
    // Cleared under the same lock that collects the others, so only one call can announce the
    // leaving. A client that never signed in changes no status and is not announced.
    c.signedIn = false;
    if (wasSignedIn) {
      SetStatus(c.userId, 0, 0);
      others = OthersSignedIn(c.userId);
    }
    m_changed.notify_all();
  }
  for (const auto& other : others) SendTo(*other, OfflineMessage(c.userId));
}

}  // namespace fakepresence
