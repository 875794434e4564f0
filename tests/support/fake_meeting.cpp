/*
 * Starts the media relays, the file server and the room as one meeting, and stops them together.
 * Start brings up the relays first because the room's script must already hold the audio port when
 * the room is built. From then on the room calls back through FloorChanged, VideoPort,
 * ViewersChanged and MemberLeft, which steer the audio relay and the per-member video relays in
 * m_relays, guarded by m_mediaLock. HandleControl turns JSON lines into calls on the room, and
 * WriteTerminalPorts passes the chosen ports to a terminal through its ini file.
 */
#include "fake_meeting.h"

#include <nlohmann/json.hpp>

#include "ini_file.h"

namespace fakemeeting {

using nlohmann::json;

// Only keeps the script; m_room stays null until Start builds it, which is what StateJson and
// HandleControl test for.
CFakeMeeting::CFakeMeeting(fakemcu::Script script) : m_script(std::move(script)) {}

CFakeMeeting::~CFakeMeeting() { Stop(); }

bool CFakeMeeting::Start(uint16_t commandPort, std::string* error) {
  // Each failure after this point goes through here, so Stop closes whatever had already started
  // before Start returns false.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Stop();
    return false;
  };
  // The files take commandPort + 1, as 6998 gives 6999; 65535 + 1 would become 0 in a uint16_t,
  // which does not name a fixed port.
  if (commandPort == 65535) return fail("no port above 65535 for the files");
  FakeMediaOptions audio;
  if (!m_audio.Start(audio, true)) return fail("cannot bind the audio relay on 127.0.0.1");
  m_ports.audio = m_audio.Port();
  m_script.audioPortA = m_ports.audio;
  m_script.audioPortB = m_ports.audio;  // the terminal wants it non-zero; the relay has one port
  // Connections that never greet are closed after the room's hello time-out on every port.
  m_files.SetHelloTimeout(m_script.helloTimeoutMs);
  m_deskcast.SetHelloTimeout(m_script.helloTimeoutMs);
  const bool filesStarted = commandPort == 0 ? m_files.Start() : m_files.Start(uint16_t(commandPort + 1), 0);
  if (!filesStarted) return fail("cannot listen for files on 127.0.0.1:" + std::to_string(commandPort + 1));
  m_ports.files = m_files.Port();
  m_ports.http = m_files.HttpPort();
  // A terminal started by hand finds the relay at its default "deskcastPort"; when that port is
  // taken (or commandPort is 0) a free one, which the ports line and WriteTerminalPorts give.
  if (!(commandPort != 0 && m_deskcast.Start(kDefaultDeskcastPort)) && !m_deskcast.Start(0))
    return fail("cannot listen for screen broadcasts on 127.0.0.1");
  m_ports.deskcast = m_deskcast.Port();
  // The room gets its script here, so the audio ports have to be in m_script by now.
  m_room = std::make_unique<fakemcu::CFakeMcu>(m_script);
  m_room->SetMedia(this);
  // The audio relay learns the script's starting floors here, before the room opens its command
  // port and later changes can come in.
  for (const auto& m : m_script.members) FloorChanged(m.id, m.floor);
  if (!m_room->Start(commandPort)) return fail("cannot listen for commands on 127.0.0.1:" + std::to_string(commandPort));
  m_ports.command = m_room->Port();
  m_started = true;
  return true;
}

// Clearing m_relays destroys each video relay, whose destructor joins its thread. m_room is
// stopped but not reset, so the reference from Room() stays valid, and m_ports keeps its last
// values.
void CFakeMeeting::Stop() {
  // The room first: its connections' last steps still reach the relays.
  if (m_room) m_room->Stop();
  {
    std::lock_guard<std::mutex> g(m_mediaLock);
    m_relays.clear();
  }
  m_audio.Stop();
  m_files.Stop();
  m_deskcast.Stop();
  m_started = false;
}

std::string CFakeMeeting::PortsJson() const {
  json j = {{"command", m_ports.command}, {"audio", m_ports.audio}, {"deskcast", m_ports.deskcast},
            {"files", m_ports.files}, {"http", m_ports.http}};
  return j.dump();
}

// Floor state 2 alone opens the audio relay for a member; every other value closes it.
void CFakeMeeting::FloorChanged(uint32_t userId, uint8_t floor) { m_audio.SetFloor(userId, floor == 2); }

// Starts the owner's relay on the first call and returns the same port on later ones. The empty
// viewer list makes the relay refuse all greetings until ViewersChanged admits somebody.
uint16_t CFakeMeeting::VideoPort(uint32_t owner) {
  std::lock_guard<std::mutex> g(m_mediaLock);
  auto& relay = m_relays[owner];
  if (!relay) {
    relay = std::make_unique<CFakeVideoRelay>();
    relay->SetAdmittedViewers({});  // room mode before any datagram arrives
    if (relay->Start() == 0) {
      // Removing the entry keeps null pointers out of m_relays, which the other methods
      // dereference without a test; the next call tries again.
      m_relays.erase(owner);
      return 0;
    }
  }
  return relay->GetPort();
}

// Without a relay for the owner the list is dropped, not remembered, so viewers have to be
// announced after VideoPort has made the relay.
void CFakeMeeting::ViewersChanged(uint32_t owner, const std::set<uint32_t>& viewers) {
  std::lock_guard<std::mutex> g(m_mediaLock);
  auto it = m_relays.find(owner);
  if (it != m_relays.end()) it->second->SetAdmittedViewers(viewers);
}

void CFakeMeeting::MemberLeft(uint32_t userId) {
  m_audio.SetFloor(userId, false);
  // The relay is moved out under the lock but stopped after it is released, so that joining its
  // thread does not hold up other users of m_relays.
  std::unique_ptr<CFakeVideoRelay> relay;
  {
    std::lock_guard<std::mutex> g(m_mediaLock);
    auto it = m_relays.find(userId);
    if (it == m_relays.end()) return;
    relay = std::move(it->second);
    m_relays.erase(it);
  }
  relay->Stop();
}

// Unlike VideoPort, this only looks up and never starts a relay.
uint16_t CFakeMeeting::VideoRelayPort(uint32_t owner) const {
  std::lock_guard<std::mutex> g(m_mediaLock);
  auto it = m_relays.find(owner);
  return it == m_relays.end() ? 0 : it->second->GetPort();
}

CFakeVideoRelay::Stats CFakeMeeting::VideoRelayStats(uint32_t owner) const {
  std::lock_guard<std::mutex> g(m_mediaLock);
  auto it = m_relays.find(owner);
  return it == m_relays.end() ? CFakeVideoRelay::Stats{} : it->second->GetStats();
}

// The script, client list, members and counters come from separate calls, so under load they can
// describe slightly different moments. Before the first Start the answer is an empty object.
std::string CFakeMeeting::StateJson() const {
  if (!m_room) return "{}";
  const fakemcu::Script script = m_room->CurrentScript();
  const auto clients = m_room->ClientIds();
  // Created as an array so that a room without members gives [] and not null; the video object
  // below is set up as {} for the same reason.
  json members = json::array();
  for (const auto& m : m_room->Members()) {
    bool connected = false;
    // A member can be in the room without a client connection, so the two lists are matched by id.
    for (uint32_t id : clients) connected = connected || id == m.id;
    members.push_back({{"id", m.id},
                       {"name", m.name},
                       {"role", m.role},
                       {"floor", m.floor},
                       {"dataControl", m.dataControl},
                       {"hasAudio", m.hasAudio},
                       {"hasVideo", m.hasVideo},
                       {"viewers", m.viewers},
                       {"sending", m.sending},
                       {"broadcast", m.broadcast},
                       {"connected", connected}});
  }
  auto a = const_cast<CFakeMediaServer&>(m_audio).Counters();
  json audio = {{"keepAlives", a.keepAlives},     {"audioIn", a.audioIn},     {"audioRelayed", a.audioRelayed},
                {"reportsIn", a.reportsIn},       {"summaries", a.summaries}, {"malformed", a.malformed}};
  json video = json::object();
  {
    // The room calls into this class with its own lock held, and those methods then take
    // m_mediaLock. Calls to m_room therefore stay outside this block: taking the locks in the
    // reverse order could deadlock.
    std::lock_guard<std::mutex> g(m_mediaLock);
    for (const auto& [owner, relay] : m_relays) {
      const auto s = relay->GetStats();
      video[std::to_string(owner)] = {{"port", relay->GetPort()},
                                      {"fromSender", s.fromSender},
                                      {"forwarded", s.forwarded},
                                      {"greetings", s.greetings},
                                      {"refusedGreetings", relay->RefusedGreetings()},
                                      {"receivers", relay->ReceiverCount()}};
    }
  }
  json state = {{"members", members},
                {"mode", script.meetingMode},
                {"locked", script.locked},
                {"ignoredRequests", m_room->IgnoredRequests()},
                {"refusedMessages", m_room->RefusedMessages()},
                {"knobs", {{"batchMs", script.batchMs}, {"keepRecords", script.keepRecords},
                           {"expelGraceMs", script.expelGraceMs}}},
                {"audio", audio},
                {"video", video}};
  return state.dump();
}

namespace {

// dump() without an indent escapes line breaks inside the text, so a reply always fits on one
// line.
std::string Error(const std::string& text) { return json{{"ok", false}, {"error", text}}.dump(); }
std::string Ok() { return json{{"ok", true}}.dump(); }

// Spaces are ignored anywhere, even inside a pair: "1F a0" gives 0x1F and 0xA0. An empty string
// succeeds with no bytes, which is why push tests for an empty message itself. On false, out may
// already hold the bytes before the bad digit.
bool FromHex(const std::string& hex, testkit::Bytes& out) {
  std::string digits;
  for (char ch : hex)
    if (ch != ' ') digits.push_back(ch);
  if (digits.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    unsigned v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char c = digits[k];
      // The first digit of a pair moves to the high half: for "1F", v goes 1, 16, 31.
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else return false;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

}  // namespace

std::string CFakeMeeting::HandleControl(const std::string& line) {
  if (!m_room) return Error("the meeting is not running");
  json j;
  try {
    j = json::parse(line);
  } catch (const std::exception&) {
    return Error("not a JSON line");
  }
  if (!j.is_object() || !j.contains("cmd") || !j["cmd"].is_string()) return Error("a JSON object with \"cmd\" is wanted");
  const std::string cmd = j["cmd"];
  // Wrongly typed arguments, such as a number for "on", make the JSON library throw; the handler
  // below turns that into an error reply.
  try {
    // A user by id or by name.
    auto user = [&]() -> uint32_t {
      // 0 stands for nobody, and callers test for it before asking the room. A name picks the
      // first member that bears it; a negative number is neither unsigned nor a string and also
      // gives 0.
      if (!j.contains("user")) return 0;
      if (j["user"].is_number_unsigned()) return j["user"].get<uint32_t>();
      if (j["user"].is_string()) {
        for (const auto& m : m_room->Members())
          if (m.name == j["user"].get<std::string>()) return m.id;
      }
      return 0;
    };
    // Parsed again so that the state is nested in the reply as an object, not as an escaped
    // string.
    if (cmd == "state") return json{{"ok", true}, {"state", json::parse(StateJson())}}.dump();
    if (cmd == "push") {
      testkit::Bytes message;
      if (!j.contains("hex") || !j["hex"].is_string() || !FromHex(j["hex"], message) || message.empty())
        return Error("push wants \"hex\": the message's bytes in hexadecimal");
      if (message.size() > fakemcu::kTerminalBufferBytes) return Error("message exceeds the terminal's 32768-byte buffer");
      const uint32_t id = user();
      if (id == 0 || !m_room->Push(id, message)) return Error("no such user connected");
      return Ok();
    }
    if (cmd == "disconnect") {
      const uint32_t id = user();
      if (id == 0 || !m_room->Disconnect(id)) return Error("no such user connected");
      return Ok();
    }
    if (cmd == "silence") {
      // Without "on" the command switches silence on.
      m_room->SetSilent(j.value("on", true));
      return Ok();
    }
    if (cmd == "kill") {
      // Set before Stop, so Killed() is already true while the sockets are closing.
      m_killed = true;
      Stop();
      return Ok();
    }
    if (cmd == "knob") {
      bool any = false;
      // -1 marks a knob that was not given, since 0 is a valid setting; keep needs a third state
      // for the same reason.
      int batchMs = -1, graceMs = -1, keep = -1;
      if (j.contains("batchMs")) batchMs = j["batchMs"].get<int>(), any = true;
      if (j.contains("expelGraceMs")) graceMs = j["expelGraceMs"].get<int>(), any = true;
      if (j.contains("keepRecords")) keep = j["keepRecords"].get<bool>() ? 1 : 0, any = true;
      // All values are checked before UpdateScript runs, so one out of range leaves the other
      // knobs unchanged too.
      if (!any || batchMs < -1 || graceMs < -1 || batchMs > 60000 || graceMs > 600000)
        return Error("knob wants batchMs (0..60000), expelGraceMs (0..600000) or keepRecords (true/false)");
      m_room->UpdateScript([&](fakemcu::Script& s) {
        if (batchMs >= 0) s.batchMs = batchMs;
        if (graceMs >= 0) s.expelGraceMs = graceMs;
        if (keep >= 0) s.keepRecords = keep == 1;
      });
      return Ok();
    }
  } catch (const std::exception& e) {
    return Error(std::string("bad arguments: ") + e.what());
  }
  return Error("unknown command \"" + cmd + "\"; known: state, push, disconnect, silence, kill, knob");
}

bool WriteTerminalPorts(const std::string& iniPath, const MeetingPorts& ports, std::string* error) {
  CIniFile ini;
  if (!ini.Load(iniPath)) {
    if (error) *error = "cannot read " + iniPath;
    return false;
  }
  ini.Set("BaseParam", "ServerPort", std::to_string(ports.command));
  ini.Set("BaseParam", "FileServerPort", std::to_string(ports.files));
  ini.Set("BaseParam", "HttpServerPort", std::to_string(ports.http));
  // A deskcast port of 0 leaves the file's present entry alone, while the three ports above are
  // written whatever their value.
  if (ports.deskcast) ini.Set("BaseParam", "deskcastPort", std::to_string(ports.deskcast));
  return ini.Save(iniPath, error);
}

}  // namespace fakemeeting
