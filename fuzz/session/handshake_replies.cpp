// Fuzz entry over the server's handshake replies: version, room list and login (with the
// locked-room second reply), read by the command manager from a loopback connection. After a
// login the server's further frames go through the receive thread into the queue.
//
// Input: the first byte picks the handshake; then frames, each a 16-bit length and its payload,
// sent as the server frames them.
#include <cstdint>
#include <string>
#include <vector>

#include "command_codes.h"
#include "command_manager.h"
#include "fuzz_entry.h"
#include "loopback_peer.h"

namespace {

std::string Frame(const std::string& payload) {
  std::string out = {'\xFE', '\0', static_cast<char>(payload.size() & 0xFF), static_cast<char>(payload.size() >> 8),
                     '\xFE', '\0'};
  return out + payload;
}

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Field(const std::string& text, size_t size) { return (text + std::string(size, '\0')).substr(0, size); }
std::string Entry(const std::string& payload) { return Le16(static_cast<uint16_t>(payload.size())) + payload; }

std::string Member(uint32_t id, const std::string& name, uint8_t role) {
  return Le32(id) + Field(name, 21) + std::string(1, static_cast<char>(role)) + std::string(6, '\1');
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string version = Le16(STATUS_OK) + Field("V3.2.1", 12);
  const std::string rooms =
      Le16(STATUS_OK) + Le32(5) + Field("\xbb\xe1\xd2\xe9\xca\xd2", 22) + Le16(30) + Le16(2) + Le16(0) +
      Le32(6) + Field("room", 22) + Le16(8) + Le16(0) + Le16(0);
  const std::string login = Le16(STATUS_OK) + std::string(1, '\2') + std::string(7, '\0') + Le32(1) +
                            std::string(1, '\2') + std::string(1, '\0') + Le16(7000) + Le16(7002) +
                            std::string(2, '\0') + Member(1, "me", 2) + Member(2, "\xd5\xc5\xc8\xfd", 1);
  const std::string chat = Le16(CMD_CHAT) + Le16(0) + Le32(1) + Le32(2) + Le32(0xFF) + Le16(2) + Le16(0) + "hi";
  return {
      std::string(1, '\0') + Entry(version),
      std::string(1, '\1') + Entry(rooms),
      std::string(1, '\2') + Entry(login) + Entry(chat) + Entry(Le16(CMD_HEARTBEAT)),
      std::string(1, '\2') + Entry(Le16(STATUS_ROOM_LOCKED)) + Entry(login),
      std::string(1, '\2') + Entry(Le16(STATUS_OTHER_SERVER) + Field("10.1.2.3", 16)),
      std::string(1, '\2') + Entry(Le16(STATUS_KICKED) + Le16(5)),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CLoopbackPeer peer;
  if (size < 1) return 0;
  std::vector<std::string> frames;
  for (size_t at = 1; at + 2 <= size;) {
    const size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    const size_t take = std::min(length, size - at);
    frames.push_back(Frame(std::string(reinterpret_cast<const char*>(data + at), take)));
    at += take;
  }
  peer.Serve(frames);

  LoginInfo info;
  CMemberTable members(info);
  CCommandManager manager(info, members);
  TcpStreamTimings timings;
  timings.msPerSecond = 20;  // a missing reply ends the wait quickly
  manager.SetStreamTimings(timings);
  CommandManagerTimeouts timeouts;
  timeouts.knockNoticeMs = 0;
  manager.SetTimeouts(timeouts);
  std::string text;
  switch (data[0] % 3) {
    case 0: {
      std::string version;
      manager.GetServerVersion("127.0.0.1", peer.Port(), version, text);
      break;
    }
    case 1: {
      std::vector<RoomInfo> rooms;
      manager.GetConferenceList("127.0.0.1", "user", "password", peer.Port(), rooms, text);
      break;
    }
    default:
      info.serverAddress = "127.0.0.1";
      info.serverPort = peer.Port();
      info.userName = "user";
      info.password = "password";
      if (manager.Login(&info, text)) {
        // Take what the receive thread queued until it reports the end of the channel.
        for (;;) {
          CDataBuffer* buffer = manager.GetFull(5000);
          if (!buffer) break;
          const bool end = buffer->GetLength() == 0;
          manager.PutFree(buffer);
          if (end) break;
        }
      }
      break;
  }
  manager.Close();
  peer.Join();
  return 0;
}
