// Shared set-up of the session tests: a fake conference server on loopback and a command
// manager whose waits are scaled down (one protocol "second" lasts 10 ms; longer under the
// sanitizers, which slow the server's and the client's threads alike).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "command_manager.h"
#include "fake_mcu.h"
#include "fake_mcu_wire.h"
#include "fast_timings.h"
#include "global_sign_in.h"

namespace sessiontest {

using testkit::Bytes;

using testkit::FastStreamTimings;

// One client: its own sign-in record, member table and command manager.
struct Client {
  LoginInfo info;
  CMemberTable table{info};
  CCommandManager manager{info, table};

  Client(uint16_t port, const std::string& user, DWORD conference = 1, const std::string& password = "pw") {
    UseFastTimings(manager);
    info.serverAddress = "127.0.0.1";
    info.serverPort = port;
    info.userName = user;
    info.account = user;
    info.password = password;
    info.conferenceId = conference;
  }
  BOOL Login(std::string* error = nullptr) {
    std::string text;
    BOOL ok = manager.Login(&info, text);
    if (error) *error = text;
    return ok;
  }
  // Next queued message (or the empty connection-lost buffer), copied out; nothing on time-out.
  std::optional<Bytes> Next(DWORD timeoutMs = 5000) {
    CDataBuffer* b = manager.GetFull(timeoutMs);
    if (!b) return std::nullopt;
    Bytes out(b->GetData(), b->GetData() + b->GetLength());
    manager.PutFree(b);
    return out;
  }
  // Next message with the given code, skipping others.
  std::optional<Bytes> NextWithCode(WORD code, DWORD timeoutMs = 5000) {
    for (int i = 0; i < 100; ++i) {
      auto m = Next(timeoutMs);
      if (!m) return std::nullopt;
      if (m->size() >= 2 && fakemcu::GetU16(*m, 0) == code) return m;
    }
    return std::nullopt;
  }
};

inline Bytes Message(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

}  // namespace sessiontest
