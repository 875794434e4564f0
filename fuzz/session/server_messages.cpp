// Fuzz entry over the command channel's messages: the input is a run of messages, each behind
// a 16-bit length as the receive thread queues them. Each is decoded, and what the decoder
// accepts drives the member table as the terminal's dispatcher does; batch records are walked
// and relayed settings records read.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "command_codes.h"
#include "fuzz_entry.h"
#include "message_writer.h"
#include "login_info.h"
#include "member_table.h"
#include "server_messages.h"
#include "terminal_config.h"

namespace {

// Each run builds a member table holding the own user, then takes length-prefixed messages from
// the input one by one. DecodeServerMessage judges each, and Apply turns an accepted body into
// calls on the table, or, for batches and relayed data, into reads that leave the table alone. A
// refused message is skipped and the walk goes on, whereas a length running past the input stops
// it. Messages build on one another through the table, so their order matters.
void Apply(const ServerMessage& message, CMemberTable& members) {
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, UserLoginMsg>) {
          members.AddMember(m.userId, m.name, m.role);
        } else if constexpr (std::is_same_v<T, UserDeviceInfoMsg>) {
          members.SetHasAudio(m.userId, m.hasAudio);
          members.SetHasVideo(m.userId, m.hasVideo);
          members.SetVideoDeviceCount(m.userId, m.deviceCount);
          members.SetVideoDeviceIndex(m.userId, m.deviceIndex);
        } else if constexpr (std::is_same_v<T, UserLogoutMsg>) {
          members.RemoveMember(m.userId);
        } else if constexpr (std::is_same_v<T, FloorStateMsg>) {
          members.SetFloorState(m.userId, m.state);
        } else if constexpr (std::is_same_v<T, DataControlStateMsg>) {
          members.SetDataControlState(m.userId, m.state);
        } else if constexpr (std::is_same_v<T, StartRecvVideoMsg>) {
          // Result 0 sets the video state to 2, and any other result sets it to 0, the same state
          // a stop message leaves.
          members.SetVideoState(m.userId, m.result == 0 ? 2 : 0);
          members.SetVideoBroadcast(m.userId, m.broadcast);
        } else if constexpr (std::is_same_v<T, StopRecvVideoMsg>) {
          members.SetVideoState(m.userId, 0);
          // Without clearBroadcast the broadcast value set by an earlier start message stays.
          if (m.clearBroadcast) members.SetVideoBroadcast(m.userId, 0);
        } else if constexpr (std::is_same_v<T, DataBatchMsg>) {
          // Records of a batch: each behind its own 16-bit length here.
          ForEachBatchRecord(m.records, [](std::span<const BYTE> rest) -> size_t {
            // A remainder too short for a length yields 0 instead of a read beyond its end.
            if (rest.size() < 2) return 0;
            // The size returned includes the two length bytes, so a record length of 2 gives 4. It
            // is not compared with rest.size() here and may exceed it.
            return 2 + static_cast<size_t>(rest[0] | rest[1] << 8);
          });
        } else if constexpr (std::is_same_v<T, RelayedDataMsg>) {
          TerminalSettings settings;
          // Both records are read from offset 2, hence the extra 2 in each size check. The checks
          // are independent: a payload long enough for both is read twice, into the same settings,
          // which are then dropped.
          if (m.payload.size() >= 2 + kAudioSettingsRecordSize) ReadAudioSettingsRecord(m.payload.data() + 2, settings);
          if (m.payload.size() >= 2 + kVideoSettingsRecordSize) ReadVideoSettingsRecord(m.payload.data() + 2, settings);
        }
      },
      message.body);
}

}  // namespace

// Numbers after the command are the message's total size, then pairs of byte offset and value.
std::vector<std::string> FuzzSeeds() {
  const std::string name = "\xd5\xc5\xc8\xfd";  // a CP936 name
  // User 7 logs in first and out last, so the updates between them name a member who is in the
  // table.
  std::string session =
      MessageWriter(CMD_USER_LOGIN, 32).U32(4, 7).Text(8, name).U8(29, 2).Framed() +
      MessageWriter(CMD_USER_DEVICE_INFO, 12).U32(4, 7).U8(8, 1).U8(9, 1).U8(10, 2).U8(11, 1).Framed() +
      MessageWriter(CMD_FLOOR_STATE, 12).U32(4, 7).U8(8, 2).Framed() +
      MessageWriter(CMD_DATA_CONTROL_STATE, 12).U32(4, 7).U8(8, 1).Framed() +
      MessageWriter(CMD_START_RECV_VIDEO, 12).U32(4, 7).U16(8, 7000).U8(10, 1).Framed() +
      MessageWriter(CMD_STOP_RECV_VIDEO, 12).U32(4, 7).U8(8, 1).Framed() +
      MessageWriter(CMD_MEETING_MODE, 4).U8(2, 2).Framed() + MessageWriter(CMD_HEARTBEAT, 2).Framed() +
      MessageWriter(CMD_CHAT, 24).U32(4, 0).U32(8, 7).U32(12, 0xFF).U16(16, 4).Text(20, name).Framed() +
      MessageWriter(CMD_FILE_OFFER, 28).U32(4, 7).U32(12, 9).U16(16, 8).Text(20, "file.txt").Framed() +
      MessageWriter(CMD_KNOCK, 32).U32(4, 3).Text(8, name).Framed() +
      MessageWriter(CMD_USER_LOGOUT, 8).U32(4, 7).Framed();
  std::string layout = MessageWriter(CMD_LAYOUT, 4 + 16).U8(2, 16).U8(4, 1).U8(5, 4).Framed();
  // In the relayed message, 66 at offset 8 is the byte count of what starts at offset 12: 2 bytes
  // and then 64.
  std::string data = MessageWriter(CMD_DATA, 10).U16(2, 6).Text(4, "\x01\x00\x02\x00\x03\x00").Framed() +
                     MessageWriter(CMD_DATA_BATCH, 12).U16(2, 8).U16(4, 2).U16(8, 0).Framed() +
                     MessageWriter(CMD_RELAYED_DATA, 12 + 2 + 64).U32(4, 7).U16(8, 66).U16(12, 2).Framed();
  // The three texts of the first message are packed from offset 28 without separators, and the
  // lengths 3, 2 and 4 at offsets 24, 25 and 26 tell them apart. They end at 28 + 9 = 37, the
  // total given to the writer; changing a text means changing its length and that total.
  std::string shares =
      MessageWriter(CMD_SHARE_CREATED, 4 + 24 + 3 + 2 + 4)
          .U32(4, 11).U8(8, 1).U8(9, 2).U32(10, 0).U8(24, 3).U8(25, 2).U16(26, 4)
          .Text(28, "doc" "ab" "path").Framed() +
      MessageWriter(CMD_SHARE_RENAMED, 12 + 3).U32(4, 11).U8(8, 1).U8(9, 3).Text(12, "new").Framed() +
      MessageWriter(CMD_SHARE_MOVED, 20).U32(4, 11).U8(8, 1).U32(12, 2).U32(16, 1).Framed() +
      MessageWriter(CMD_SHARE_DELETED, 12).U32(4, 11).U8(8, 1).Framed();
  return {session, layout + data, shares};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoginInfo info;
  // The own id is set before the table is built on info, and user 1 is added under the same id.
  info.ownUserId = 1;
  CMemberTable members(info);
  members.AddMember(1, "own", 1);
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    if (length > size - at) break;
    // A fresh message for each frame keeps one decode from leaving anything to the next.
    ServerMessage message;
    if (DecodeServerMessage(data + at, length, message) == DecodeStatus::Accepted) Apply(message, members);
    at += length;
  }
  // Reads back each member that the messages left, by index from 0 to GetCount() - 1.
  for (int i = 0; i < members.GetCount(); ++i) {
    MemberInfo member;
    members.GetAt(i, &member);
  }
  return 0;
}
