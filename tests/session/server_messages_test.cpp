// The decoder of server messages: length rules, bounds, text, and a seeded fuzz loop.
#include "server_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "command_codes.h"
#include "fake_mcu_wire.h"

using testkit::Bytes;
using fakemcu::PutU16;
using fakemcu::PutU32;

namespace {

// Builds raw server messages byte by byte and checks both the decoder's verdict and the fields it
// extracts. Msg gives a zeroed message with its code, Counted adds a count field that may disagree
// with the real length, and ShareRecord lays out one share item. The tests pass these to Decode,
// which hands the decoder a copy of exactly the right size. They cover length rules, text and
// record walks first, and then random input drawn from a fixed seed.
Bytes Msg(uint16_t code, size_t length) {
  // Two bytes exist while the code is written, and the resize then cuts to the length asked for. A
  // length of 1 therefore leaves half a code.
  Bytes b(length < 2 ? 2 : length, 0);
  PutU16(b, 0, code);
  b.resize(length);
  return b;
}

// A message whose counted field (u8 or u16 at `at`) says n and whose length is `length`.
Bytes Counted(uint16_t code, size_t length, size_t at, size_t n, bool wide) {
  // Makes room for the count even when the message should end before it; the last resize restores
  // the wanted length.
  Bytes b = Msg(code, length < at + 2 ? at + 2 : length);
  if (wide) PutU16(b, at, static_cast<uint16_t>(n));
  else b[at] = static_cast<uint8_t>(n);
  b.resize(length);
  return b;
}

// The message decoded last; the views of its decoded body point into it.
std::unique_ptr<BYTE[]> g_lastMessage;

// Each call frees the copy made by the call before. Views in an earlier result are then dead, so a
// test must read a body before it decodes the next message.
DecodeStatus Decode(const Bytes& b, ServerMessage& m) {
  // An exact heap copy, so that a read past the end is caught under AddressSanitizer.
  g_lastMessage.reset(new BYTE[b.size() ? b.size() : 1]);
  std::copy(b.begin(), b.end(), g_lastMessage.get());
  return DecodeServerMessage(g_lastMessage.get(), b.size(), m);
}

// For tests that need the status alone; the decoded body is dropped.
DecodeStatus Decode(const Bytes& b) {
  ServerMessage m;
  return Decode(b, m);
}

}  // namespace

TEST(ServerMessages, FixedLengthsAcceptExactlyTheirLength) {
  const std::pair<uint16_t, size_t> fixed[] = {
      {CMD_USER_LOGIN, 32},       {CMD_USER_DEVICE_INFO, 12}, {CMD_USER_LOGOUT, 8},
      {CMD_MEETING_MODE, 4},      {CMD_EXPEL, 2},             {CMD_FLOOR_STATE, 12},
      {CMD_START_RECV_VIDEO, 12}, {CMD_STOP_RECV_VIDEO, 12},  {CMD_DATA_CONTROL_STATE, 12},
      {CMD_START_SEND_VIDEO, 4},  {CMD_SCREEN_BROADCAST_STATE, 12}, {CMD_SELECT_VIDEO_DEVICE, 4},
      {CMD_SERVER_ERROR, 4},      {CMD_VIDEO_WIDTH_CHANGED, 6}, {CMD_SHARE_DELETED, 12},
      {CMD_SHARE_MOVED, 20},
  };
  for (auto [code, length] : fixed) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    // The rest of the message is zero, so only the length decides here.
    EXPECT_EQ(Decode(Msg(code, length)), DecodeStatus::Accepted);
    // CMD_EXPEL consists of its code alone, so one byte less would cut the code itself. That input
    // has its own row, "one byte", in a later test.
    if (length > 2) {
      EXPECT_EQ(Decode(Msg(code, length - 1)), DecodeStatus::Rejected);
    }
    EXPECT_EQ(Decode(Msg(code, length + 1)), DecodeStatus::Rejected);
  }
}

TEST(ServerMessages, CountedLengths) {
  struct Case {
    const char* name;
    uint16_t code;
    size_t fixed;  // bytes besides the counted part
    size_t at;     // where the count is
    bool wide;     // u16 count
  };
  const Case cases[] = {
      {"file offer", CMD_FILE_OFFER, 20, 16, true}, {"layout", CMD_LAYOUT, 4, 2, false},
      {"chat", CMD_CHAT, 20, 16, true},             {"data", CMD_DATA, 4, 2, true},
      {"data batch", CMD_DATA_BATCH, 4, 2, true},   {"relayed data", CMD_RELAYED_DATA, 12, 8, true},
      {"share renamed", CMD_SHARE_RENAMED, 12, 9, false},
  };
  // For chat, with 20 fixed bytes and the count at 16, a count of 16 needs exactly 36 bytes, so 35
  // and 37 are rejected. Then come 23 bytes that claim 60000, and 17 bytes that end in the middle
  // of the count.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const size_t n = 16;
    EXPECT_EQ(Decode(Counted(k.code, k.fixed + n, k.at, n, k.wide)), DecodeStatus::Accepted);
    EXPECT_EQ(Decode(Counted(k.code, k.fixed + n - 1, k.at, n, k.wide)), DecodeStatus::Rejected);
    EXPECT_EQ(Decode(Counted(k.code, k.fixed + n + 1, k.at, n, k.wide)), DecodeStatus::Rejected);
    // A count far larger than the message.
    EXPECT_EQ(Decode(Counted(k.code, k.fixed + 3, k.at, k.wide ? 60000 : 250, k.wide)), DecodeStatus::Rejected);
    // Too short to hold the count itself.
    EXPECT_EQ(Decode(Msg(k.code, k.at + 1)), DecodeStatus::Rejected);
  }
}

TEST(ServerMessages, MinimumLengthsOfMessagesWithoutARule) {
  struct Case {
    const char* name;
    Bytes message;
    DecodeStatus expected;
  };
  // Three data bytes after a four-byte head need at least 7 bytes. Unlike the counted messages
  // above, this one may be longer, so 9 bytes pass and 6 do not.
  Bytes camera = Counted(CMD_REMOTE_CAMERA, 7, 2, 3, false);
  Bytes cameraShort = Counted(CMD_REMOTE_CAMERA, 6, 2, 3, false);
  Bytes cameraLong = Counted(CMD_REMOTE_CAMERA, 9, 2, 3, false);
  // Rejected means a known server code with a bad length, while Unknown means a code the decoder
  // does not handle. A code that only clients send is Unknown too.
  const Case cases[] = {
      {"lock room, 3 bytes", Msg(CMD_LOCK_ROOM, 3), DecodeStatus::Accepted},
      {"lock room, 2 bytes", Msg(CMD_LOCK_ROOM, 2), DecodeStatus::Rejected},
      {"knock, 8 bytes", Msg(CMD_KNOCK, 8), DecodeStatus::Accepted},
      {"knock, 7 bytes", Msg(CMD_KNOCK, 7), DecodeStatus::Rejected},
      {"remote camera, 4 + n", camera, DecodeStatus::Accepted},
      {"remote camera, one short", cameraShort, DecodeStatus::Rejected},
      {"remote camera, longer", cameraLong, DecodeStatus::Accepted},
      {"remote camera, 3 bytes", Msg(CMD_REMOTE_CAMERA, 3), DecodeStatus::Rejected},
      {"floor full, any length", Msg(CMD_FLOOR_FULL, 9), DecodeStatus::Accepted},
      {"heartbeat", Msg(CMD_HEARTBEAT, 2), DecodeStatus::Accepted},
      {"share list, result only", Msg(CMD_SHARE_LIST, 4), DecodeStatus::Accepted},
      {"share list, 3 bytes", Msg(CMD_SHARE_LIST, 3), DecodeStatus::Rejected},
      {"client-only code 0x808", Msg(CMD_GRANT_FLOOR, 12), DecodeStatus::Unknown},
      {"unknown code", Msg(0x9999, 12), DecodeStatus::Unknown},
      {"one byte", Bytes{0x02}, DecodeStatus::Rejected},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Decode(k.message), k.expected);
  }
}

TEST(ServerMessages, NamesWithoutNulAndKnockBounds) {
  Bytes login = Msg(CMD_USER_LOGIN, 32);
  PutU32(login, 4, 77);
  for (int i = 8; i < 29; ++i) login[i] = 'a';  // 21 bytes of name, no NUL
  login[29] = 3;
  ServerMessage m;
  ASSERT_EQ(Decode(login, m), DecodeStatus::Accepted);
  auto& u = std::get<UserLoginMsg>(m.body);
  EXPECT_EQ(u.userId, 77u);
  // The name field ends at byte 28. A reader that looked only for a NUL would run on into the role
  // at byte 29.
  EXPECT_EQ(u.name, std::string(21, 'a'));
  EXPECT_EQ(u.role, 3);

  Bytes knock = Msg(CMD_KNOCK, 11);
  PutU32(knock, 4, 5);
  knock[8] = 'b'; knock[9] = 'o'; knock[10] = 'b';  // ends with the message, no NUL
  // This reuses m, so the reference u into its old body must not be used from here on.
  ASSERT_EQ(Decode(knock, m), DecodeStatus::Accepted);
  auto& k = std::get<KnockMsg>(m.body);
  EXPECT_EQ(k.requestId, 5u);
  EXPECT_EQ(k.name, "bob");
  // The head starts at the message code and not at the name: 8 bytes plus the 3 of "bob".
  EXPECT_EQ(k.head.size(), 11u);

  Bytes longKnock = Msg(CMD_KNOCK, 40);
  for (int i = 8; i < 40; ++i) longKnock[i] = 'z';  // the name stops at 24 bytes
  ASSERT_EQ(Decode(longKnock, m), DecodeStatus::Accepted);
  EXPECT_EQ(std::get<KnockMsg>(m.body).name, std::string(24, 'z'));
  // The head is capped together with the name, at 8 + 24 = 32 of the 40 bytes.
  EXPECT_EQ(std::get<KnockMsg>(m.body).head.size(), 32u);
}

TEST(ServerMessages, RelayedDataNeedsASubCommandAndKeepsRawBytes) {
  // The length rule is met, 12 + 1 = 13, so the rejection comes from the payload being too short
  // for a two-byte subcommand.
  Bytes one = Counted(CMD_RELAYED_DATA, 13, 8, 1, true);
  EXPECT_EQ(Decode(one), DecodeStatus::Rejected);
  Bytes r = Counted(CMD_RELAYED_DATA, 16, 8, 4, true);
  PutU32(r, 4, 42);
  r[12] = 0x40; r[13] = 0x00; r[14] = 0xFF; r[15] = 0x80;  // not text: stays as it is
  ServerMessage m;
  ASSERT_EQ(Decode(r, m), DecodeStatus::Accepted);
  auto& d = std::get<RelayedDataMsg>(m.body);
  EXPECT_EQ(d.senderId, 42u);
  EXPECT_EQ(d.subCommand, RELAY_BOARD_PAGE_QUERY);
  // The subcommand is read from the payload but not removed from it.
  EXPECT_EQ(Bytes(d.payload.begin(), d.payload.end()), (Bytes{0x40, 0x00, 0xFF, 0x80}));
}

TEST(ServerMessages, ChatTextIsDecodedLeniently) {
  struct Case {
    const char* name;
    Bytes text;
    std::string expected;
  };
  // The first row is two characters of two bytes each. In the second, 0xC4 opens a character whose
  // other half is absent. In the third, 0xFF becomes U+FFFD, and the expected literal is split
  // because the b after it would be read as part of the hex escape.
  const Case cases[] = {
      {"CP936", {0xC4, 0xE3, 0xBA, 0xC3}, "你好"},
      {"trailing half character dropped", {'o', 'k', 0xC4}, "ok"},
      {"invalid sequence replaced", {'a', 0xFF, 'b'}, "a\xEF\xBF\xBD" "b"},
      {"text with its NUL", {'h', 'i', 0}, "hi"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Bytes m = Msg(CMD_CHAT, 20);
    PutU32(m, 8, 9);
    // The count covers the text bytes including a NUL, so the last row sends 3 and expects two
    // characters.
    PutU16(m, 16, static_cast<uint16_t>(k.text.size()));
    m.insert(m.end(), k.text.begin(), k.text.end());
    ServerMessage out;
    ASSERT_EQ(Decode(m, out), DecodeStatus::Accepted);
    EXPECT_EQ(std::get<ChatMsg>(out.body).text, k.expected);
    EXPECT_EQ(std::get<ChatMsg>(out.body).fromId, 9u);
  }
}

namespace {

Bytes ShareRecord(uint32_t id, const std::string& name, const std::string& second, const std::string& third) {
  Bytes r(24, 0);
  PutU32(r, 0, id);
  r[4] = 1;
  r[5] = 2;
  PutU32(r, 8, 0xFFFFFFFF);
  r[12] = 1;
  // Three different values, so that a field read from the wrong offset shows up; the 33 is checked
  // as boardValue3.
  PutU16(r, 14, 11);
  PutU16(r, 16, 22);
  PutU16(r, 18, 33);
  // The three lengths count the closing NUL, so an empty string has length 1. The first two fit in
  // one byte each and the third has two bytes. "doc", "path/a" and "" give 4, 7 and 1, which makes
  // a record of 24 + 12 = 36 bytes.
  r[20] = static_cast<uint8_t>(name.size() + 1);
  r[21] = static_cast<uint8_t>(second.size() + 1);
  PutU16(r, 22, static_cast<uint16_t>(third.size() + 1));
  for (const std::string* s : {&name, &second, &third}) {
    r.insert(r.end(), s->begin(), s->end());
    r.push_back(0);
  }
  return r;
}

}  // namespace

TEST(ServerMessages, ShareListKeepsWholeRecordsAndStopsAtACutOne) {
  Bytes list = Msg(CMD_SHARE_LIST, 4);
  Bytes a = ShareRecord(1, "doc", "path/a", "");
  Bytes b = ShareRecord(2, "folder", "", "x");
  Bytes c = ShareRecord(3, "cut", "short", "");
  list.insert(list.end(), a.begin(), a.end());
  list.insert(list.end(), b.begin(), b.end());
  // The 24 fixed bytes of the last record are whole, but its strings ask for 4 + 6 + 1 = 11 bytes
  // and only 8 are left.
  list.insert(list.end(), c.begin(), c.end() - 3);
  ServerMessage m;
  ASSERT_EQ(Decode(list, m), DecodeStatus::Accepted);
  auto& l = std::get<ShareListMsg>(m.body);
  // A cut record does not reject the message: the whole records before it are kept, and truncated
  // tells the caller that the list is incomplete.
  ASSERT_EQ(l.items.size(), 2u);
  EXPECT_TRUE(l.truncated);
  EXPECT_EQ(l.items[0].name, "doc");
  EXPECT_EQ(l.items[0].second, "path/a");
  EXPECT_EQ(l.items[0].boardValue3, 33);
  EXPECT_EQ(l.items[1].itemId, 2u);
  EXPECT_EQ(l.items[1].third, "x");

  Bytes result5 = Msg(CMD_SHARE_LIST, 4);
  PutU16(result5, 2, 5);
  ASSERT_EQ(Decode(result5, m), DecodeStatus::Accepted);
  // The result code is passed on even when no record follows it.
  EXPECT_EQ(std::get<ShareListMsg>(m.body).result, 5);
  EXPECT_TRUE(std::get<ShareListMsg>(m.body).items.empty());
}

TEST(ServerMessages, ShareCreatedOnlyWithItsExactLengthAndMovedParents) {
  Bytes rec = ShareRecord(9, "n", "s", "t");
  Bytes created = Msg(CMD_SHARE_CREATED, 4);
  created.insert(created.end(), rec.begin(), rec.end());
  ServerMessage m;
  ASSERT_EQ(Decode(created, m), DecodeStatus::Accepted);
  EXPECT_EQ(std::get<ShareCreatedMsg>(m.body).item.third, "t");
  // The exact length is 4 + 24 + 6 = 34 bytes. Here 35 and 33 are both rejected, whereas a list
  // accepts a cut record at its end.
  Bytes longer = created;
  longer.push_back(0);
  EXPECT_EQ(Decode(longer), DecodeStatus::Rejected);
  created.pop_back();
  EXPECT_EQ(Decode(created), DecodeStatus::Rejected);

  Bytes moved = Msg(CMD_SHARE_MOVED, 20);
  PutU32(moved, 4, 3);
  PutU32(moved, 12, 4);
  PutU32(moved, 16, 5);
  ASSERT_EQ(Decode(moved, m), DecodeStatus::Accepted);
  EXPECT_EQ(std::get<ShareMovedMsg>(m.body).oldParentId, 4u) << "old parent at 12";
  EXPECT_EQ(std::get<ShareMovedMsg>(m.body).newParentId, 5u) << "new parent at 16";
}

TEST(ServerMessages, LayoutAppliesOnlyA16ByteRecord) {
  Bytes layout = Counted(CMD_LAYOUT, 20, 2, 16, false);
  layout[4] = 1;
  // The record starts at byte 4, so this is offset 8 inside it.
  PutU32(layout, 12, 0x55);
  ServerMessage m;
  ASSERT_EQ(Decode(layout, m), DecodeStatus::Accepted);
  auto& l = std::get<LayoutMsg>(m.body);
  ASSERT_TRUE(l.hasLayout);
  EXPECT_EQ(l.layout.singleVideo, 1);
  EXPECT_EQ(l.layout.mainVideoUserId, 0x55u);
  // The length is consistent, 4 + 8 = 12, so the message is accepted, yet no layout is taken from
  // it. A caller must look at hasLayout before using the layout.
  ASSERT_EQ(Decode(Counted(CMD_LAYOUT, 12, 2, 8, false), m), DecodeStatus::Accepted);
  EXPECT_FALSE(std::get<LayoutMsg>(m.body).hasLayout);
}

TEST(ServerMessages, BatchWalkStaysInsideItsBounds) {
  Bytes records = {3, 'a', 'b', 2, 'c', 9, 'd'};  // the last record claims more than is left
  std::vector<size_t> seen;
  // The callback gets all the bytes that are left and returns the size of the record at their
  // start. With 7 left it takes 3, with 4 left it takes 2, and with 2 left it claims 9, which ends
  // the walk. The callback ran three times, but only two records count as handled.
  size_t handled = ForEachBatchRecord(records, [&](std::span<const BYTE> rest) -> size_t {
    seen.push_back(rest.size());
    return rest[0];
  });
  EXPECT_EQ(handled, 2u);
  EXPECT_EQ(seen, (std::vector<size_t>{7, 4, 2}));
  // A size of 0 would never move forward, so it has to end the walk too.
  EXPECT_EQ(ForEachBatchRecord(records, [](std::span<const BYTE>) -> size_t { return 0; }), 0u);
}

TEST(ServerMessages, RejectionsAreLogged) {
  // Must be a writable array, since mkstemp replaces the X characters with the name it picked.
  char path[] = "/tmp/session-decoder-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The writer lives only in this inner block, so it is destroyed before the file is read back.
    CLogWriter log(LOG_TO_FILE, 3, path, false);
    ServerMessage m;
    Bytes shortLogin = Msg(CMD_USER_LOGIN, 31);
    EXPECT_EQ(DecodeServerMessage(shortLogin.data(), shortLogin.size(), m, &log), DecodeStatus::Rejected);
  }
  FILE* f = fopen(path, "r");
  ASSERT_NE(f, nullptr);
  char text[512] = {};
  size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  unlink(path);
  // The log line must name the code of the rejected message in hex.
  EXPECT_NE(std::string(text, n).find("0x802"), std::string::npos);
}

TEST(ServerMessages, SeededFuzzNeverReadsOutOfBounds) {
  const uint16_t codes[] = {CMD_USER_LOGIN, CMD_USER_DEVICE_INFO, CMD_USER_LOGOUT, CMD_MEETING_MODE, CMD_LOCK_ROOM,
                            CMD_EXPEL, CMD_FLOOR_STATE, CMD_START_RECV_VIDEO, CMD_STOP_RECV_VIDEO,
                            CMD_DATA_CONTROL_STATE, CMD_START_SEND_VIDEO, CMD_FILE_OFFER, CMD_LAYOUT,
                            CMD_SCREEN_BROADCAST_STATE, CMD_KNOCK, CMD_FLOOR_FULL, CMD_STOP_SEND_VIDEO, CMD_CHAT,
                            CMD_REMOTE_CAMERA, CMD_HEARTBEAT, CMD_SELECT_VIDEO_DEVICE, CMD_SERVER_ERROR,
                            CMD_VIDEO_WIDTH_CHANGED, CMD_DATA, CMD_DATA_BATCH, CMD_RELAYED_DATA, CMD_SHARE_CREATED,
                            CMD_SHARE_DELETED, CMD_SHARE_RENAMED, CMD_SHARE_LIST, CMD_SHARE_MOVED};
  // The fixed seed gives the same messages in each run, so a failure can be repeated.
  std::mt19937 rng(1105);
  size_t accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    // About a third of the messages are shorter than 64 bytes, where most length limits lie;
    // lengths 0 and 1 occur as well.
    size_t length = rng() % 3 == 0 ? rng() % 64 : rng() % 600;
    Bytes b(length);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    // Seven of eight messages get a known code, as a random one would mostly end at Unknown.
    if (length >= 2) PutU16(b, 0, rng() % 8 ? codes[rng() % std::size(codes)] : static_cast<uint16_t>(rng()));
    // Often make the count fields agree with the length, so that bodies get decoded too.
    if (length >= 18 && rng() % 2) {
      // The three offsets suit different codes: 16 for chat and file offers, 2 for data, 8 for
      // relayed data. With 18 or 19 bytes the first subtraction wraps, so 18 gives a count of
      // 65534, which is one more oversized case.
      PutU16(b, 16, static_cast<uint16_t>(length - 20));
      PutU16(b, 2, static_cast<uint16_t>(length - 4));
      PutU16(b, 8, static_cast<uint16_t>(length - 12));
    }
    ServerMessage m;
    if (Decode(b, m) == DecodeStatus::Accepted) {
      ++accepted;
      if (auto* batch = std::get_if<DataBatchMsg>(&m.body)) {
        ForEachBatchRecord(batch->records, [&](std::span<const BYTE> rest) -> size_t {
          // The volatile read forces a real access, so an empty or misplaced rest is caught under
          // the sanitizer.
          volatile BYTE first = rest[0];
          (void)first;
          // Gives 1 up to two more than is left, so with 4 bytes left it returns 1 to 6. Sizes
          // beyond the end must stop the walk.
          return 1 + rng() % (rest.size() + 2);
        });
      }
    }
  }
  EXPECT_GT(accepted, 100u);  // the loop reached the decoders, not only the length checks
}
