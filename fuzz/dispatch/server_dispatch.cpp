// Fuzz entry over the server event dispatcher: the input's first byte sets the stand-ins' answers
// (recording, window made, broadcasting, device switch taken, sending started, and whether the
// collaboration frames take what a record's second byte claims, over-counts included); the rest
// is a run of messages, each behind a 16-bit length as the receive thread queues them. Every
// message goes through DispatchServerMessage with the member table, sign-in record and settings
// of one small meeting.
#include <cstdint>
#include <string>
#include <vector>

#include "command_codes.h"
#include "dispatch_trace.h"
#include "fuzz_entry.h"
#include "log_writer.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "message_writer.h"
#include "terminal_config.h"

namespace {

// A frame that believes the record's second byte: it may claim more than it was given.
size_t TrustingFrame(char, std::span<const BYTE> records) { return records.size() > 1 ? records[1] : 0; }

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string meeting =
      MessageWriter(CMD_USER_LOGIN, 32).U32(4, 7).Text(8, "li").U8(29, 2).Framed() +
      MessageWriter(CMD_FLOOR_STATE, 12).U32(4, 7).U8(8, 2).Framed() +
      MessageWriter(CMD_START_RECV_VIDEO, 12).U32(4, 7).U16(8, 7000).U8(10, 1).Framed() +
      MessageWriter(CMD_DATA_CONTROL_STATE, 12).U32(4, 1).U8(8, 2).Framed() +
      MessageWriter(CMD_DATA_CONTROL_STATE, 12).U32(4, 1).U8(8, 0).Framed() +
      MessageWriter(CMD_START_SEND_VIDEO, 4).U16(2, 7000).Framed() +
      MessageWriter(CMD_START_SEND_VIDEO, 4).U16(2, 7002).Framed() +
      MessageWriter(CMD_SELECT_VIDEO_DEVICE, 4).U8(2, 1).Framed() +
      MessageWriter(CMD_MEETING_MODE, 4).U8(2, 2).Framed() +
      MessageWriter(CMD_REMOTE_CAMERA, 5).U8(2, 1).U8(4, 3).Framed() +
      MessageWriter(CMD_USER_LOGOUT, 8).U32(4, 7).Framed();
  const std::string data =
      MessageWriter(CMD_DATA, 9).U16(2, 5).Text(4, std::string("\x03\x01\x00\x00\x00", 5)).Framed() +
      MessageWriter(CMD_DATA_BATCH, 12).U16(2, 8).Text(4, std::string("\x01\x01\xaa\x02\x00\x21\x01\xbb", 8)).Framed() +
      MessageWriter(CMD_DATA_BATCH, 9).U16(2, 5).Text(4, std::string("\x11\x09\x00\x01\x00", 5)).Framed() +
      MessageWriter(CMD_RELAYED_DATA, 14).U32(4, 7).U16(8, 2).U16(12, 0x40).Framed() +
      MessageWriter(CMD_RELAYED_DATA, 12 + 216).U32(4, 7).U16(8, 216).U16(12, 0x840).Text(28, "title").Framed() +
      MessageWriter(CMD_RELAYED_DATA, 12 + 108).U32(4, 7).U16(8, 108).U16(12, 3).Framed();
  // A subtitle the dispatcher takes: from the data-control holder of a chaired meeting, with a roll
  // count and a hold time past the dialog's ranges.
  const std::string subtitle =
      MessageWriter(CMD_MEETING_MODE, 4).U8(2, 2).Framed() +
      MessageWriter(CMD_DATA_CONTROL_STATE, 12).U32(4, 7).U8(8, 2).Framed() +
      MessageWriter(CMD_RELAYED_DATA, 12 + 216).U32(4, 7).U16(8, 216).U16(12, 0x840).U16(24, 0xFFFF).U16(26, 5000)
          .Text(28, "subtitle").Framed();
  return {std::string(1, '\x00') + meeting, std::string(1, '\x3f') + meeting + data, std::string(1, '\x21') + data,
          std::string(1, '\x00') + subtitle};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t config = data[0];
  LoginInfo login;
  login.ownUserId = 1;
  login.ownRole = 1;
  login.serverAddress = "127.0.0.1";
  CMemberTable members(login);
  members.AddMember(1, "me", 1);
  members.AddMember(7, "li", 2);
  TerminalSettings settings;
  CLogWriter log(0, 3, nullptr, false);
  g_bRecording.store(config & 1 ? TRUE : FALSE);

  CDispatchTrace trace;
  trace.addVideoResult = config & 2 ? TRUE : FALSE;
  trace.broadcasting = config & 4 ? TRUE : FALSE;
  trace.switchResult = config & 8 ? TRUE : FALSE;
  trace.startSendResult = config & 16 ? 1 : 0;
  if (config & 32) trace.consume = TrustingFrame;
  CServerDispatcher dispatcher({login, members, settings, &log}, trace.Panes(), trace.EntryPoints());

  size_t at = 1;
  while (at + 2 <= size) {
    const size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    if (length > size - at) break;
    // The message in a buffer of its own size, so a read past its end is seen.
    std::vector<BYTE> message(data + at, data + at + length);
    dispatcher.DispatchServerMessage(message.data(), message.size());
    trace.calls.clear();
    at += length;
  }
  g_bRecording.store(FALSE);
  return 0;
}
