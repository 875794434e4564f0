// What a member's chat can cost the receiving terminal, end to end: bob, a real terminal, in the
// fake meeting, and carol, a member the server announces to him. The server relays 100,000 chat lines of 40 bytes from carol to bob, ten to a message (a terminal takes a
// few thousand messages a second: it drains its two receive buffers every 10 ms), in rounds of
// 1,000 messages (each round waits until bob shows its last line, so that the server's queue to
// him never overflows): bob's resident memory grows by at most 30 MB, and his history shows the
// newest line and no longer the first.
#include <unistd.h>

#include <QJsonObject>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "fake_mcu_wire.h"
#include "meeting_fixture.h"

namespace e2e {
namespace {

constexpr int kLinesPerMessage = 10;
constexpr int kMessages = 10000;
constexpr int kRound = 1000;
constexpr long kMaxGrowthKb = 30 * 1024;
constexpr uint32_t kColour = 0x008000;
// carol, a member the server announces to bob (message 0x802, a member's arrival).
constexpr uint32_t kCarol = 9001;
constexpr uint16_t kUserLogin = 0x802;
// A round is handled in well under a second; the bound only catches a terminal that stops.
constexpr int kRoundMs = 60000;

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Chat line i, 40 bytes.
std::string Line(int i) {
  char text[41];
  std::snprintf(text, sizeof text, "carol's line %06d of a flood..........", i);
  return text;
}

// Message m: lines m * kLinesPerMessage and on, one under the other.
std::string Message(int m) {
  std::string text = Line(m * kLinesPerMessage);
  for (int i = 1; i < kLinesPerMessage; ++i) text += "\r\n" + Line(m * kLinesPerMessage + i);
  return text;
}

class ChatFloodTest : public MeetingFixture {
 protected:
  ChatFloodTest() : MeetingFixture("chat-flood") {}

  void SetUp() override {
    MeetingFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(bob.Start(Options("bob", 1500), &error)) << error;
    ASSERT_TRUE(Await(bob, "bob is in the room", 20000, [](const QJsonObject& s) { return At(s, "login/ownId").toInteger() != 0; }));
    bobId = At(bob.State(), "login/ownId").toInteger();
    // carol's arrival, as the server tells it: a member bob's chat shows the lines of.
    testkit::Bytes login(32, 0);
    fakemcu::PutU16(login, 0, kUserLogin);
    fakemcu::PutU32(login, 4, kCarol);
    fakemcu::PutText(login, 8, 21, "carol");
    login[29] = 2;  // a member
    ASSERT_TRUE(meeting->Room().Push(static_cast<uint32_t>(bobId), login));
    ASSERT_TRUE(Await(bob, "bob sees carol", 10000, [](const QJsonObject& s) { return !MemberNamed(s, "carol").isEmpty(); }));
  }
};

TEST_F(ChatFloodTest, AHundredThousandLinesCostTheTerminalAtMostThirtyMegabytes) {
  auto push = [&](int m) {
    return meeting->Room().Push(static_cast<uint32_t>(bobId),
                                fakemcu::ChatCommand(0, kCarol, kColour, Message(m)));
  };
  auto shows = [](int line) {
    const QString text = QString::fromStdString(Line(line));
    return [text](const QJsonObject& s) { return s["chat"].toString().contains(text); };
  };
  // A first message before the measure: what a first line brings (fonts, caches) is not the flood's.
  ASSERT_TRUE(push(0));
  ASSERT_TRUE(Await(bob, "bob shows the first message", kRoundMs, shows(kLinesPerMessage - 1)));
  usleep(500000);
  const long before = RssKb(bob.Pid());
  const int64_t start = NowMs();
  for (int first = 1; first <= kMessages; first += kRound) {
    for (int m = first; m < first + kRound; ++m) ASSERT_TRUE(push(m)) << "message " << m;
    const int last = (first + kRound) * kLinesPerMessage - 1;
    ASSERT_TRUE(Await(bob, "bob shows line " + std::to_string(last), kRoundMs, shows(last)));
  }
  const long after = RssKb(bob.Pid());
  const QString chat = bob.State()["chat"].toString();
  std::cerr << kMessages * kLinesPerMessage << " chat lines in " << NowMs() - start << " ms: " << before / 1024
            << " MB before, " << after / 1024 << " MB after; the history holds " << chat.size() << " characters\n";
  EXPECT_LE(after - before, kMaxGrowthKb) << "bob grew by " << (after - before) / 1024 << " MB";
  const std::string newest = Line((kMessages + 1) * kLinesPerMessage - 1) + "\r\n";
  EXPECT_TRUE(chat.endsWith(QString::fromStdString(newest))) << "the newest line is not shown last";
  EXPECT_FALSE(chat.contains(QString::fromStdString(Line(0)))) << "the first line is still shown";
}

}  // namespace
}  // namespace e2e
