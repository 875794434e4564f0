// The presence protocol's messages, written and read field by field.
//
// Every message is one frame of the framed TCP stream (kind 2). Integers are little endian, offsets
// count from the start of the message, and every message but the sign-in reply begins with its
// u16 code. Text is code page 936 on the wire and UTF-8 in memory; fixed text fields are
// NUL-terminated and NUL-padded, and a received field that fills its size without a NUL is read
// within its size.
//
// Readers take the received bytes as (data, size), check every length against what they hold and
// return false for a message of the wrong length; they never read past size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "secure_wipe.h"

enum PresenceCode : uint16_t {
  PRESENCE_LOGIN = 0x0801,
  PRESENCE_STATUS = 0x0802,
  PRESENCE_INVITE = 0x0803,
  PRESENCE_USER_STATUS = 0x0804,
  PRESENCE_USER_OFFLINE = 0x0805,
  PRESENCE_GROUP_LIST = 0x0806,
  PRESENCE_TEXT = 0x0807,
  PRESENCE_REFRESH = 0x0808,
};

// Sign-in reply results.
enum PresenceLoginResult : uint16_t {
  PRESENCE_LOGIN_ACCEPTED = 0,
  PRESENCE_LOGIN_DATABASE_FAILED = 1,
  PRESENCE_LOGIN_NO_SUCH_USER = 2,
  PRESENCE_LOGIN_WRONG_PASSWORD = 3,
};

// Member status values.
enum PresenceStatusValue : uint16_t {
  PRESENCE_OFFLINE = 0,
  PRESENCE_ONLINE = 1,
  PRESENCE_AWAY = 2,
  PRESENCE_IN_MEETING = 3,
};

// Field sizes and offsets. Each record's last field ends at its size.
inline constexpr size_t kPresenceNameField = 33;    // user, member and group names, passwords
inline constexpr size_t kPresenceTopicField = 259;
inline constexpr size_t kPresenceInviteTextField = 256;
inline constexpr size_t kPresenceInviteTextMax = 255;  // bytes of invitation text before its NUL

inline constexpr size_t kPresenceLoginUserAt = 2;
inline constexpr size_t kPresenceLoginPasswordAt = 35;
inline constexpr size_t kPresenceLoginSize = 68;
static_assert(kPresenceLoginPasswordAt + kPresenceNameField == kPresenceLoginSize);

inline constexpr size_t kPresenceReplyIdAt = 2;
inline constexpr size_t kPresenceReplyNameAt = 6;
inline constexpr size_t kPresenceLoginReplySize = 39;
static_assert(kPresenceReplyNameAt + kPresenceNameField == kPresenceLoginReplySize);

inline constexpr size_t kPresenceStatusSize = 16;
static_assert(12 + 2 + 2 == kPresenceStatusSize);  // status at 12, 2 spare

inline constexpr size_t kPresenceInviteTextAt = 16;
inline constexpr size_t kPresenceInviteSize = 272;
static_assert(kPresenceInviteTextAt + kPresenceInviteTextField == kPresenceInviteSize);

inline constexpr size_t kPresenceUserStatusAt = 46;
inline constexpr size_t kPresenceUserStatusSize = 48;
static_assert(kPresenceUserStatusAt + 2 == kPresenceUserStatusSize);

inline constexpr size_t kPresenceUserOfflineSize = 8;

inline constexpr size_t kPresenceGroupNameAt = 8;
inline constexpr size_t kPresenceGroupTopicAt = 41;
inline constexpr size_t kPresenceGroupListHeadSize = 300;
static_assert(kPresenceGroupNameAt + kPresenceNameField == kPresenceGroupTopicAt);
static_assert(kPresenceGroupTopicAt + kPresenceTopicField == kPresenceGroupListHeadSize);

inline constexpr size_t kGroupMemberNameAt = 4;
inline constexpr size_t kGroupMemberStatusAt = 38;
inline constexpr size_t kGroupMemberRoleAt = 40;
inline constexpr size_t kGroupMemberSize = 44;
static_assert(kGroupMemberNameAt + kPresenceNameField + 1 == kGroupMemberStatusAt);  // 1 spare at 37
static_assert(kGroupMemberRoleAt + 2 + 2 == kGroupMemberSize);                       // 2 spare at 42

inline constexpr size_t kPresenceTextHeadSize = 16;
inline constexpr size_t kPresenceRefreshSize = 2;

// Every received frame lands in a buffer of this size; a larger frame closes the connection.
inline constexpr size_t kPresenceRecvBufferSize = 10240;
inline constexpr size_t kPresenceMaxGroupMembers =
    (kPresenceRecvBufferSize - kPresenceGroupListHeadSize) / kGroupMemberSize;
static_assert(kPresenceMaxGroupMembers == 225);
// Largest text a receiver's buffer takes in one PresenceText.
inline constexpr size_t kPresenceMaxTextBytes = kPresenceRecvBufferSize - kPresenceTextHeadSize;

// One member of a group (44 bytes on the wire).
struct GroupMember {
  uint32_t userId = 0;
  std::string name;  // UTF-8
  uint16_t status = PRESENCE_OFFLINE;
  uint16_t role = 0;  // 1: may invite others into the group's meeting
  bool operator==(const GroupMember&) const = default;
};

struct PresenceLogin {
  std::string user;      // UTF-8
  std::string password;  // UTF-8
  // The password's bytes are overwritten before the record's memory is given back.
  ~PresenceLogin() { SecureWipe(password.data(), password.capacity()); }
};

struct PresenceLoginReply {
  uint16_t result = 0;
  uint32_t ownId = 0;    // with result 0 and the full length only
  std::string ownName;   // UTF-8
  size_t length = 0;     // bytes the reply had
};

struct PresenceStatus {
  uint32_t userId = 0;
  uint32_t groupId = 0;  // 0: every group
  uint16_t status = 0;
  bool operator==(const PresenceStatus&) const = default;
};

struct PresenceInvite {
  uint32_t groupId = 0;   // the meeting
  uint32_t senderId = 0;
  uint32_t targetId = 0;
  std::string text;       // UTF-8
};

struct PresenceUserStatus {
  uint32_t userId = 0;
  uint16_t status = 0;
};

struct PresenceUserOffline {
  uint32_t userId = 0;
};

struct PresenceGroupList {
  uint32_t groupId = 0;
  std::string name;   // UTF-8
  std::string topic;  // UTF-8
  std::vector<GroupMember> members;
};

struct PresenceText {
  uint32_t senderId = 0;
  uint32_t targetId = 0;
  std::string text;          // UTF-8
  bool clamped = false;      // the length field promised more bytes than the message held
};

// ---- Writers ------------------------------------------------------------------------------------
// Writers of fixed records fill exactly the record's size at out. Text that does not convert to
// CP936 or does not fit its field is refused (false, error set in UTF-8) before anything is written
// out of order; the invitation text is the one exception, cut at a character boundary.

bool WritePresenceLogin(const PresenceLogin& login, uint8_t out[kPresenceLoginSize], std::string& error);
// A sign-in reply: 39 bytes for result 0 (own id and name), else the 2-byte result.
std::vector<uint8_t> WritePresenceLoginReply(const PresenceLoginReply& reply);
void WritePresenceStatus(const PresenceStatus& status, uint8_t out[kPresenceStatusSize]);
// The text is cut to at most 255 bytes without splitting a double-byte character; text that CP936
// cannot hold is refused.
bool WritePresenceInvite(const PresenceInvite& invite, uint8_t out[kPresenceInviteSize], std::string& error);
void WritePresenceUserStatus(const PresenceUserStatus& status, uint8_t out[kPresenceUserStatusSize]);
void WritePresenceUserOffline(const PresenceUserOffline& offline, uint8_t out[kPresenceUserOfflineSize]);
// A group list of 300 + 44 per member bytes. Refuses names or a topic that do not fit.
bool WritePresenceGroupList(const PresenceGroupList& list, std::vector<uint8_t>& out, std::string& error);
bool WriteGroupMember(const GroupMember& member, uint8_t out[kGroupMemberSize], std::string& error);
// 16 + n bytes. Refuses text CP936 cannot hold and text beyond what a receiver's buffer takes.
bool WritePresenceText(const PresenceText& text, std::vector<uint8_t>& out, std::string& error);
void WritePresenceRefresh(uint8_t out[kPresenceRefreshSize]);

// ---- Readers ------------------------------------------------------------------------------------

// The u16 at offset 0; false when the message holds fewer than 2 bytes.
bool ReadPresenceCode(const uint8_t* data, size_t size, uint16_t& code);
// Exactly 68 bytes.
bool ReadPresenceLogin(const uint8_t* data, size_t size, PresenceLogin& out);
// At least 2 bytes. The own id and name are read only for result 0 at exactly 39 bytes; the
// caller judges the length (reply.length).
bool ReadPresenceLoginReply(const uint8_t* data, size_t size, PresenceLoginReply& out);
bool ReadPresenceStatus(const uint8_t* data, size_t size, PresenceStatus& out);          // exactly 16
bool ReadPresenceInvite(const uint8_t* data, size_t size, PresenceInvite& out);          // exactly 272
bool ReadPresenceUserStatus(const uint8_t* data, size_t size, PresenceUserStatus& out);  // exactly 48
bool ReadPresenceUserOffline(const uint8_t* data, size_t size, PresenceUserOffline& out);  // exactly 8
// More than 300 bytes: (size - 300) / 44 members, any remainder ignored.
bool ReadPresenceGroupList(const uint8_t* data, size_t size, PresenceGroupList& out);
bool ReadGroupMember(const uint8_t* data, size_t size, GroupMember& out);  // at least 44
// At least 16 bytes. A length field beyond the message is clamped to what it holds; the text is
// kept whole up to there, cut only so that no double-byte character is split.
bool ReadPresenceText(const uint8_t* data, size_t size, PresenceText& out);
bool ReadPresenceRefresh(const uint8_t* data, size_t size);  // exactly 2

// ---- One received message -----------------------------------------------------------------------

// A message the server sent after the sign-in, decoded by its code.
struct PresenceUnknown {
  uint16_t code = 0;
};
struct PresenceMalformed {  // a known code at a length its rule does not allow, or under 2 bytes
  uint16_t code = 0;
  size_t size = 0;
};
using PresenceMessage = std::variant<PresenceStatus, PresenceInvite, PresenceUserStatus, PresenceUserOffline,
                                     PresenceGroupList, PresenceText, PresenceUnknown, PresenceMalformed>;

// Decodes one message received from the server. Never fails: a message that does not decode comes
// back as PresenceMalformed, one with a code the client does not know as PresenceUnknown.
PresenceMessage ReadPresenceMessage(const uint8_t* data, size_t size);
