/*
 * Converts presence messages between structs holding UTF-8 text and byte blocks with fixed offsets
 * and CP936 text. Each message starts with a two-byte code; the readers check code and size before
 * they touch any offset, and return false when these do not match. Writers that can refuse a text
 * return false with a message for the user. ReadPresenceMessage sits on top of the readers and
 * picks one by code. Nothing here keeps state or locks, so a change to an offset or size must be
 * made in the writer and its reader together.
 */
#include "presence_records.h"

#include <cstring>

#include "byte_order.h"
#include "presence_strings.h"
#include "text_cp936.h"

namespace {

// Puts a UTF-8 text into a fixed CP936 field; the error names what did not fit.
bool PutField(uint8_t* field, size_t size, const std::string& utf8, const char* tooLong, const char* notGbk,
              std::string& error) {
  // The converted text may be a password: its copy is overwritten before it goes.
  std::string bytes;
  // Clearing the field first supplies the terminating zero and the padding, and leaves the field
  // empty when the text is refused.
  std::memset(field, 0, size);
  // The result is kept in a flag instead of returning early, so that both refusals still reach the
  // wipe at the end.
  bool ok = true;
  if (!Utf8ToCp936(utf8, bytes)) {
    error = notGbk;
    ok = false;
  } else if (bytes.size() >= size) {
    // One byte is reserved for the terminating zero, so a 32-byte field takes at most 31. Fifteen
    // Chinese characters (30 bytes in CP936) fit; sixteen (32 bytes) are refused, not cut.
    error = tooLong;
    ok = false;
  } else {
    std::memcpy(field, bytes.data(), bytes.size());
  }
  SecureWipe(bytes.data(), bytes.capacity());
  return ok;
}

}  // namespace

bool WritePresenceLogin(const PresenceLogin& login, uint8_t out[kPresenceLoginSize], std::string& error) {
  std::memset(out, 0, kPresenceLoginSize);
  PutU16(out, PRESENCE_LOGIN);
  // The && stops at the first refusal: when the user name does not fit, the password is not
  // converted at all, and the error names the user name.
  return PutField(out + kPresenceLoginUserAt, kPresenceNameField, login.user, kTextUserNameTooLong,
                  kTextUserNameNotGbk, error) &&
         PutField(out + kPresenceLoginPasswordAt, kPresenceNameField, login.password, kTextPasswordTooLong,
                  kTextPasswordNotGbk, error);
}

// A refusal consists of the two-byte result alone; only an accepted reply has the full size with
// id and name. ReadPresenceLoginReply depends on that difference.
std::vector<uint8_t> WritePresenceLoginReply(const PresenceLoginReply& reply) {
  std::vector<uint8_t> out(reply.result == PRESENCE_LOGIN_ACCEPTED ? kPresenceLoginReplySize : 2, 0);
  PutU16(out.data(), reply.result);
  if (reply.result == PRESENCE_LOGIN_ACCEPTED) {
    PutU32(out.data() + kPresenceReplyIdAt, reply.ownId);
    std::string bytes = ToCp936Lossy(reply.ownName);
    // An overlong name is cut here, not refused. The limit leaves room for the terminating zero,
    // and the cut falls between characters: 16 two-byte characters are 32 bytes, the limit is 31,
    // so 15 characters (30 bytes) remain.
    bytes.resize(Cp936BoundedLength(bytes, kPresenceNameField - 1));
    std::memcpy(out.data() + kPresenceReplyNameAt, bytes.data(), bytes.size());
  }
  return out;
}

void WritePresenceStatus(const PresenceStatus& status, uint8_t out[kPresenceStatusSize]) {
  // Bytes 2 and 3 are not written below and stay zero; they keep the 32-bit ids at offsets
  // divisible by four.
  std::memset(out, 0, kPresenceStatusSize);
  PutU16(out, PRESENCE_STATUS);
  PutU32(out + 4, status.userId);
  PutU32(out + 8, status.groupId);
  PutU16(out + 12, status.status);
}

bool WritePresenceInvite(const PresenceInvite& invite, uint8_t out[kPresenceInviteSize], std::string& error) {
  std::memset(out, 0, kPresenceInviteSize);
  std::string bytes;
  // The conversion comes before the code is written, so a refused invitation leaves a block of
  // zeros that no reader accepts as an invitation.
  if (!Utf8ToCp936(invite.text, bytes)) {
    error = kTextInviteNotGbk;
    return false;
  }
  PutU16(out, PRESENCE_INVITE);
  PutU32(out + 4, invite.groupId);
  PutU32(out + 8, invite.senderId);
  PutU32(out + 12, invite.targetId);
  // The limit counts CP936 bytes, not characters, and the cut keeps two-byte characters whole. The
  // cleared block supplies the zeros after the text.
  bytes.resize(Cp936BoundedLength(bytes, kPresenceInviteTextMax));
  std::memcpy(out + kPresenceInviteTextAt, bytes.data(), bytes.size());
  return true;
}

void WritePresenceUserStatus(const PresenceUserStatus& status, uint8_t out[kPresenceUserStatusSize]) {
  std::memset(out, 0, kPresenceUserStatusSize);
  PutU16(out, PRESENCE_USER_STATUS);
  PutU32(out + 4, status.userId);
  PutU16(out + kPresenceUserStatusAt, status.status);
}

void WritePresenceUserOffline(const PresenceUserOffline& offline, uint8_t out[kPresenceUserOfflineSize]) {
  std::memset(out, 0, kPresenceUserOfflineSize);
  PutU16(out, PRESENCE_USER_OFFLINE);
  PutU32(out + 4, offline.userId);
}

bool WriteGroupMember(const GroupMember& member, uint8_t out[kGroupMemberSize], std::string& error) {
  std::memset(out, 0, kGroupMemberSize);
  PutU32(out, member.userId);
  // On refusal the block already holds the user id but no status or role, so the caller must
  // discard it, as WritePresenceGroupList does.
  if (!PutField(out + kGroupMemberNameAt, kPresenceNameField, member.name, kTextMemberNameTooLong,
                kTextMemberNameNotGbk, error))
    return false;
  PutU16(out + kGroupMemberStatusAt, member.status);
  PutU16(out + kGroupMemberRoleAt, member.role);
  return true;
}

bool WritePresenceGroupList(const PresenceGroupList& list, std::vector<uint8_t>& out, std::string& error) {
  // The full size is reserved and zeroed up front, and each member is then written in place:
  // member i starts at the head size plus i times kGroupMemberSize, so the third one (i = 2)
  // follows two whole records.
  out.assign(kPresenceGroupListHeadSize + kGroupMemberSize * list.members.size(), 0);
  PutU16(out.data(), PRESENCE_GROUP_LIST);
  PutU32(out.data() + 4, list.groupId);
  if (!PutField(out.data() + kPresenceGroupNameAt, kPresenceNameField, list.name, kTextGroupNameTooLong,
                kTextGroupNameNotGbk, error) ||
      !PutField(out.data() + kPresenceGroupTopicAt, kPresenceTopicField, list.topic, kTextTopicTooLong,
                kTextTopicNotGbk, error)) {
    // Clearing the output on any refusal keeps a half-filled list from being sent by mistake.
    out.clear();
    return false;
  }
  for (size_t i = 0; i < list.members.size(); ++i) {
    if (!WriteGroupMember(list.members[i], out.data() + kPresenceGroupListHeadSize + i * kGroupMemberSize, error)) {
      out.clear();
      return false;
    }
  }
  return true;
}

bool WritePresenceText(const PresenceText& text, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  std::string bytes;
  if (!Utf8ToCp936(text.text, bytes)) {
    error = kTextMessageNotGbk;
    return false;
  }
  // Text that is too long is refused, not shortened, so the sender learns of it. The limit applies
  // to the converted bytes: 100 Chinese characters count as 200.
  if (bytes.size() > kPresenceMaxTextBytes) {
    error = kTextMessageTooLong;
    return false;
  }
  out.assign(kPresenceTextHeadSize + bytes.size(), 0);
  PutU16(out.data(), PRESENCE_TEXT);
  PutU32(out.data() + 4, text.senderId);
  PutU32(out.data() + 8, text.targetId);
  // The length field holds CP936 bytes without a terminating zero. Two Chinese characters give 4;
  // an empty text gives 0 and a message that is just the head.
  PutU32(out.data() + 12, static_cast<uint32_t>(bytes.size()));
  std::memcpy(out.data() + kPresenceTextHeadSize, bytes.data(), bytes.size());
  return true;
}

void WritePresenceRefresh(uint8_t out[kPresenceRefreshSize]) { PutU16(out, PRESENCE_REFRESH); }

bool ReadPresenceCode(const uint8_t* data, size_t size, uint16_t& code) {
  // On false the code is left untouched; callers set it to 0 beforehand.
  if (!data || size < 2) return false;
  code = GetU16(data);
  return true;
}

bool ReadPresenceLogin(const uint8_t* data, size_t size, PresenceLogin& out) {
  if (!data || size != kPresenceLoginSize || GetU16(data) != PRESENCE_LOGIN) return false;
  out.user = GetCp936Field(data + kPresenceLoginUserAt, kPresenceNameField);
  out.password = GetCp936Field(data + kPresenceLoginPasswordAt, kPresenceNameField);
  return true;
}

// True means only that a result code could be read. Id and name are filled in just for an accepted
// reply of the exact size; out.length carries the received size so that the caller can refuse an
// accepted reply of any other length.
bool ReadPresenceLoginReply(const uint8_t* data, size_t size, PresenceLoginReply& out) {
  if (!data || size < 2) return false;
  out = PresenceLoginReply{};
  out.result = GetU16(data);
  out.length = size;
  if (out.result == PRESENCE_LOGIN_ACCEPTED && size == kPresenceLoginReplySize) {
    out.ownId = GetU32(data + kPresenceReplyIdAt);
    out.ownName = GetCp936Field(data + kPresenceReplyNameAt, kPresenceNameField);
  }
  return true;
}

bool ReadPresenceStatus(const uint8_t* data, size_t size, PresenceStatus& out) {
  // The exact size is tested once here, which covers the fixed offsets read below. On false `out`
  // is unchanged.
  if (!data || size != kPresenceStatusSize || GetU16(data) != PRESENCE_STATUS) return false;
  out.userId = GetU32(data + 4);
  out.groupId = GetU32(data + 8);
  out.status = GetU16(data + 12);
  return true;
}

bool ReadPresenceInvite(const uint8_t* data, size_t size, PresenceInvite& out) {
  if (!data || size != kPresenceInviteSize || GetU16(data) != PRESENCE_INVITE) return false;
  out.groupId = GetU32(data + 4);
  out.senderId = GetU32(data + 8);
  out.targetId = GetU32(data + 12);
  out.text = GetCp936Field(data + kPresenceInviteTextAt, kPresenceInviteTextField);
  return true;
}

bool ReadPresenceUserStatus(const uint8_t* data, size_t size, PresenceUserStatus& out) {
  if (!data || size != kPresenceUserStatusSize || GetU16(data) != PRESENCE_USER_STATUS) return false;
  out.userId = GetU32(data + 4);
  out.status = GetU16(data + kPresenceUserStatusAt);
  return true;
}

bool ReadPresenceUserOffline(const uint8_t* data, size_t size, PresenceUserOffline& out) {
  if (!data || size != kPresenceUserOfflineSize || GetU16(data) != PRESENCE_USER_OFFLINE) return false;
  out.userId = GetU32(data + 4);
  return true;
}

bool ReadGroupMember(const uint8_t* data, size_t size, GroupMember& out) {
  // The size is a minimum, not an exact match, because ReadPresenceGroupList passes all the bytes
  // that remain, including the members that follow.
  if (!data || size < kGroupMemberSize) return false;
  out.userId = GetU32(data);
  out.name = GetCp936Field(data + kGroupMemberNameAt, kPresenceNameField);
  out.status = GetU16(data + kGroupMemberStatusAt);
  out.role = GetU16(data + kGroupMemberRoleAt);
  return true;
}

bool ReadPresenceGroupList(const uint8_t* data, size_t size, PresenceGroupList& out) {
  if (!data || size <= kPresenceGroupListHeadSize || GetU16(data) != PRESENCE_GROUP_LIST) return false;
  out.groupId = GetU32(data + 4);
  out.name = GetCp936Field(data + kPresenceGroupNameAt, kPresenceNameField);
  out.topic = GetCp936Field(data + kPresenceGroupTopicAt, kPresenceTopicField);
  // The number of members is not stored in the message but follows from its size. Division drops
  // an incomplete record at the end: two whole members and 5 stray bytes give a count of 2.
  const size_t count = (size - kPresenceGroupListHeadSize) / kGroupMemberSize;
  out.members.clear();
  out.members.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kPresenceGroupListHeadSize + i * kGroupMemberSize;
    GroupMember member;
    if (!ReadGroupMember(data + at, size - at, member)) return false;
    out.members.push_back(std::move(member));
  }
  return true;
}

bool ReadPresenceText(const uint8_t* data, size_t size, PresenceText& out) {
  if (!data || size < kPresenceTextHeadSize || GetU16(data) != PRESENCE_TEXT) return false;
  out.senderId = GetU32(data + 4);
  out.targetId = GetU32(data + 8);
  const size_t held = size - kPresenceTextHeadSize;
  // The length the sender wrote is compared with the bytes that really arrived, and the smaller
  // one is used. With 10 bytes after the head, a promised 25 reads 10 and sets clamped; a promised
  // 6 reads 6 and ignores the other 4.
  const size_t promised = GetU32(data + 12);
  out.clamped = promised > held;
  const std::string_view raw(reinterpret_cast<const char*>(data + kPresenceTextHeadSize),
                             out.clamped ? held : promised);
  // Clamping can split a two-byte character, so the end is moved back to a character boundary: 5
  // bytes of two-byte characters decode as two characters.
  out.text = GetCp936Field(reinterpret_cast<const uint8_t*>(raw.data()), Cp936BoundedLength(raw, raw.size()));
  return true;
}

bool ReadPresenceRefresh(const uint8_t* data, size_t size) {
  return data && size == kPresenceRefreshSize && GetU16(data) == PRESENCE_REFRESH;
}

// Always yields a value. Data too short for a code gives PresenceMalformed with code 0, a code
// outside the switch gives PresenceUnknown, and a listed code whose reader refuses the data breaks
// out to the PresenceMalformed at the end, with its code and size. Sign-in and refresh messages
// are not listed, so they come back as unknown.
PresenceMessage ReadPresenceMessage(const uint8_t* data, size_t size) {
  uint16_t code = 0;
  if (!ReadPresenceCode(data, size, code)) return PresenceMalformed{0, size};
  switch (code) {
    case PRESENCE_STATUS: {
      PresenceStatus m;
      if (ReadPresenceStatus(data, size, m)) return m;
      break;
    }
    case PRESENCE_INVITE: {
      PresenceInvite m;
      if (ReadPresenceInvite(data, size, m)) return m;
      break;
    }
    case PRESENCE_USER_STATUS: {
      PresenceUserStatus m;
      if (ReadPresenceUserStatus(data, size, m)) return m;
      break;
    }
    case PRESENCE_USER_OFFLINE: {
      PresenceUserOffline m;
      if (ReadPresenceUserOffline(data, size, m)) return m;
      break;
    }
    case PRESENCE_GROUP_LIST: {
      PresenceGroupList m;
      if (ReadPresenceGroupList(data, size, m)) return m;
      break;
    }
    case PRESENCE_TEXT: {
      PresenceText m;
      if (ReadPresenceText(data, size, m)) return m;
      break;
    }
    default:
      return PresenceUnknown{code};
  }
  return PresenceMalformed{code, size};
}
