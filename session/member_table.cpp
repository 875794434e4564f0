/*
 * Keeps members in the order they were added, with an index by user id beside the list. An id may
 * be added more than once: the index points at its oldest entry and counts them all, and lookups
 * and setters by id work on that oldest entry. m_lock guards both containers; Find and Append
 * expect it to be held and do not take it. The getters copy values out under the lock, while the
 * observer is called after its release.
 */
#include "member_table.h"

#include <algorithm>

#include "wire_bytes.h"
#include "wire_text.h"

// Reads up to byte 31 without a length check, so p must give at least 32 bytes.
MemberWireRecord MemberWireRecord::Read(const BYTE* p, bool* repairedName) {
  MemberWireRecord r;
  r.userId = GetU32(p, 0);
  r.name = GetWireName(p + 4, kNameField, repairedName);
  r.role = p[25];
  r.floorState = p[26];
  r.dataControlState = p[27];
  r.hasAudio = p[28];
  r.hasVideo = p[29];
  r.videoDeviceCount = p[30];
  r.videoDeviceIndex = p[31];
  return r;
}

CMemberTable::CMemberTable(const LoginInfo& info) : m_info(info) {}

CMemberTable::~CMemberTable() = default;

// The pointer goes stale once the entry is removed, so it must not be used after the lock is
// released.
MemberInfo* CMemberTable::Find(DWORD userId) {
  const auto it = m_index.find(userId);
  return it == m_index.end() ? nullptr : it->second.first;
}

const MemberInfo* CMemberTable::Find(DWORD userId) const {
  const auto it = m_index.find(userId);
  return it == m_index.end() ? nullptr : it->second.first;
}

void CMemberTable::Append(std::unique_ptr<MemberInfo> member) {
  // The id and the raw pointer must be taken before std::move empties the unique_ptr. Adding id 7
  // twice leaves a count of 2, with first still at the earlier entry.
  IndexEntry& entry = m_index[member->userId];
  if (entry.count++ == 0) entry.first = member.get();
  m_members.push_back(std::move(member));
}

void CMemberTable::AddMember(DWORD userId, const std::string& name, BYTE role) {
  auto m = std::make_unique<MemberInfo>();
  m->userId = userId;
  m->name = name;
  m->role = role;
  std::lock_guard<std::mutex> guard(m_lock);
  Append(std::move(m));
}

// The record carries no videoState or videoBroadcast, so both keep the defaults of MemberInfo.
void CMemberTable::AddMemberRecord(const MemberWireRecord& r) {
  auto m = std::make_unique<MemberInfo>();
  m->userId = r.userId;
  m->name = r.name;
  m->role = r.role;
  m->hasAudio = r.hasAudio;
  m->hasVideo = r.hasVideo;
  m->videoDeviceCount = r.videoDeviceCount;
  m->videoDeviceIndex = r.videoDeviceIndex;
  m->floorState = r.floorState;
  m->dataControlState = r.dataControlState;
  std::lock_guard<std::mutex> guard(m_lock);
  Append(std::move(m));
}

// Removes one entry per call, the oldest for the id. If id 7 was added twice, the first call
// leaves a count of 1 and the later entry takes over; the second call drops the id from the index.
void CMemberTable::RemoveMember(DWORD userId) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto found = m_index.find(userId);
  if (found == m_index.end()) return;
  IndexEntry& entry = found->second;
  auto it = std::find_if(m_members.begin(), m_members.end(), [&](const auto& m) { return m.get() == entry.first; });
  // erase returns the position after the removed entry. The search below can start there, because
  // no earlier entry has this id, and it must succeed, because the count is still above zero.
  it = m_members.erase(it);
  if (--entry.count == 0) {
    m_index.erase(found);
    return;
  }
  // The id's next entry in order is the one found from now on.
  entry.first = std::find_if(it, m_members.end(), [&](const auto& m) { return m->userId == userId; })->get();
}

BOOL CMemberTable::SetNameAndRole(DWORD userId, const std::string& name, BYTE role) {
  std::lock_guard<std::mutex> guard(m_lock);
  MemberInfo* m = Find(userId);
  if (!m) return 0;
  m->name = name;
  m->role = role;
  return 1;
}

void CMemberTable::RemoveAll() {
  std::lock_guard<std::mutex> guard(m_lock);
  // The index holds raw pointers to the members, so both containers must be emptied under the same
  // lock.
  m_members.clear();
  m_index.clear();
}

bool CMemberTable::SetByte(DWORD userId, BYTE MemberInfo::*field, BYTE value) {
  std::lock_guard<std::mutex> guard(m_lock);
  MemberInfo* m = Find(userId);
  if (!m) return false;
  m->*field = value;
  return true;
}

// The field is chosen by member pointer, so floor and data control share one path. The old value
// is not compared: setting the same state again notifies again.
void CMemberTable::SetStateAndNotify(DWORD userId, BYTE MemberInfo::*field, BYTE value) {
  bool notify = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    MemberInfo* m = Find(userId);
    if (!m) return;
    m->*field = value;
    // Decided while the lock is held, since m may be removed after it. Changes to a chairman (role
    // 1) or to the terminal's own user are stored without a notification.
    notify = m->role != 1 && userId != m_info.ownUserId;
  }
  // The lock is already released here, so an observer can call the table's getters without
  // deadlocking on m_lock.
  IMemberTableObserver* observer = m_observer.load();
  if (notify && observer) observer->OnMemberStateChanged(userId);
}

void CMemberTable::SetFloorState(DWORD userId, BYTE state) {
  SetStateAndNotify(userId, &MemberInfo::floorState, state);
}
void CMemberTable::SetDataControlState(DWORD userId, BYTE state) {
  SetStateAndNotify(userId, &MemberInfo::dataControlState, state);
}
void CMemberTable::SetVideoState(DWORD userId, BYTE state) { SetByte(userId, &MemberInfo::videoState, state); }
void CMemberTable::SetHasVideo(DWORD userId, BYTE value) { SetByte(userId, &MemberInfo::hasVideo, value); }
void CMemberTable::SetHasAudio(DWORD userId, BYTE value) { SetByte(userId, &MemberInfo::hasAudio, value); }
void CMemberTable::SetVideoBroadcast(DWORD userId, BYTE value) {
  SetByte(userId, &MemberInfo::videoBroadcast, value);
}
BOOL CMemberTable::SetVideoDeviceCount(DWORD userId, BYTE value) {
  return SetByte(userId, &MemberInfo::videoDeviceCount, value) ? 1 : 0;
}
BOOL CMemberTable::SetVideoDeviceIndex(DWORD userId, BYTE value) {
  return SetByte(userId, &MemberInfo::videoDeviceIndex, value) ? 1 : 0;
}

int CMemberTable::GetCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<int>(m_members.size());
}

// Another thread may remove members between GetCount and this call, so a loop over the indexes
// must expect a 0 and may miss an entry that moved down.
BOOL CMemberTable::GetAt(int index, MemberInfo* out) const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!out || index < 0 || static_cast<size_t>(index) >= m_members.size()) return 0;
  *out = *m_members[static_cast<size_t>(index)];
  return 1;
}

BOOL CMemberTable::GetById(DWORD userId, MemberInfo* out) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const MemberInfo* m = Find(userId);
  if (!m || !out) return 0;
  *out = *m;
  return 1;
}

// On a 0 return the output is left as it was.
BOOL CMemberTable::GetByte(DWORD userId, BYTE MemberInfo::*field, BYTE* out) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const MemberInfo* m = Find(userId);
  if (!m || !out) return 0;
  *out = m->*field;
  return 1;
}

// An unknown id and a stored 0 look the same here; GetByte tells them apart.
BYTE CMemberTable::ByteOrZero(DWORD userId, BYTE MemberInfo::*field) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const MemberInfo* m = Find(userId);
  return m ? m->*field : 0;
}

BOOL CMemberTable::GetRole(DWORD userId, BYTE* out) const { return GetByte(userId, &MemberInfo::role, out); }
BOOL CMemberTable::GetFloorState(DWORD userId, BYTE* out) const {
  return GetByte(userId, &MemberInfo::floorState, out);
}
BOOL CMemberTable::GetDataControlState(DWORD userId, BYTE* out) const {
  return GetByte(userId, &MemberInfo::dataControlState, out);
}
BOOL CMemberTable::GetVideoState(DWORD userId, BYTE* out) const {
  return GetByte(userId, &MemberInfo::videoState, out);
}
BYTE CMemberTable::HasVideo(DWORD userId) const { return ByteOrZero(userId, &MemberInfo::hasVideo); }
BYTE CMemberTable::HasAudio(DWORD userId) const { return ByteOrZero(userId, &MemberInfo::hasAudio); }
BYTE CMemberTable::IsVideoBroadcast(DWORD userId) const { return ByteOrZero(userId, &MemberInfo::videoBroadcast); }
BYTE CMemberTable::GetVideoDeviceCount(DWORD userId) const {
  return ByteOrZero(userId, &MemberInfo::videoDeviceCount);
}
BYTE CMemberTable::GetVideoDeviceIndex(DWORD userId) const {
  return ByteOrZero(userId, &MemberInfo::videoDeviceIndex);
}

BOOL CMemberTable::GetName(DWORD userId, std::string& out) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const MemberInfo* m = Find(userId);
  if (!m) return 0;
  out = m->name;
  return 1;
}

// Goes through the whole list, as the index helps just with ids. The first entry in state 2 is
// taken, and userId may be null when the yes or no is enough.
bool CMemberTable::FindDataControlHolder(DWORD* userId) const {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& m : m_members) {
    if (m->dataControlState == 2) {
      if (userId) *userId = m->userId;
      return true;
    }
  }
  return false;
}

// A leading underscore in the name hides a member: "_rec" is hidden, "rec_1" is not. The own user
// and unknown ids are never reported as hidden.
bool CMemberTable::IsHiddenMember(DWORD userId) const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (userId == m_info.ownUserId) return false;
  const MemberInfo* m = Find(userId);
  return m && !m->name.empty() && m->name[0] == '_';
}
