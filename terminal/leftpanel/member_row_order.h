// The member list's row order: the own user first; then by role (chairman, member, listener,
// phone user); within a role, members applying for or holding the floor or data control before
// idle ones, and idle ones by name. Names compare as the unsigned bytes of their code page 936
// form, as the Windows terminals of the room sort them (the member table holds UTF-8).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "member_table.h"

// A member as the order sees it: its id, role and two states, and its name's code page 936 bytes.
struct MemberOrderKey {
  DWORD userId = 0;
  BYTE role = 0;
  BYTE floorState = 0;
  BYTE dataControlState = 0;
  std::string name936;
};
MemberOrderKey MakeOrderKey(const MemberInfo& info);

// True when N's row goes before R's row (R another member's, never the own user's).
bool RowGoesBefore(const MemberOrderKey& n, const MemberOrderKey& r);

// The keys of a list's rows, in row order. A new member's row goes before the first row (the own
// user's skipped) that RowGoesBefore names. Rows placed that way keep roles ascending, and within
// a role the active rows before the idle ones and the idle ones by name; while they do, a place is
// found by binary search, so a room of thousands costs no more per member than a room of ten. A
// key that changes without its row moving (the chairman's or the own user's states, a name or
// role announced again) may break that order; places are then found row by row, as the rule reads,
// until the rows are in order again.
class CMemberRowOrder {
 public:
  // The own user's id (its row is not compared); the order is counted again when it changes.
  void SetOwnId(DWORD ownId);

  size_t Size() const { return m_keys.size(); }
  const MemberOrderKey& At(size_t row) const { return m_keys[row]; }
  // The first row of the member, -1 when it has none.
  int Find(DWORD userId) const;
  // Where a new row with this key goes (0 for the own user).
  size_t Place(const MemberOrderKey& key) const;

  void Insert(size_t row, MemberOrderKey key);
  void Erase(size_t row);
  // The row's member changed without its row moving.
  void Update(size_t row, MemberOrderKey key);
  // All rows anew.
  void Assign(std::vector<MemberOrderKey> keys);

  // True while places are found by binary search (tests).
  bool IsOrdered() const { return m_unorderedPairs == 0 && m_strayOwnRows == 0; }

 private:
  // The first row that takes part in the order: 1 when the own user's row leads.
  size_t First() const;
  // 1 when rows `row` and `row` + 1 are not in the order placements make, else 0.
  size_t Breaks(size_t row) const;
  // Adds (sign 1) or takes away (sign -1) the pairs that row `row` forms with its neighbours.
  void CountPairs(size_t row, int sign);
  size_t ScanPlace(const MemberOrderKey& key) const;
  void Recount();

  DWORD m_ownId = 0;
  std::vector<MemberOrderKey> m_keys;
  std::vector<DWORD> m_ids;  // m_keys' ids, compact, for Find
  size_t m_unorderedPairs = 0;
  size_t m_strayOwnRows = 0;  // own rows anywhere but first
};
