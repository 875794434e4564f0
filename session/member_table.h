// The members of the conference room, the own user included, in the order they came.
// Every operation holds the table's lock for its own duration; readers get copies. A member is
// found by its user id through an index, so a room of thousands costs no more per lookup than a
// room of ten.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "login_info.h"
#include "win32_types.h"

struct MemberInfo {
  std::string name;  // UTF-8 (up to 20 CP936 bytes on the wire)
  DWORD userId = 0;
  BYTE role = 0;               // 1 chairman, 2 member, 3 listener, 4 phone user
  BYTE hasVideo = 0;
  BYTE hasAudio = 0;
  BYTE videoDeviceCount = 0;
  BYTE videoDeviceIndex = 0;
  BYTE floorState = 0;         // 0 none, 1 applying, 2 granted
  BYTE dataControlState = 0;   // 0 none, 1 applying, 2 granted
  BYTE videoState = 0;         // 0 not shown, 1 requested, 2 receiving
  BYTE videoBroadcast = 0;
};

// One member of the login reply: 32 bytes on the wire.
struct MemberWireRecord {
  static constexpr size_t kSize = 32;
  static constexpr size_t kNameField = 20;  // bytes 4..23; byte 24 is forced to NUL

  DWORD userId = 0;
  std::string name;
  BYTE role = 0;
  BYTE floorState = 0;
  BYTE dataControlState = 0;
  BYTE hasAudio = 0;
  BYTE hasVideo = 0;
  BYTE videoDeviceCount = 0;
  BYTE videoDeviceIndex = 0;

  // Reads one record from exactly kSize bytes; *repairedName tells whether the name needed repair.
  static MemberWireRecord Read(const BYTE* p, bool* repairedName = nullptr);
};

class IMemberTableObserver {
 public:
  virtual ~IMemberTableObserver() = default;
  virtual void OnMemberStateChanged(DWORD userId) = 0;
};

class CMemberTable {
 public:
  // The own user is the own user id of `info`.
  explicit CMemberTable(const LoginInfo& info = g_LoginInfo);
  CMemberTable(const CMemberTable&) = delete;
  CMemberTable& operator=(const CMemberTable&) = delete;
  virtual ~CMemberTable();

  void AddMember(DWORD userId, const std::string& name, BYTE role);
  void AddMemberRecord(const MemberWireRecord& record);
  void RemoveMember(DWORD userId);
  // A member announced again: its name and role follow the new announcement, its states stay.
  // FALSE when the member is not in the table.
  BOOL SetNameAndRole(DWORD userId, const std::string& name, BYTE role);
  // Empties the table (a new login starts from the reply's members only).
  void RemoveAll();

  void SetFloorState(DWORD userId, BYTE state);
  void SetDataControlState(DWORD userId, BYTE state);
  void SetVideoState(DWORD userId, BYTE state);
  void SetHasVideo(DWORD userId, BYTE value);
  void SetHasAudio(DWORD userId, BYTE value);
  void SetVideoBroadcast(DWORD userId, BYTE value);
  BOOL SetVideoDeviceCount(DWORD userId, BYTE value);
  BOOL SetVideoDeviceIndex(DWORD userId, BYTE value);
  void SetObserver(IMemberTableObserver* observer) { m_observer.store(observer); }

  int GetCount() const;
  BOOL GetAt(int index, MemberInfo* out) const;
  BOOL GetById(DWORD userId, MemberInfo* out) const;
  BOOL GetRole(DWORD userId, BYTE* out) const;
  BOOL GetFloorState(DWORD userId, BYTE* out) const;
  BOOL GetDataControlState(DWORD userId, BYTE* out) const;
  BOOL GetVideoState(DWORD userId, BYTE* out) const;
  BYTE HasVideo(DWORD userId) const;
  BYTE HasAudio(DWORD userId) const;
  BYTE IsVideoBroadcast(DWORD userId) const;
  BYTE GetVideoDeviceCount(DWORD userId) const;
  BYTE GetVideoDeviceIndex(DWORD userId) const;
  BOOL GetName(DWORD userId, std::string& out) const;
  bool FindDataControlHolder(DWORD* userId) const;
  bool IsHiddenMember(DWORD userId) const;

 private:
  MemberInfo* Find(DWORD userId);  // with m_lock held
  const MemberInfo* Find(DWORD userId) const;
  BOOL GetByte(DWORD userId, BYTE MemberInfo::*field, BYTE* out) const;
  BYTE ByteOrZero(DWORD userId, BYTE MemberInfo::*field) const;
  bool SetByte(DWORD userId, BYTE MemberInfo::*field, BYTE value);
  // Stores a floor or data-control state and tells the observer, after the lock is left.
  void SetStateAndNotify(DWORD userId, BYTE MemberInfo::*field, BYTE value);

  // Where an id is found, and how many entries carry it (a login reply may list a member twice;
  // the first entry in order is the one found).
  struct IndexEntry {
    MemberInfo* first = nullptr;
    size_t count = 0;
  };
  void Append(std::unique_ptr<MemberInfo> member);  // with m_lock held

  const LoginInfo& m_info;
  mutable std::mutex m_lock;  // guards m_members and m_index
  std::vector<std::unique_ptr<MemberInfo>> m_members;
  std::unordered_map<DWORD, IndexEntry> m_index;
  std::atomic<IMemberTableObserver*> m_observer{nullptr};
};

extern CMemberTable g_MemberTable;
