// What the fake server does with the commands of a logged-in client.
#include "fake_mcu.h"
#include "fake_mcu_client.h"
#include "fake_mcu_wire.h"

namespace fakemcu {

void CFakeMcu::HandleCommand(Client& c, const Bytes& message) {
  if (message.size() < 2) return;
  const uint16_t code = GetU16(message, 0);
  switch (code) {
    case 0x82C: {  // heartbeat
      bool answer;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        answer = m_answerHeartbeats;
      }
      if (answer) SendTo(c, message);
      break;
    }
    case 0x81E: {  // the chairman's knock answer: request id at 4, 1 admit at 8
      if (message.size() < 12) break;
      const uint32_t id = GetU32(message, 4);
      std::lock_guard<std::mutex> guard(m_lock);
      for (auto& other : m_clients) {
        if (other->knockId == id && other->knockAnswer < 0) other->knockAnswer = GetU32(message, 8) ? 1 : 0;
      }
      m_changed.notify_all();
      break;
    }
    default:
      break;
  }
}

}  // namespace fakemcu
