// What the fake server does with the commands of a logged-in client: the room's floor and data
// control, video viewers and senders, relays, chat, camera control, the knock answer, heartbeats,
// whiteboard data (batches and kept records) and the shared-document store. Requests only the
// chairman may make are recorded and ignored when anybody else sends them.
#include <sys/socket.h>

#include <algorithm>

#include "fake_mcu.h"
#include "fake_mcu_client.h"
#include "fake_mcu_wire.h"

namespace fakemcu {

namespace {

Bytes Code(uint16_t code, size_t length) {
  Bytes b(length, 0);
  PutU16(b, 0, code);
  return b;
}

Bytes IdState(uint16_t code, uint32_t userId, uint8_t state) {
  Bytes b = Code(code, 12);
  PutU32(b, 4, userId);
  b[8] = state;
  return b;
}

Bytes VideoAnswer(uint8_t result, uint32_t owner, uint16_t port, uint8_t broadcast) {
  Bytes b = Code(0x80B, 12);
  b[2] = result;
  PutU32(b, 4, owner);
  PutU16(b, 8, port);
  b[10] = broadcast;
  return b;
}

// Requests that act on the whole room or on other members: the chairman's alone.
bool ChairOnly(uint16_t code) {
  switch (code) {
    case 0x805: case 0x806: case 0x807: case 0x808: case 0x80A: case 0x80D: case 0x839:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CFakeMcu::HasChairman() const {
  if (!m_script.chairman.empty()) return true;
  for (const auto& [name, role] : m_script.roles)
    if (role == 1) return true;
  for (const auto& m : m_members)
    if (m.role == 1) return true;
  return false;
}

uint16_t CFakeMcu::VideoPortOf(uint32_t owner) {
  if (m_media) return m_media->VideoPort(owner);
  return static_cast<uint16_t>(m_script.videoPortBase + owner % 1000);
}

void CFakeMcu::AddViewer(Member& owner, uint32_t viewer, Outbox& out) {
  const uint16_t port = VideoPortOf(owner.id);
  owner.viewers.insert(viewer);
  if (m_media) m_media->ViewersChanged(owner.id, owner.viewers);
  if (auto t = FindClient(viewer)) out.push_back({{t}, VideoAnswer(0, owner.id, port, owner.broadcast ? 1 : 0)});
  if (!owner.sending) {
    // The sender is told once, whatever the number of viewers.
    owner.sending = true;
    Bytes send = Code(0x815, 4);
    PutU16(send, 2, port);
    if (auto t = FindClient(owner.id)) out.push_back({{t}, send});
  }
}

void CFakeMcu::DropViewers(Member& owner, const std::set<uint32_t>& dropped, Outbox& out) {
  for (uint32_t v : dropped) owner.viewers.erase(v);
  if (m_media) m_media->ViewersChanged(owner.id, owner.viewers);
  if (owner.viewers.empty() && owner.sending) {
    owner.sending = false;
    if (auto t = FindClient(owner.id)) out.push_back({{t}, Code(0x827, 2)});
  }
}

void CFakeMcu::FloorChanged(const Member& m) {
  if (m_media) m_media->FloorChanged(m.id, m.floor);
}

void CFakeMcu::QueueData(uint32_t sender, const Bytes& message, Outbox& out) {
  const size_t length = GetU16(message, 2);
  if (message.size() != 4 + length) return;  // not a CMD_DATA a terminal would take
  if (m_script.keepRecords && length > 0 && (message[4] >> 4) == 0) m_records.push_back(message);
  if (m_script.batchMs <= 0) {
    out.push_back({OtherClients(sender), message});
    return;
  }
  Bytes& batch = m_batches[sender];
  if (!batch.empty() && 4 + batch.size() + length > kTerminalBufferBytes) FlushBatch(sender, out);
  const bool first = m_batches[sender].empty();
  m_batches[sender].insert(m_batches[sender].end(), message.begin() + 4, message.end());
  if (first) {
    Schedule(m_script.batchMs, [this, sender] {
      Outbox later;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        FlushBatch(sender, later);
      }
      for (auto& [clients, m] : later) SendToAll(clients, m);
    });
  }
}

void CFakeMcu::FlushBatch(uint32_t sender, Outbox& out) {
  auto it = m_batches.find(sender);
  if (it == m_batches.end()) return;
  Bytes records = std::move(it->second);
  m_batches.erase(it);
  if (records.empty()) return;
  Bytes batch = Code(0x825, 4);
  PutU16(batch, 2, static_cast<uint16_t>(records.size()));
  batch.insert(batch.end(), records.begin(), records.end());
  out.push_back({OtherClients(sender), batch});
}

void CFakeMcu::HandleCommand(Client& c, const Bytes& message) {
  if (message.size() < 2) return;
  const uint16_t code = GetU16(message, 0);
  const size_t n = message.size();
  // Messages to send once the room's lock is left: (recipients, message).
  Outbox out;
  auto toAll = [&](Bytes m) { out.push_back({OtherClients(0), std::move(m)}); };
  auto toOthers = [&](Bytes m) { out.push_back({OtherClients(c.userId), std::move(m)}); };
  auto toClient = [&](uint32_t id, Bytes m) {
    if (auto t = FindClient(id)) out.push_back({{t}, std::move(m)});
  };

  std::unique_lock<std::mutex> guard(m_lock);
  Member* self = FindMember(c.userId);
  const bool chaired = m_script.meetingMode == 2;
  if (ChairOnly(code) && !(self && self->role == 1) && HasChairman()) {
    // Every terminal sends GrantDataControl (holder, 0) when the meeting turns chaired; only the
    // chairman's requests count. A bare test room without any chairman lets everybody act.
    ++m_ignored;
    return;
  }
  switch (code) {
    case 0x82C:  // heartbeat
      if (m_answerHeartbeats) toClient(c.userId, message);
      break;
    case 0x801:  // device info: 2 audio, 3 video, 4 count, 5 index
      if (n == 6 && self) {
        self->hasAudio = message[2];
        self->hasVideo = message[3];
        self->deviceCount = message[4];
        self->deviceIndex = message[5];
        Bytes m = Code(0x803, 12);
        PutU32(m, 4, c.userId);
        m[8] = message[2];
        m[9] = message[3];
        m[10] = message[4];
        m[11] = message[5];
        toOthers(m);
      }
      break;
    case 0x805:  // meeting mode; a chaired meeting shows only the broadcast videos
      if (n == 4) {
        m_script.meetingMode = message[2];
        toAll(message);
        if (message[2] == 2) {
          for (auto& m : m_members)
            if (!m.broadcast && !m.viewers.empty()) DropViewers(m, std::set<uint32_t>(m.viewers), out);
        }
      }
      break;
    case 0x806:  // lock
      if (n == 4) {
        m_script.locked = message[2] != 0;
        toAll(message);
      }
      break;
    case 0x807: {  // expel the member at 4: told at once, its connection closed after a grace
      if (n != 12) break;
      auto target = FindClient(GetU32(message, 4));
      if (!target) break;
      toClient(target->userId, Code(0x807, 2));
      std::weak_ptr<Client> weak = target;
      Schedule(m_script.expelGraceMs, [this, weak] {
        // Only while the connection is open: a released one's descriptor is closed.
        std::lock_guard<std::mutex> guard(m_lock);
        auto t = weak.lock();
        if (t && std::find(m_clients.begin(), m_clients.end(), t) != m_clients.end())
          ::shutdown(t->peer->Fd(), SHUT_RDWR);  // its Leave tells the others
      });
      break;
    }
    case 0x80F:  // request floor
      if (self) {
        unsigned speakers = 0;
        for (const auto& m : m_members) speakers += m.floor == 2 ? 1 : 0;
        if (!chaired && speakers >= m_script.speakerLimit) {
          toClient(c.userId, Code(0x826, 2));
        } else {
          self->floor = chaired ? 1 : 2;
          FloorChanged(*self);
          toAll(IdState(0x809, c.userId, self->floor));
        }
      }
      break;
    case 0x810:  // release floor
      if (self) {
        self->floor = 0;
        FloorChanged(*self);
        toAll(IdState(0x809, c.userId, 0));
      }
      break;
    case 0x808: {  // grant floor: id at 4, on at 8
      Member* target = n == 12 ? FindMember(GetU32(message, 4)) : nullptr;
      if (!target) break;
      unsigned speakers = 0;
      for (const auto& m : m_members) speakers += m.floor == 2 ? 1 : 0;
      if (message[8] && target->floor != 2 && speakers >= m_script.speakerLimit) {
        toClient(c.userId, Code(0x826, 2));
        break;
      }
      target->floor = message[8] ? 2 : 0;
      FloorChanged(*target);
      toAll(IdState(0x809, target->id, target->floor));
      break;
    }
    case 0x811:  // request data control
      if (self) {
        if (chaired) {
          self->dataControl = 1;
          toAll(IdState(0x80E, c.userId, 1));
        } else {
          for (auto& m : m_members) {
            if (m.dataControl == 2 && m.id != c.userId) {
              m.dataControl = 0;
              toAll(IdState(0x80E, m.id, 0));
            }
          }
          self->dataControl = 2;
          toAll(IdState(0x80E, c.userId, 2));
        }
      }
      break;
    case 0x812:  // release data control
      if (self) {
        self->dataControl = 0;
        toAll(IdState(0x80E, c.userId, 0));
      }
      break;
    case 0x80D: {  // grant data control: one holder at a time
      Member* target = n == 12 ? FindMember(GetU32(message, 4)) : nullptr;
      if (!target) break;
      if (message[8]) {
        for (auto& m : m_members) {
          if (m.dataControl == 2 && m.id != target->id) {
            m.dataControl = 0;
            toAll(IdState(0x80E, m.id, 0));
          }
        }
      }
      target->dataControl = message[8] ? 2 : 0;
      toAll(IdState(0x80E, target->id, target->dataControl));
      break;
    }
    case 0x813: {  // open video of the member at 4
      if (n != 8) break;
      Member* owner = FindMember(GetU32(message, 4));
      if (!owner || !owner->hasVideo) {
        toClient(c.userId, VideoAnswer(1, GetU32(message, 4), 0, 0));
        break;
      }
      const uint16_t port = VideoPortOf(owner->id);
      if (port == 0) {
        toClient(c.userId, VideoAnswer(1, owner->id, 0, 0));
        break;
      }
      AddViewer(*owner, c.userId, out);
      break;
    }
    case 0x814: {  // close video: the sender stops when its last viewer went
      if (n != 12) break;
      Member* owner = FindMember(GetU32(message, 4));
      if (owner && owner->viewers.count(c.userId)) DropViewers(*owner, {c.userId}, out);
      break;
    }
    case 0x80A: {  // broadcast a member's video to everybody
      if (n != 12) break;
      Member* owner = FindMember(GetU32(message, 4));
      if (!owner) break;
      if (message[8]) {
        if (!owner->hasVideo || VideoPortOf(owner->id) == 0) break;
        owner->broadcast = true;
        for (const auto& other : OtherClients(owner->id)) AddViewer(*owner, other->userId, out);
      } else {
        owner->broadcast = false;
        out.push_back({OtherClients(owner->id), IdState(0x80C, owner->id, 1)});
        DropViewers(*owner, std::set<uint32_t>(owner->viewers), out);
      }
      break;
    }
    case 0x821:  // data: at once, or in the sender's next batch
      if (n >= 4) QueueData(c.userId, message, out);
      break;
    case 0x819:  // layout
    case 0x825:  // data batch
      toOthers(message);
      break;
    case 0x81C: {  // screen broadcast on/off
      if (n != 4) break;
      Bytes state = IdState(0x81D, c.userId, message[2]);
      toOthers(state);
      break;
    }
    case 0x828:  // chat: to at 4 (0 everybody)
      if (n >= 20) {
        const uint32_t to = GetU32(message, 4);
        if (to == 0) toOthers(message);
        else toClient(to, message);
      }
      break;
    case 0x83D: {  // relay: count at 2, n at 4, ids from 6, then the data
      if (n < 6) break;
      const uint16_t count = GetU16(message, 2);
      const size_t dataLength = GetU16(message, 4);
      const size_t ids = count == 0xFFFF ? 0 : count;
      if (6 + 4 * ids + dataLength != n) break;
      Bytes relayed = Code(0x83E, 12 + dataLength);
      PutU32(relayed, 4, c.userId);
      PutU16(relayed, 8, static_cast<uint16_t>(dataLength));
      std::copy(message.begin() + 6 + 4 * ids, message.end(), relayed.begin() + 12);
      if (count == 0xFFFF) {
        toOthers(relayed);
      } else {
        for (size_t i = 0; i < ids; ++i) toClient(GetU32(message, 6 + 4 * i), relayed);
      }
      break;
    }
    case 0x82A: {  // camera control: target at 4, n at 8, bytes at 12
      if (n < 12 || 12 + static_cast<size_t>(message[8]) > n) break;
      Bytes remote = Code(0x82B, 4 + message[8]);
      remote[2] = message[8];
      std::copy(message.begin() + 12, message.begin() + 12 + message[8], remote.begin() + 4);
      toClient(GetU32(message, 4), remote);
      break;
    }
    case 0x839: {  // switch a member's video device
      if (n != 12) break;
      Bytes select = Code(0x83A, 4);
      select[2] = message[8];
      toClient(GetU32(message, 4), select);
      break;
    }
    case 0x81E: {  // the chairman's knock answer: request id at 4, 1 admit at 8
      if (n < 12) break;
      const uint32_t id = GetU32(message, 4);
      for (auto& other : m_clients)
        if (other->knockId == id && other->knockAnswer < 0) other->knockAnswer = GetU32(message, 8) ? 1 : 0;
      m_changed.notify_all();
      break;
    }
    case 0x82E: {  // share create: list 2, type 3, parent 4, kind 8, values 10..15, lengths 16/18/20
      if (n < 24) break;
      const size_t n1 = message[16], n2 = GetU16(message, 18), n3 = GetU16(message, 20);
      if (24 + n1 + n2 + n3 != n) break;
      Bytes record(24, 0);
      PutU32(record, 0, m_nextShareId++);
      record[4] = message[2];
      record[5] = message[3];
      PutU32(record, 8, GetU32(message, 4));
      record[12] = message[8];
      PutU16(record, 14, GetU16(message, 10));
      PutU16(record, 16, GetU16(message, 12));
      PutU16(record, 18, GetU16(message, 14));
      record[20] = static_cast<uint8_t>(n1);
      record[21] = static_cast<uint8_t>(n2 > 0xFF ? 0xFF : n2);  // the record's len2 is one byte
      PutU16(record, 22, static_cast<uint16_t>(n3));
      record.insert(record.end(), message.begin() + 24, message.begin() + 24 + n1 + record[21]);
      record.insert(record.end(), message.begin() + 24 + n1 + n2, message.end());
      m_shareItems.push_back(record);
      Bytes created = Code(0x82F, 4);
      created.insert(created.end(), record.begin(), record.end());
      toAll(created);
      break;
    }
    case 0x830: {  // share delete: id at 4, list at 8
      if (n != 12) break;
      Bytes deleted = Code(0x831, 12);
      PutU32(deleted, 4, GetU32(message, 4));
      deleted[8] = message[8];
      bool found = false;
      for (auto it = m_shareItems.begin(); it != m_shareItems.end(); ++it) {
        if (GetU32(*it, 0) == GetU32(message, 4) && (*it)[4] == message[8]) {
          m_shareItems.erase(it);
          found = true;
          break;
        }
      }
      PutU16(deleted, 2, found ? 0 : 1);
      toAll(deleted);
      break;
    }
    case 0x832: {  // share rename: id 4, list 8, n 9, name at 12
      if (n < 12 || 12 + static_cast<size_t>(message[9]) != n) break;
      Bytes renamed = message;
      PutU16(renamed, 0, 0x833);
      bool found = false;
      for (auto& item : m_shareItems) {
        if (GetU32(item, 0) != GetU32(message, 4) || item[4] != message[8]) continue;
        const size_t old1 = item[20];
        Bytes rebuilt(item.begin(), item.begin() + 24);
        rebuilt[20] = message[9];
        rebuilt.insert(rebuilt.end(), message.begin() + 12, message.end());
        rebuilt.insert(rebuilt.end(), item.begin() + 24 + old1, item.end());
        item = rebuilt;
        found = true;
      }
      PutU16(renamed, 2, found ? 0 : 1);
      toAll(renamed);
      break;
    }
    case 0x834: {  // share list request: whole records, as many lists as the terminal's buffer needs
      Bytes list = Code(0x835, 4);
      for (const auto& item : m_shareItems) {
        if (list.size() > 4 && list.size() + item.size() > kTerminalBufferBytes) {
          toClient(c.userId, list);
          list = Code(0x835, 4);
        }
        list.insert(list.end(), item.begin(), item.end());
      }
      toClient(c.userId, list);
      break;
    }
    case 0x836: {  // share move: id 4, list 8, old parent 12, new parent 16 (echoed)
      if (n != 20) break;
      Bytes moved = message;
      PutU16(moved, 0, 0x837);
      bool found = false;
      for (auto& item : m_shareItems) {
        if (GetU32(item, 0) == GetU32(message, 4) && item[4] == message[8]) {
          PutU32(item, 8, GetU32(message, 16));
          found = true;
        }
      }
      PutU16(moved, 2, found ? 0 : 1);
      toAll(moved);
      break;
    }
    default:
      break;
  }
  guard.unlock();
  for (auto& [clients, m] : out) SendToAll(clients, m);
}

bool CFakeMcu::OfferFile(uint32_t to, uint32_t senderId, uint32_t fileId, const std::string& fileName) {
  Bytes name(fileName.size() * 2 + 1, 0);
  PutText(name, 0, name.size(), fileName);
  size_t length = 0;
  while (length < name.size() && name[length]) ++length;
  Bytes offer = Code(0x818, 20 + length);
  PutU32(offer, 4, senderId);
  PutU32(offer, 12, fileId);
  PutU16(offer, 16, static_cast<uint16_t>(length));
  std::copy(name.begin(), name.begin() + static_cast<long>(length), offer.begin() + 20);
  return Push(to, offer);
}

}  // namespace fakemcu
