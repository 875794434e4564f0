// A framed test client of the local meeting server: it logs in with the raw login request and
// reads the server's messages by code, so the room's policy is checked from outside, without the
// session library.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "fake_mcu_wire.h"
#include "framed_peer.h"

namespace meetingtest {

using testkit::Bytes;

inline Bytes Message(uint16_t code, size_t length) {
  Bytes b(length, 0);
  fakemcu::PutU16(b, 0, code);
  return b;
}
// A 12-byte request with a user id at 4 and a byte at 8 (expel, grant, broadcast, close video ...).
inline Bytes IdRequest(uint16_t code, uint32_t id, uint8_t value = 0) {
  Bytes b = Message(code, 12);
  fakemcu::PutU32(b, 4, id);
  b[8] = value;
  return b;
}
inline uint16_t CodeOf(const Bytes& m) { return m.size() >= 2 ? fakemcu::GetU16(m, 0) : 0; }

struct RoomClient {
  std::unique_ptr<testkit::CFramedPeer> peer;
  uint32_t id = 0;
  Bytes loginReply;
  std::deque<Bytes> unread;  // read while looking for something else

  static std::unique_ptr<RoomClient> Join(uint16_t port, const std::string& name, const std::string& password,
                                          uint32_t conference = 1001) {
    auto c = std::make_unique<RoomClient>();
    c->peer = testkit::CFramedPeer::Connect(port);
    if (!c->peer) return nullptr;
    Bytes login(48, 0);
    login[0] = 3;
    fakemcu::PutU32(login, 4, conference);
    fakemcu::PutText(login, 8, 21, name);
    fakemcu::PutText(login, 29, 19, password);
    if (!c->peer->WriteFrame(login)) return nullptr;
    auto reply = c->peer->ReadFrame(5000);
    if (!reply || reply->size() < 22 || fakemcu::GetU16(*reply, 0) != 0) return nullptr;
    c->loginReply = *reply;
    c->id = fakemcu::GetU32(*reply, 10);
    return c;
  }
  bool Send(const Bytes& m) { return peer->WriteFrame(m); }
  // The next message with this code; others are kept for later.
  std::optional<Bytes> Next(uint16_t code, int timeoutMs = 5000) {
    for (auto it = unread.begin(); it != unread.end(); ++it) {
      if (CodeOf(*it) == code) {
        Bytes m = *it;
        unread.erase(it);
        return m;
      }
    }
    for (;;) {
      auto m = peer->ReadFrame(timeoutMs);
      if (!m) return std::nullopt;
      if (CodeOf(*m) == code) return m;
      unread.push_back(*m);
    }
  }
  // Everything the server sent before the answer to a heartbeat sent now: the server handles one
  // connection's messages in order, so what earlier requests caused has been sent by then.
  std::vector<Bytes> Drain() {
    EXPECT_TRUE(Send(Message(0x82C, 2)));
    std::vector<Bytes> all(unread.begin(), unread.end());
    unread.clear();
    for (;;) {
      auto m = peer->ReadFrame(5000);
      EXPECT_TRUE(m) << "no heartbeat answer";
      if (!m || CodeOf(*m) == 0x82C) return all;
      all.push_back(*m);
    }
  }
  size_t CountOf(const std::vector<Bytes>& messages, uint16_t code) {
    size_t n = 0;
    for (const auto& m : messages) n += CodeOf(m) == code ? 1 : 0;
    return n;
  }
};

}  // namespace meetingtest
