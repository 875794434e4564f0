#include "member_row_order.h"

#include <algorithm>

#include "text_cp936.h"

namespace {

bool Active(BYTE state) { return state == 1 || state == 2; }
bool Active(const MemberOrderKey& k) { return Active(k.floorState) || Active(k.dataControlState); }

// Unsigned bytes up to the end of the shorter name; a name that is a prefix of the other is lower.
bool NameLower(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

// Whether row a may stand right above row b in the order placements make.
bool InOrder(const MemberOrderKey& a, const MemberOrderKey& b) {
  if (a.role != b.role) return a.role < b.role;
  const bool aActive = Active(a), bActive = Active(b);
  if (!aActive && bActive) return false;
  if (!aActive) return !NameLower(b.name936, a.name936);
  return true;
}

}  // namespace

MemberOrderKey MakeOrderKey(const MemberInfo& info) {
  // A character code page 936 cannot hold sorts as '?', as it would show on a Windows terminal.
  return MemberOrderKey{info.userId, info.role, info.floorState, info.dataControlState, ToCp936Lossy(info.name)};
}

bool RowGoesBefore(const MemberOrderKey& n, const MemberOrderKey& r) {
  if (n.role < r.role) return true;
  if (n.role != r.role) return false;
  const bool rFloor = Active(r.floorState), rControl = Active(r.dataControlState);
  const bool nActive = Active(n);
  if (rFloor && rControl) return nActive && NameLower(n.name936, r.name936);
  if (rFloor || rControl) return false;
  return nActive || NameLower(n.name936, r.name936);
}

void CMemberRowOrder::SetOwnId(DWORD ownId) {
  if (ownId == m_ownId) return;
  m_ownId = ownId;
  Recount();
}

int CMemberRowOrder::Find(DWORD userId) const {
  const auto it = std::find(m_ids.begin(), m_ids.end(), userId);
  return it == m_ids.end() ? -1 : static_cast<int>(it - m_ids.begin());
}

size_t CMemberRowOrder::First() const { return !m_ids.empty() && m_ids[0] == m_ownId ? 1 : 0; }

size_t CMemberRowOrder::Breaks(size_t row) const {
  // The own user's rows stand outside the order (one elsewhere than first is counted apart).
  if (m_ids[row] == m_ownId || m_ids[row + 1] == m_ownId) return 0;
  return InOrder(m_keys[row], m_keys[row + 1]) ? 0 : 1;
}

void CMemberRowOrder::CountPairs(size_t row, int sign) {
  size_t n = 0;
  if (row > 0) n += Breaks(row - 1);
  if (row + 1 < m_keys.size()) n += Breaks(row);
  m_unorderedPairs = sign > 0 ? m_unorderedPairs + n : m_unorderedPairs - n;
}

void CMemberRowOrder::Recount() {
  m_unorderedPairs = 0;
  m_strayOwnRows = 0;
  for (size_t i = 0; i + 1 < m_keys.size(); ++i) m_unorderedPairs += Breaks(i);
  for (size_t i = 1; i < m_ids.size(); ++i) m_strayOwnRows += m_ids[i] == m_ownId ? 1 : 0;
}

size_t CMemberRowOrder::ScanPlace(const MemberOrderKey& key) const {
  for (size_t i = 0; i < m_keys.size(); ++i)
    if (m_ids[i] != m_ownId && RowGoesBefore(key, m_keys[i])) return i;
  return m_keys.size();
}

size_t CMemberRowOrder::Place(const MemberOrderKey& key) const {
  if (key.userId == m_ownId) return 0;
  if (!IsOrdered()) return ScanPlace(key);
  const auto begin = m_keys.begin() + static_cast<std::ptrdiff_t>(First()), end = m_keys.end();
  if (!Active(key)) {
    // Lower roles, the role's active rows and its idle rows up to the name: none goes after the
    // new row; the rest all do.
    return static_cast<size_t>(
        std::partition_point(begin, end, [&](const MemberOrderKey& r) { return !RowGoesBefore(key, r); }) -
        m_keys.begin());
  }
  // An active row goes among its role's active rows (few: those applying for or holding the
  // floor or data control), which follow the lower roles; the role's first idle row, or the first
  // row of a higher role, ends them.
  const auto roleStart =
      std::partition_point(begin, end, [&](const MemberOrderKey& r) { return r.role < key.role; });
  const auto at = std::find_if(roleStart, end, [&](const MemberOrderKey& r) { return RowGoesBefore(key, r); });
  return static_cast<size_t>(at - m_keys.begin());
}

void CMemberRowOrder::Insert(size_t row, MemberOrderKey key) {
  row = std::min(row, m_keys.size());
  if (row > 0 && row < m_keys.size()) m_unorderedPairs -= Breaks(row - 1);
  if (key.userId == m_ownId && row > 0) ++m_strayOwnRows;
  if (row == 0 && !m_ids.empty() && m_ids[0] == m_ownId) ++m_strayOwnRows;  // it moves down
  m_ids.insert(m_ids.begin() + static_cast<std::ptrdiff_t>(row), key.userId);
  m_keys.insert(m_keys.begin() + static_cast<std::ptrdiff_t>(row), std::move(key));
  CountPairs(row, 1);
}

void CMemberRowOrder::Erase(size_t row) {
  if (row >= m_keys.size()) return;
  CountPairs(row, -1);
  if (m_ids[row] == m_ownId && row > 0) --m_strayOwnRows;
  if (row == 0 && m_ids.size() > 1 && m_ids[1] == m_ownId) --m_strayOwnRows;  // it moves up
  m_ids.erase(m_ids.begin() + static_cast<std::ptrdiff_t>(row));
  m_keys.erase(m_keys.begin() + static_cast<std::ptrdiff_t>(row));
  if (row > 0 && row < m_keys.size()) m_unorderedPairs += Breaks(row - 1);
}

void CMemberRowOrder::Update(size_t row, MemberOrderKey key) {
  if (row >= m_keys.size()) return;
  if (key.userId != m_ids[row]) {
    Erase(row);
    Insert(row, std::move(key));
    return;
  }
  CountPairs(row, -1);
  m_keys[row] = std::move(key);
  CountPairs(row, 1);
}

void CMemberRowOrder::Assign(std::vector<MemberOrderKey> keys) {
  m_keys = std::move(keys);
  m_ids.clear();
  for (const MemberOrderKey& k : m_keys) m_ids.push_back(k.userId);
  Recount();
}
