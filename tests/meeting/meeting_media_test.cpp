// The meeting's video relays fed by the room's viewers, and the control socket.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "fake_meeting.h"
#include "meeting_client.h"
#include "rtp_session.h"
#include "scratch_folder.h"

using namespace meetingtest;
using nlohmann::json;

namespace {

// Runs a meeting server in-process with three signed-in members and checks two ways into it: video
// frames sent through a relay port, and JSON lines on a control socket. Requests go out over the
// members' own connections, while Receiver and a bare session play the media side and
// ControlClient the operator's side. The clients are declared after the meeting, so they are
// destroyed before it. The last test needs no server and checks the port settings written to an
// ini file.
struct MediaFixture : testing::Test {
  std::unique_ptr<fakemeeting::CFakeMeeting> meeting;
  std::unique_ptr<RoomClient> alice, bob, carol;

  void SetUp() override {
    fakemcu::Script script;
    std::string error;
    ASSERT_TRUE(fakemcu::LoadScript(MEETING_ROOM_FILE, script, error)) << error;
    meeting = std::make_unique<fakemeeting::CFakeMeeting>(script);
    ASSERT_TRUE(meeting->Start(0, &error)) << error;
    const uint16_t port = meeting->Ports().command;
    alice = RoomClient::Join(port, "alice", "alice-pw");
    bob = RoomClient::Join(port, "bob", "bob-pw");
    carol = RoomClient::Join(port, "carol", "carol-pw");
    ASSERT_TRUE(alice && bob && carol);
    ASSERT_TRUE(meeting->Room().WaitForClients(3));
  }
};

// A receiving terminal's side: its own port, greeting the relay as viewer `viewerId`.
struct Receiver {
  CRtpSession session;
  Receiver(uint16_t relayPort, uint32_t viewerId) {
    EXPECT_EQ(session.Create(20000, INADDR_LOOPBACK), CRtpSession::RTP_OK);
    session.AddDestination(INADDR_LOOPBACK, relayPort);
    Greet(viewerId);
  }
  // The greeting is 8 bytes: the conference id at 0, the same 1001 that Join uses by default, and
  // the viewer's id at 4.
  void Greet(uint32_t viewerId) {
    Bytes hello(8, 0);
    fakemcu::PutU32(hello, 0, 1001);
    fakemcu::PutU32(hello, 4, viewerId);
    session.SendFrame(hello.data(), hello.size());
  }
  // Frames that arrive within timeoutMs (stops at the first when `first`).
  int Frames(int timeoutMs, bool first) {
    int n = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      session.Poll();
      while (auto f = session.TakeFrame()) {
        ++n;
        if (first) return n;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return n;
  }
};

}  // namespace

TEST_F(MediaFixture, FramesReachTheAdmittedViewerUntilItClosesTheVideo) {
  // Alice asks for bob's video. Her answer carries the relay port at offset 8 and bob's send order
  // carries it at offset 2; both must name the same port.
  Bytes open = Message(0x813, 8);
  fakemcu::PutU32(open, 4, bob->id);
  ASSERT_TRUE(alice->Send(open));
  auto answer = alice->Next(0x80B);
  auto send = bob->Next(0x815);
  ASSERT_TRUE(answer && send);
  const uint16_t p = fakemcu::GetU16(*answer, 8), q = fakemcu::GetU16(*send, 2);
  ASSERT_NE(p, 0);
  EXPECT_EQ(p, q);

  Receiver viewer(p, alice->id);
  Receiver intruder(p, carol->id);  // carol was not admitted: her greeting is dropped
  CRtpSession sender;
  ASSERT_EQ(sender.Create(21000, INADDR_LOOPBACK), CRtpSession::RTP_OK);
  // The sleeper returns at once, so waits the session makes through it take no time.
  sender.SetSleeper([](DWORD) {});
  sender.AddDestination(INADDR_LOOPBACK, q);
  const Bytes frame(2000, 0x5A);
  // Until the greeting has reached the relay, frames go nowhere: send until one arrives.
  int got = 0;
  // At most 100 rounds of up to 50 ms, so the test gives up after about 5 seconds.
  for (int i = 0; i < 100 && got == 0; ++i) {
    sender.SendFrame(frame.data(), frame.size());
    got = viewer.Frames(50, true);
  }
  ASSERT_GT(got, 0) << "no frame reached the admitted viewer";
  EXPECT_GE(meeting->VideoRelayStats(bob->id).forwarded, 1u);
  // This zero means something because a frame has just come through the relay to alice's viewer.
  EXPECT_EQ(intruder.Frames(100, false), 0);

  ASSERT_TRUE(alice->Send(IdRequest(0x814, bob->id)));
  alice->Drain();  // the room has dropped the viewer from the relay
  EXPECT_TRUE(bob->Next(0x827));
  // The send loop stopped at the first frame, so later ones may still be queued; they must be
  // taken out before the count of 0 below.
  viewer.Frames(50, false);  // what was under way before
  for (int i = 0; i < 5; ++i) sender.SendFrame(frame.data(), frame.size());
  viewer.Greet(alice->id);  // greeting again does not bring the frames back
  for (int i = 0; i < 5; ++i) sender.SendFrame(frame.data(), frame.size());
  EXPECT_EQ(viewer.Frames(300, false), 0);
  // A short wait is enough: the 300 ms spent on the viewer have passed for this session too.
  EXPECT_EQ(intruder.Frames(10, false), 0);
}

namespace {

struct ControlClient {
  int fd = -1;
  // Bytes received after a reply's newline stay here for the next Ask.
  std::string pending;
  explicit ControlClient(const std::string& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~ControlClient() { ::close(fd); }
  // Sends one line and reads up to the next newline. If the stream ends first, the result is
  // {"closed": true}, which has no "ok" and so fails the callers' checks whichever default they
  // pass.
  json Ask(const std::string& line) {
    const std::string out = line + "\n";
    EXPECT_EQ(::send(fd, out.data(), out.size(), MSG_NOSIGNAL), ssize_t(out.size()));
    size_t end;
    while ((end = pending.find('\n')) == std::string::npos) {
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return json{{"closed", true}};
      pending.append(buffer, size_t(n));
    }
    const std::string reply = pending.substr(0, end);
    pending.erase(0, end + 1);
    return json::parse(reply);
  }
};

}  // namespace

TEST_F(MediaFixture, ControlSocketStateErrorsAndKill) {
  CScratchFolder dir{"meeting_test"};
  const std::string path = dir.Path("control");
  fakemeeting::CControlSocket control;
  std::string error;
  ASSERT_TRUE(control.Start(path, *meeting, &error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // What the clients did is what the state says.
  ASSERT_TRUE(bob->Send(Message(0x80F, 2)));  // discussion mode: the floor at once
  Bytes open = Message(0x813, 8);
  fakemcu::PutU32(open, 4, carol->id);
  ASSERT_TRUE(alice->Send(open));
  // The control socket is a separate connection with no order relative to the members' requests.
  // Both drains make sure the floor request and the video request are handled before the state is
  // read.
  alice->Drain();
  bob->Drain();
  ControlClient client(path);
  for (const char* garbage : {"garbage", "{\"cmd\":\"nonsense\"}", "[1,2]", "{\"cmd\":\"push\",\"user\":1,\"hex\":\"zz\"}"}) {
    SCOPED_TRACE(garbage);
    json reply = client.Ask(garbage);
    // The default is true, so a reply without "ok" fails here; the checks for success default to
    // false for the same reason.
    EXPECT_EQ(reply.value("ok", true), false);
    EXPECT_FALSE(reply.value("error", "").empty());
  }
  json state = client.Ask("{\"cmd\":\"state\"}");
  ASSERT_TRUE(state.value("ok", false)) << state.dump();
  EXPECT_EQ(state["state"]["mode"], 0);
  bool sawBob = false, sawCarol = false;
  for (const auto& m : state["state"]["members"]) {
    if (m["id"] == bob->id) {
      sawBob = true;
      EXPECT_EQ(m["floor"], 2);
      EXPECT_EQ(m["connected"], true);
    }
    if (m["id"] == carol->id) {
      sawCarol = true;
      EXPECT_EQ(m["viewers"], json::array({alice->id}));
      EXPECT_EQ(m["sending"], true);
    }
  }
  EXPECT_TRUE(sawBob && sawCarol);
  // The video object is keyed by the user id as decimal text.
  EXPECT_TRUE(state["state"]["video"].contains(std::to_string(carol->id)));

  // push and disconnect reach one user; knob changes the room.
  json pushed = client.Ask("{\"cmd\":\"push\",\"user\":\"carol\",\"hex\":\"2608\"}");
  EXPECT_TRUE(pushed.value("ok", false)) << pushed.dump();
  auto full = carol->Next(0x826);
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (Bytes{0x26, 0x08}));
  EXPECT_TRUE(client.Ask("{\"cmd\":\"knob\",\"batchMs\":25,\"keepRecords\":true}").value("ok", false));
  EXPECT_EQ(meeting->Room().CurrentScript().batchMs, 25);
  EXPECT_TRUE(meeting->Room().CurrentScript().keepRecords);
  EXPECT_TRUE(client.Ask("{\"cmd\":\"silence\"}").value("ok", false));
  ASSERT_TRUE(bob->Send(Message(0x82C, 2)));
  // Reads the peer directly, so any frame would fail this. The drain above has already taken bob's
  // earlier messages.
  EXPECT_FALSE(bob->peer->ReadFrame(100)) << "a silent server answered a heartbeat";
  EXPECT_TRUE(client.Ask("{\"cmd\":\"silence\",\"on\":false}").value("ok", false));

  // kill: every client's stream ends within a second.
  json killed = client.Ask("{\"cmd\":\"kill\"}");
  EXPECT_TRUE(killed.value("ok", false));
  for (RoomClient* c : {alice.get(), bob.get(), carol.get()}) EXPECT_TRUE(c->peer->WaitClosed(1000));
  EXPECT_TRUE(control.Killed());
  control.Stop();
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the control socket stays behind";
}

TEST(MeetingPorts, TheTerminalIniGetsTheThreePorts) {
  CScratchFolder dir{"meeting_test"};
  const std::string ini = dir.Path("confdesk.ini");
  {
    FILE* f = std::fopen(ini.c_str(), "w");
    // BitRate must survive and ServerPort=1 must be replaced, while the file and HTTP port keys
    // are absent and have to be added.
    std::fputs("[SystemParam]\nBitRate=512\n[BaseParam]\nServerPort=1\n", f);
    std::fclose(f);
  }
  fakemeeting::MeetingPorts ports;
  // The three values differ because "ServerPort=" also ends the other two key names: a search for
  // ServerPort=40000 cannot match FileServerPort=40001.
  ports.command = 40000;
  ports.files = 40001;
  ports.http = 40123;
  std::string error;
  ASSERT_TRUE(fakemeeting::WriteTerminalPorts(ini, ports, &error)) << error;
  FILE* f = std::fopen(ini.c_str(), "r");
  ASSERT_TRUE(f);
  char buffer[4096] = {};
  // Reading one byte less than the zeroed buffer holds keeps the text terminated.
  std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  const std::string text = buffer;
  EXPECT_NE(text.find("BitRate=512"), std::string::npos) << text;
  EXPECT_NE(text.find("ServerPort=40000"), std::string::npos) << text;
  EXPECT_NE(text.find("FileServerPort=40001"), std::string::npos) << text;
  EXPECT_NE(text.find("HttpServerPort=40123"), std::string::npos) << text;
  EXPECT_EQ(text.find("ServerPort=1\n"), std::string::npos) << text;
}
