// One connection of the fake server (shared by its source files).
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "client_outbox.h"
#include "fake_mcu.h"

namespace fakemcu {

struct CFakeMcu::Client {
  int connection = 0;
  std::unique_ptr<testkit::CFramedPeer> peer;
  // Everything sent to the client goes through its bounded queue; writeLock keeps a sequence of
  // messages to it together.
  std::unique_ptr<testkit::CClientOutbox> outbox;
  std::mutex writeLock;
  uint32_t userId = 0;
  std::string name;
  bool loggedIn = false;
  // A knock waiting for the chairman: -1 undecided, 0 refused, 1 admitted.
  uint32_t knockId = 0;
  int knockAnswer = -1;
};

}  // namespace fakemcu
