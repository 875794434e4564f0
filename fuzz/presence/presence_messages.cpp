// Fuzz entry over the presence server's messages: the input is the sign-in reply and then the
// messages that follow it, each behind a 16-bit length as the receive thread takes frames. What
// decodes drives a group table as the presence client keeps it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "fuzz_entry.h"
#include "presence_records.h"
#include "user_group.h"

namespace {

// Seeds and input share one framing: a two-byte length, low byte first, then the message. The
// entry walks the frames in order, gives the first to the sign-in reader and passes what
// ReadPresenceMessage makes of each later one to ApplyToGroups. The group map lives for one run
// and is the only state the messages share, so a status has an effect only after a group list has
// created a group.
std::string Framed(const std::vector<uint8_t>& message) {
  // A message of 300 bytes gets 0x2C 0x01. Two bytes count up to 65535, so a message must not be
  // longer than that.
  std::string out{static_cast<char>(message.size() & 0xFF), static_cast<char>(message.size() >> 8)};
  return out + FuzzBytes(message.data(), message.size());
}

// Takes the size from the array's type, so the fixed-size records below need no separate length.
template <size_t N>
std::string Framed(const uint8_t (&message)[N]) {
  return Framed(std::vector<uint8_t>(message, message + N));
}

// Message kinds without a branch here, such as the invite and the text in the second seed, leave
// the groups as they are.
void ApplyToGroups(const PresenceMessage& message, std::map<uint32_t, std::unique_ptr<CUserGroup>>& groups) {
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, PresenceGroupList>) {
          // For a new id the map inserts a null pointer, which the next line must fill because the
          // other branches use every entry unchecked. A known id keeps its group, with the name
          // and topic of its first list.
          auto& group = groups[m.groupId];
          if (!group) group = std::make_unique<CUserGroup>(m.groupId, m.name, m.topic);
          // A later list replaces the members, so those it no longer names do not linger.
          group->RemoveAllMembers();
          for (const auto& member : m.members) group->AddMember(member);
        } else if constexpr (std::is_same_v<T, PresenceStatus>) {
          // Group id 0 addresses all groups; another value reaches just the group with that id.
          for (auto& [id, group] : groups)
            if (m.groupId == 0 || m.groupId == id) group->OnStatus(m);
        } else if constexpr (std::is_same_v<T, PresenceUserStatus>) {
          // The message carries no group id, so the user is updated in each group that has them,
          // and groups without them are skipped.
          for (auto& [id, group] : groups)
            if (GroupMember* member = group->FindMember(m.userId)) member->status = m.status;
        } else if constexpr (std::is_same_v<T, PresenceUserOffline>) {
          for (auto& [id, group] : groups)
            if (GroupMember* member = group->FindMember(m.userId)) member->status = PRESENCE_OFFLINE;
        }
      },
      message);
}

}  // namespace

// The first seed lists users 7 and 8 in group 3 before three status messages about user 8, so
// these find a member to change. The second puts the list last, after messages that arrive while
// no group exists.
std::vector<std::string> FuzzSeeds() {
  std::string error;
  PresenceLoginReply reply;
  reply.ownId = 7;
  reply.ownName = "\xe5\xbc\xa0\xe4\xb8\x89";
  PresenceGroupList list;
  list.groupId = 3;
  list.name = "group";
  list.topic = "\xe4\xbc\x9a\xe8\xae\xae";
  list.members = {{7, "me", 1, 1}, {8, "other", 0, 0}};
  std::vector<uint8_t> listBytes;
  WritePresenceGroupList(list, listBytes, error);
  uint8_t status[kPresenceStatusSize];
  WritePresenceStatus({8, 0, 1}, status);
  uint8_t userStatus[kPresenceUserStatusSize];
  WritePresenceUserStatus({8, 2}, userStatus);
  uint8_t offline[kPresenceUserOfflineSize];
  WritePresenceUserOffline({8}, offline);
  PresenceInvite invite;
  invite.groupId = 3;
  invite.senderId = 8;
  invite.targetId = 7;
  invite.text = "join";
  uint8_t inviteBytes[kPresenceInviteSize];
  WritePresenceInvite(invite, inviteBytes, error);
  PresenceText text;
  text.senderId = 8;
  text.targetId = 7;
  text.text = "\xe4\xbd\xa0\xe5\xa5\xbd";
  std::vector<uint8_t> textBytes;
  WritePresenceText(text, textBytes, error);
  uint8_t refresh[kPresenceRefreshSize];
  WritePresenceRefresh(refresh);
  const std::string signIn = Framed(WritePresenceLoginReply(reply));
  return {signIn + Framed(listBytes) + Framed(status) + Framed(userStatus) + Framed(offline),
          signIn + Framed(inviteBytes) + Framed(textBytes) + Framed(refresh) + Framed(listBytes)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::map<uint32_t, std::unique_ptr<CUserGroup>> groups;
  bool first = true;
  for (size_t at = 0; at + 2 <= size;) {
    const size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    // The loop condition keeps at within size, so the subtraction cannot wrap. A frame claiming
    // more than is left ends the run of frames, with the earlier ones already applied; a length of
    // 0 passes.
    if (length > size - at) break;
    if (first) {
      PresenceLoginReply reply;
      // The result is not looked at: a refused reply still lets the following frames through.
      ReadPresenceLoginReply(data + at, length, reply);
      first = false;
    } else {
      ApplyToGroups(ReadPresenceMessage(data + at, length), groups);
    }
    at += length;
  }
  for (const auto& [id, group] : groups) group->GetTopic();
  return 0;
}
