// The presence records against golden bytes, both directions, and received fields that fill
// their size without a NUL.
#include "presence_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A message of `size` zero bytes with the given pieces written over it.
struct Piece {
  // Offset from the start of the message, code included.
  size_t at;
  Bytes bytes;
};
// Whatever no piece covers stays zero, so comparing with a golden message also checks padding and
// the unused tail of text fields. Pieces must lie within `size`; where two overlap, the later one
// wins.
Bytes Golden(size_t size, const std::vector<Piece>& pieces) {
  Bytes b(size, 0);
  for (const Piece& p : pieces) {
    EXPECT_LE(p.at + p.bytes.size(), size);
    std::copy(p.bytes.begin(), p.bytes.end(), b.begin() + static_cast<long>(p.at));
  }
  return b;
}
// Leaves out the terminating NUL; in a golden message the zero fill supplies it.
Bytes Ascii(const char* text) { return Bytes(text, text + std::strlen(text)); }
// The unit may be several bytes long, such as one double-byte character, and `times` counts units,
// not bytes.
Bytes Repeat(const Bytes& unit, size_t times) {
  Bytes b;
  for (size_t i = 0; i < times; ++i) b.insert(b.end(), unit.begin(), unit.end());
  return b;
}
std::string RepeatText(const std::string& unit, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += unit;
  return s;
}

// CP936 of the Chinese texts used below.
const Bytes kZhou = {0xD6, 0xDC}, kLi = {0xC0, 0xFD}, kHui = {0xBB, 0xE1};  // 周例会
const Bytes kNi = {0xC4, 0xE3}, kHao = {0xBA, 0xC3};                        // 你好
const Bytes kZhong = {0xD6, 0xD0};                                          // 中

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A copy on the heap of exactly the message's size, so that AddressSanitizer sees any read past it.
std::unique_ptr<uint8_t[]> Exact(const Bytes& b) {
  // An empty message still gets a non-null pointer here, which is why the null pointer has a check
  // of its own at the end of the decoding test.
  auto p = std::make_unique<uint8_t[]>(b.size());
  std::copy(b.begin(), b.end(), p.get());
  return p;
}

// One record in both directions. The two functions capture the test's local records by reference,
// so a case must not outlive the test body.
struct GoldenCase {
  const char* name;
  bool fixedLength;  // any other length is not this record
  Bytes golden;
  std::function<Bytes()> write;
  // Reads the golden bytes back; true when every field is as written (or as the cut leaves it).
  std::function<bool(const uint8_t*, size_t)> readBack;
};

}  // namespace

TEST(PresenceRecords, GoldenBytesInBothDirections) {
  PresenceLogin login{"alice", "pw"};
  PresenceLoginReply accepted;
  // Four different bytes make the order visible: the golden message holds them as 78 56 34 12.
  accepted.ownId = 0x12345678;
  accepted.ownName = "张三";
  PresenceLoginReply refused;
  refused.result = PRESENCE_LOGIN_WRONG_PASSWORD;
  // No byte value repeats between the two ids, so swapped fields or a wrong byte order cannot go
  // unseen.
  PresenceStatus status{0x01020304, 0x0A0B0C0D, PRESENCE_IN_MEETING};
  PresenceInvite invite{7, 8, 9, "hi"};
  // 128 double-byte characters are 256 bytes: the cut keeps 127 of them (254 bytes), not 255
  // bytes with half a character.
  PresenceInvite longInvite{7, 8, 9, RepeatText("中", 128)};
  PresenceUserStatus userStatus{0x11223344, PRESENCE_AWAY};
  PresenceUserOffline offline{5};
  // 1001 is 0x03E9, sent as E9 03. The head takes 300 bytes and each member 44, so the members
  // start at 300 and 344 and the message is 388 bytes long. Within a member the name is at 4, the
  // status at 38 and the role at 40.
  PresenceGroupList list{1001, "周例会", "T", {{1, "alice", 1, 1}, {0x0A0B0C0D, "bob", 3, 0}}};
  PresenceText text{1, 2, "你好", false};

  const std::vector<GoldenCase> cases = {
      {"PresenceLogin", true,
       Golden(68, {{0, {0x01, 0x08}}, {2, Ascii("alice")}, {35, Ascii("pw")}}),
       [&] {
         // The size is written out instead of taken from the header's constant, so a changed
         // constant cannot shift both sides of the comparison together.
         Bytes b(68);
         std::string error;
         EXPECT_TRUE(WritePresenceLogin(login, b.data(), error)) << error;
         return b;
       },
       [&](const uint8_t* d, size_t n) {
         PresenceLogin r;
         return ReadPresenceLogin(d, n, r) && r.user == login.user && r.password == login.password;
       }},
      {"PresenceLoginReply accepted", false,
       Golden(39, {{2, {0x78, 0x56, 0x34, 0x12}}, {6, Cat({{0xD5, 0xC5}, {0xC8, 0xFD}})}}),
       [&] { return WritePresenceLoginReply(accepted); },
       [&](const uint8_t* d, size_t n) {
         PresenceLoginReply r;
         // An accepted reply is 39 bytes: 2 for the result, 4 for the id and 33 for the name. A
         // refused one stops after the result, so `length` is 2 there.
         return ReadPresenceLoginReply(d, n, r) && r.result == 0 && r.length == 39 && r.ownId == accepted.ownId &&
                r.ownName == accepted.ownName;
       }},
      {"PresenceLoginReply refused", false,
       Golden(2, {{0, {0x03, 0x00}}}),
       [&] { return WritePresenceLoginReply(refused); },
       [&](const uint8_t* d, size_t n) {
         PresenceLoginReply r;
         return ReadPresenceLoginReply(d, n, r) && r.result == 3 && r.length == 2;
       }},
      {"PresenceStatus", true,
       Bytes{0x02, 0x08, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x03, 0x00, 0, 0},
       [&] {
         Bytes b(16);
         WritePresenceStatus(status, b.data());
         return b;
       },
       [&](const uint8_t* d, size_t n) {
         PresenceStatus r;
         return ReadPresenceStatus(d, n, r) && r == status;
       }},
      {"PresenceInvite", true,
       Golden(272, {{0, {0x03, 0x08}}, {4, {7}}, {8, {8}}, {12, {9}}, {16, Ascii("hi")}}),
       [&] {
         Bytes b(272);
         std::string error;
         EXPECT_TRUE(WritePresenceInvite(invite, b.data(), error));
         return b;
       },
       [&](const uint8_t* d, size_t n) {
         PresenceInvite r;
         return ReadPresenceInvite(d, n, r) && r.groupId == 7 && r.senderId == 8 && r.targetId == 9 && r.text == "hi";
       }},
      {"PresenceInvite cut at a character boundary", true,
       Golden(272, {{0, {0x03, 0x08}}, {4, {7}}, {8, {8}}, {12, {9}}, {16, Repeat(kZhong, 127)}}),
       [&] {
         Bytes b(272);
         std::string error;
         EXPECT_TRUE(WritePresenceInvite(longInvite, b.data(), error));
         return b;
       },
       [&](const uint8_t* d, size_t n) {
         PresenceInvite r;
         // The one case that does not return what was written: 128 characters went in and 127 come
         // back. The text field runs from 16 to 272, so its last two bytes stay zero.
         return ReadPresenceInvite(d, n, r) && r.text == RepeatText("中", 127);
       }},
      {"PresenceUserStatus", true,
       Golden(48, {{0, {0x04, 0x08}}, {4, {0x44, 0x33, 0x22, 0x11}}, {46, {0x02, 0x00}}}),
       [&] {
         // The id ends at byte 8 and the status sits at 46; the bytes between them go out as zero.
         Bytes b(48);
         WritePresenceUserStatus(userStatus, b.data());
         return b;
       },
       [&](const uint8_t* d, size_t n) {
         PresenceUserStatus r;
         return ReadPresenceUserStatus(d, n, r) && r.userId == userStatus.userId && r.status == 2;
       }},
      {"PresenceUserOffline", true,
       Bytes{0x05, 0x08, 0, 0, 0x05, 0, 0, 0},
       [&] {
         Bytes b(8);
         WritePresenceUserOffline(offline, b.data());
         return b;
       },
       [&](const uint8_t* d, size_t n) {
         PresenceUserOffline r;
         return ReadPresenceUserOffline(d, n, r) && r.userId == 5;
       }},
      {"PresenceGroupList with two GroupMember records", false,
       Golden(388, {{0, {0x06, 0x08}},
                    {4, {0xE9, 0x03}},
                    {8, Cat({kZhou, kLi, kHui})},
                    {41, Ascii("T")},
                    {300, {1}},
                    {304, Ascii("alice")},
                    {338, {1, 0, 1, 0}},
                    {344, {0x0D, 0x0C, 0x0B, 0x0A}},
                    {348, Ascii("bob")},
                    {382, {3, 0, 0, 0}}}),
       [&] {
         // The records of variable length take a vector that the writer sizes itself, while the
         // fixed ones fill a buffer the caller has already sized.
         Bytes b;
         std::string error;
         EXPECT_TRUE(WritePresenceGroupList(list, b, error)) << error;
         return b;
       },
       [&](const uint8_t* d, size_t n) {
         PresenceGroupList r;
         return ReadPresenceGroupList(d, n, r) && r.groupId == 1001 && r.name == list.name && r.topic == "T" &&
                r.members == list.members;
       }},
      {"PresenceText", false,
       Golden(20, {{0, {0x07, 0x08}}, {4, {1}}, {8, {2}}, {12, {4}}, {16, Cat({kNi, kHao})}}),
       [&] {
         // The length field counts encoded bytes, not characters: two characters give 4, and the
         // message is 16 + 4 = 20 bytes.
         Bytes b;
         std::string error;
         EXPECT_TRUE(WritePresenceText(text, b, error)) << error;
         return b;
       },
       [&](const uint8_t* d, size_t n) {
         PresenceText r;
         return ReadPresenceText(d, n, r) && r.senderId == 1 && r.targetId == 2 && r.text == "你好" && !r.clamped;
       }},
      {"PresenceRefresh", true,
       Bytes{0x08, 0x08},
       [&] {
         Bytes b(2);
         WritePresenceRefresh(b.data());
         return b;
       },
       [&](const uint8_t* d, size_t n) { return ReadPresenceRefresh(d, n); }},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The writer is held against the golden bytes, and below the reader gets those same bytes, not
    // the writer's output. A mistake made alike in both therefore cannot cancel itself out.
    EXPECT_EQ(c.write(), c.golden);
    auto exact = Exact(c.golden);
    EXPECT_TRUE(c.readBack(exact.get(), c.golden.size()));
    // One byte short or one byte over is another message.
    if (c.fixedLength) {
      EXPECT_FALSE(c.readBack(exact.get(), c.golden.size() - 1));
      // A longer message needs storage of its own, because the exact copy ends with its last byte.
      Bytes longer = c.golden;
      longer.push_back(0);
      EXPECT_FALSE(c.readBack(longer.data(), longer.size()));
    }
  }
}

TEST(PresenceRecords, SignInValuesThatDoNotFitAreRefusedNotCut) {
  struct Case {
    const char* name;
    std::string user, password;
    bool fits;
  };
  // The limit of 32 bytes applies to the CP936 form. "中" is three bytes in UTF-8 but two in CP936,
  // so 16 of them fit although the string passed in is 48 bytes long. The last case is a valid
  // UTF-8 character with no CP936 code.
  const std::vector<Case> cases = {
      {"32 bytes fit", std::string(32, 'u'), std::string(32, 'p'), true},
      {"16 Chinese characters are 32 bytes", RepeatText("中", 16), "pw", true},
      {"33-byte user", std::string(33, 'u'), "pw", false},
      {"17 Chinese characters are 34 bytes", RepeatText("中", 17), "pw", false},
      {"33-byte password", "alice", std::string(33, 'p'), false},
      {"a character CP936 does not hold", "a\xF0\x9F\x98\x80", "pw", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t message[kPresenceLoginSize];
    std::string error;
    EXPECT_EQ(WritePresenceLogin({c.user, c.password}, message, error), c.fits);
    // The error text is empty exactly when the write succeeded.
    EXPECT_EQ(error.empty(), c.fits);
    if (c.fits) {
      PresenceLogin back;
      ASSERT_TRUE(ReadPresenceLogin(message, sizeof message, back));
      EXPECT_EQ(back.user, c.user);
      EXPECT_EQ(back.password, c.password);
    }
  }
}

// A sign-in record overwrites its password when it goes: the record's own storage (where a short
// password lives) holds no trace of it afterwards.
TEST(PresenceRecords, ASignInRecordWipesItsPasswordWhenItGoes) {
  const std::string secret = "s3cret!pw";  // short: kept inside the record itself
  // Raw storage that outlives the record, so its bytes can still be examined after the destructor.
  // Placement new needs the alignment.
  alignas(PresenceLogin) unsigned char storage[sizeof(PresenceLogin)];
  auto* login = new (storage) PresenceLogin{"alice", secret};
  uint8_t out[kPresenceLoginSize];
  std::string error;
  ASSERT_TRUE(WritePresenceLogin(*login, out, error)) << error;
  const auto holds = [&] {
    // std::search returns the end of the range when the secret does not occur.
    return std::search(storage, storage + sizeof storage, secret.begin(), secret.end()) != storage + sizeof storage;
  };
  // Without this check the last one could pass for nothing, for instance if the string kept its
  // characters on the heap.
  ASSERT_TRUE(holds()) << "the test looks where the password is";
  // Called by hand because placement new has no matching delete; the storage itself stays.
  login->~PresenceLogin();
  EXPECT_FALSE(holds());
}

TEST(PresenceRecords, FieldsWithoutTheirNulAreReadWithinTheirSize) {
  // Every text field filled to its last byte with no NUL, each one followed by other bytes (or by
  // the end of the message) that must not join the text.
  Bytes list(343, 0);
  list[0] = 0x06;
  list[1] = 0x08;
  // The name field is bytes 8 to 40, 33 in all, and the topic is bytes 41 to 299, 259 in all. The
  // different letters show at once when one field runs into the next.
  std::fill(list.begin() + 8, list.begin() + 41, 'N');
  std::fill(list.begin() + 41, list.begin() + 300, 'T');
  std::fill(list.begin() + 300, list.end(), 'X');
  auto exact = Exact(list);
  PresenceGroupList group;
  ASSERT_TRUE(ReadPresenceGroupList(exact.get(), list.size(), group));
  EXPECT_EQ(group.name, std::string(33, 'N'));
  EXPECT_EQ(group.topic, std::string(259, 'T'));
  // The 43 bytes after the head are one short of a member, so they are left out without the list
  // being refused.
  EXPECT_TRUE(group.members.empty());

  Bytes member(44, 'M');
  auto exactMember = Exact(member);
  GroupMember m;
  ASSERT_TRUE(ReadGroupMember(exactMember.get(), member.size(), m));
  EXPECT_EQ(m.name, std::string(33, 'M'));
  EXPECT_FALSE(ReadGroupMember(exactMember.get(), 43, m));

  Bytes reply(39, 'R');
  // A result of 0 makes this an accepted reply, whose name fills bytes 6 to 38 right up to the end
  // of the message.
  reply[0] = 0;
  reply[1] = 0;
  auto exactReply = Exact(reply);
  PresenceLoginReply r;
  ASSERT_TRUE(ReadPresenceLoginReply(exactReply.get(), reply.size(), r));
  EXPECT_EQ(r.ownName, std::string(33, 'R'));

  Bytes invite(272, 'I');
  invite[0] = 0x03;
  invite[1] = 0x08;
  auto exactInvite = Exact(invite);
  PresenceInvite i;
  ASSERT_TRUE(ReadPresenceInvite(exactInvite.get(), invite.size(), i));
  // The reader accepts all 256 bytes of the field when none of them is NUL.
  EXPECT_EQ(i.text, std::string(256, 'I'));
}

TEST(PresenceRecords, GroupListSizes) {
  struct Case {
    const char* name;
    size_t size;
    bool read;
    size_t members;
  };
  // A bare 300-byte head is refused, yet a head with a remainder too short for a member reads as
  // an empty list. With 3 * 44 + 43 bytes after the head, three members are read and 43 bytes
  // ignored.
  const std::vector<Case> cases = {
      {"head only", 300, false, 0},
      {"head and a remainder", 343, true, 0},
      {"one member", 344, true, 1},
      {"three members and a remainder", 300 + 3 * 44 + 43, true, 3},
      {"225 members", 300 + 225 * 44, true, 225},
      {"shorter than the head", 10, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b(c.size, 0);
    b[0] = 0x06;
    b[1] = 0x08;
    // Numbers the whole members 1, 2, 3 and so on in the low byte of their ids. At 343 bytes the
    // loop writes nothing, as the first member would end at 344; the largest number, 225, still
    // fits in one byte.
    for (size_t k = 0; 300 + (k + 1) * 44 <= c.size; ++k) b[300 + k * 44] = static_cast<uint8_t>(k + 1);
    auto exact = Exact(b);
    PresenceGroupList list;
    EXPECT_EQ(ReadPresenceGroupList(exact.get(), b.size(), list), c.read);
    if (c.read) {
      ASSERT_EQ(list.members.size(), c.members);
      for (size_t k = 0; k < c.members; ++k) EXPECT_EQ(list.members[k].userId, static_cast<uint8_t>(k + 1));
    }
  }
}

TEST(PresenceRecords, TextIsKeptToWhatTheMessageHoldsAndCutOnlyAtACharacter) {
  struct Case {
    const char* name;
    Bytes body;       // the text bytes the message carries
    uint32_t n;       // its length field
    std::string text;
    bool clamped;
  };
  // `clamped` tells that the length field promised more than the message held. Length 3 over four
  // bytes loses half a character but is not clamped, while length 4 over three bytes is. With
  // 0xFFFFFFFF, adding the 16-byte head in 32 bits would wrap to 15, so that case catches a bounds
  // check done that way.
  const std::vector<Case> cases = {
      {"2000 Chinese characters, 4000 bytes", Repeat(kZhong, 2000), 4000, RepeatText("中", 2000), false},
      {"length field beyond the message", Cat({kNi, kHao}), 1000, "你好", true},
      {"length field 0xFFFFFFFF", Cat({kNi, kHao}), 0xFFFFFFFF, "你好", true},
      {"length field short of the message", Cat({kNi, kHao}), 2, "你", false},
      {"length field splits a character", Cat({kNi, kHao}), 3, "你", false},
      {"message ends inside a character", Cat({kNi, {0xBA}}), 4, "你", true},
      {"empty", {}, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes m = Golden(16, {{0, {0x07, 0x08}}, {4, {3}}, {8, {4}}});
    // The length goes in low byte first: 1000 becomes E8 03 00 00.
    m[12] = static_cast<uint8_t>(c.n);
    m[13] = static_cast<uint8_t>(c.n >> 8);
    m[14] = static_cast<uint8_t>(c.n >> 16);
    m[15] = static_cast<uint8_t>(c.n >> 24);
    m.insert(m.end(), c.body.begin(), c.body.end());
    auto exact = Exact(m);
    PresenceText t;
    // A wrong length field does not make the message unreadable; the reader keeps the text that is
    // there.
    ASSERT_TRUE(ReadPresenceText(exact.get(), m.size(), t));
    EXPECT_EQ(t.senderId, 3u);
    EXPECT_EQ(t.targetId, 4u);
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.clamped, c.clamped);
  }
  PresenceText t;
  // One byte short of the 16-byte head, so the length field itself is incomplete.
  Bytes head(15, 0);
  head[0] = 0x07;
  head[1] = 0x08;
  EXPECT_FALSE(ReadPresenceText(head.data(), head.size(), t));
}

TEST(PresenceRecords, TextsThatCannotGoOutAreRefused) {
  uint8_t invite[kPresenceInviteSize];
  std::string inviteError;
  // An invite that is too long gets cut, but a character without a CP936 code refuses the whole
  // invite.
  EXPECT_FALSE(WritePresenceInvite({1, 2, 3, "smile \xF0\x9F\x98\x80"}, invite, inviteError));
  EXPECT_FALSE(inviteError.empty());

  std::vector<uint8_t> out;
  std::string error;
  PresenceText fits{1, 2, std::string(kPresenceMaxTextBytes, 'a'), false};
  EXPECT_TRUE(WritePresenceText(fits, out, error));
  // The longest text allowed makes a message that exactly fills the receive buffer; one more byte
  // would not fit.
  EXPECT_EQ(out.size(), kPresenceRecvBufferSize);
  PresenceText over{1, 2, std::string(kPresenceMaxTextBytes + 1, 'a'), false};
  EXPECT_FALSE(WritePresenceText(over, out, error));
  EXPECT_FALSE(error.empty());
  // `out` still held the previous message before the refused write, so this shows that a refusal
  // empties it and leaves no old bytes to be sent.
  EXPECT_TRUE(out.empty());
}

TEST(PresenceRecords, OneReceivedMessageDecodesByItsCode) {
  struct Case {
    const char* name;
    Bytes message;
    size_t index;  // alternative of PresenceMessage
  };
  Bytes status(16, 0);
  status[0] = 0x02;
  status[1] = 0x08;
  Bytes shortStatus(15, 0);
  shortStatus[0] = 0x02;
  shortStatus[1] = 0x08;
  // Index 6 stands for a code that is not known, 7 for a message that cannot be read: a known code
  // with a size its record does not allow, or too few bytes to hold a code.
  const std::vector<Case> cases = {
      {"status", status, 0},
      {"status one byte short", shortStatus, 7},
      {"user status at 16 bytes", Golden(16, {{0, {0x04, 0x08}}}), 7},
      {"off line", Golden(8, {{0, {0x05, 0x08}}}), 3},
      {"group list of 300 bytes", Golden(300, {{0, {0x06, 0x08}}}), 7},
      {"text head", Golden(16, {{0, {0x07, 0x08}}}), 5},
      {"unknown code", Golden(4, {{0, {0x99, 0x09}}}), 6},
      {"one byte", Bytes{0x02}, 7},
      {"nothing", Bytes{}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto exact = Exact(c.message);
    EXPECT_EQ(ReadPresenceMessage(exact.get(), c.message.size()).index(), c.index);
  }
  // A null pointer counts as unreadable whatever length comes with it.
  EXPECT_EQ(ReadPresenceMessage(nullptr, 16).index(), 7u);
}
