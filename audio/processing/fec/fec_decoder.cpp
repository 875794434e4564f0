/*
 * Rebuilds the ordered stream of data blocks from FEC blocks that may be late, lost or repeated.
 * AddBlock checks the header, Add sorts out stale blocks and sender restarts, Insert files the
 * block in its group, and the k-th distinct block of a group triggers a restore if data is
 * missing. Release then moves data from the oldest group to the output queue, where GetBlock
 * collects it. m_lastReleased separates stale groups from current ones, so it must follow each
 * group removed from the front.
 */
#include "fec_decoder.h"

#include <cstdlib>

namespace {
constexpr int kStaleLimit = 8;
constexpr int kForceWaiting = 8;
// A group this far behind the last one released cannot be a late block: a group is forced out
// once more than kForceWaiting groups wait behind it, so blocks of the current stream lie within a
// few groups of it. Such a block means the sender restarted its group counter.
constexpr int kRestartDistance = 2 * kForceWaiting;
}  // namespace

FecGroupList::FecGroupList(int n, int k, int depth) : m_n(n), m_k(k), m_depth(depth), m_rs(n - k) {}

void FecGroupList::Add(const FecBlock& block) {
  const FecBlockHead h = block.GetHead();
  if (m_first) {
    // Counts the group before the first as released, so the first block does not test as stale;
    // group 0 gives 65535.
    m_lastReleased = static_cast<uint16_t>(h.group - 1);
    m_first = false;
  }
  const int behind = GroupDiff(h.group, m_lastReleased);
  // With 100 released last, group 83 is 17 behind and means a restart, while 84 is still treated
  // as stale.
  if (behind < -kRestartDistance) {
    // The sender restarted: the new stream plays from this block on.
    m_stale.clear();
    Restart(h.group);
  } else if (behind <= 0) {
    // A block of a group already released: a late block, or the sender restarted close behind the
    // groups it sent before. Nine in a row mean a restart; the eight held back are played then.
    if (static_cast<int>(m_stale.size()) < kStaleLimit) {
      m_stale.push_back(block);
      return;
    }
    std::vector<FecBlock> held = std::move(m_stale);
    m_stale.clear();
    // The earliest of the nine groups becomes the start, so m_lastReleased lies before all the
    // blocks about to be inserted.
    uint16_t first = h.group;
    for (const FecBlock& b : held)
      if (GroupDiff(b.GetHead().group, first) < 0) first = b.GetHead().group;
    Restart(first);
    for (const FecBlock& b : held) {
      Insert(b);
      Release();
    }
  } else {
    m_stale.clear();
  }
  Insert(block);
}

void FecGroupList::Restart(uint16_t firstGroup) {
  // What the old groups hold is released (gaps skipped) and the list starts afresh.
  while (Release(true) >= 0) {
  }
  m_lastReleased = static_cast<uint16_t>(firstGroup - 1);
  ++m_restarts;
}

void FecGroupList::Insert(const FecBlock& block) {
  const FecBlockHead h = block.GetHead();
  auto it = m_groups.end();
  while (it != m_groups.begin()) {
    auto prev = std::prev(it);
    if (GroupDiff(prev->group, h.group) > 0) {
      it = prev;
      continue;
    }
    if (prev->group == h.group) {
      AddToGroup(*prev, block);
      return;
    }
    break;
  }
  FecGroup g;
  g.group = h.group;
  g.n = m_n;
  g.k = m_k;
  g.slots.resize(m_n);
  auto inserted = m_groups.insert(it, std::move(g));
  // A refused block must not leave an empty group behind, as Release counts the waiting groups.
  if (!AddToGroup(*inserted, block) && inserted->receivedCount == 0) m_groups.erase(inserted);
}

bool FecGroupList::AddToGroup(FecGroup& g, const FecBlock& block) {
  const FecBlockHead h = block.GetHead();
  const uint32_t len = block.GetDataLength();
  if (h.n != g.n || h.k != g.k || g.receivedCount >= g.n || h.index >= g.n) return false;
  if (g.received & (uint64_t(1) << h.index)) return false;
  if (len == 0 || (g.receivedCount > 0 && len != g.length)) return false;
  if (g.complete) return true;
  auto copy = std::make_unique<FecBlock>(len);
  copy->CopyFrom(block);
  g.slots[h.index] = std::move(copy);
  g.received |= uint64_t(1) << h.index;
  if (g.receivedCount == 0) g.length = len;
  ++g.receivedCount;
  if (h.index > g.highestIndex) g.highestIndex = h.index;
  if (g.receivedCount < g.k) return true;
  // Shifting by 64 is undefined, so k = 64 gets its own mask; k = 3 gives binary 111.
  const uint64_t dataMask = g.k == 64 ? ~uint64_t(0) : ((uint64_t(1) << g.k) - 1);
  if ((g.received & dataMask) == dataMask) {
    g.complete = true;
    return true;
  }
  TryRestore(g);
  return true;
}

// Byte j of all n blocks forms one code word, so each byte position is solved on its own with the
// same prepared solver. Only data blocks get a new slot; missing parity enters as 0. The received
// bits of restored blocks remain clear, which is why later presence tests ask complete first.
void FecGroupList::TryRestore(FecGroup& g) {
  std::vector<int> missing;
  for (int i = 0; i < g.n; ++i)
    if (!(g.received & (uint64_t(1) << i))) missing.push_back(i);
  ReedSolomonCodec::ErasureSolver solver;
  if (!solver.Prepare(m_rs, g.n, missing, g.k)) return;  // stays incomplete; a later block tries again
  for (int i : missing)
    if (i < g.k) g.slots[i] = std::make_unique<FecBlock>(g.length);
  std::vector<uint8_t> column(g.n);
  for (uint32_t j = 0; j < g.length; ++j) {
    for (int i = 0; i < g.n; ++i) column[i] = g.slots[i] ? g.slots[i]->Data()[j] : 0;
    solver.Apply(column.data());
    for (int i : missing)
      if (i < g.k) g.slots[i]->Data()[j] = column[i];
  }
  for (int i : missing)
    if (i < g.k) g.slots[i]->SetHead(FecBlockHead{g.group, i, g.n, g.k});
  g.complete = true;
}

int FecGroupList::Release(bool forceAll) {
  if (m_groups.empty()) return -1;
  FecGroup& g = m_groups.front();
  bool force = forceAll || g.complete;
  if (!force) {
    const size_t waiting = m_groups.size();
    if (waiting <= 2) force = false;
    else if (waiting > kForceWaiting) force = true;
    else {
      const FecGroup& newest = m_groups.back();
      const int d = GroupDiff(newest.group, g.group);
      // Estimates how far the sender is past this group's start. With n = 10, k = 4 and the newest
      // group two ahead, highest index 2 gives 10 and waits, 3 gives 11 and forces.
      force = std::abs(newest.highestIndex + g.k * d) > g.n;
    }
  }
  int released = 0;
  // nextRelease survives between calls, so data ahead of a gap can go out before the group is
  // complete.
  while (g.nextRelease < g.k) {
    const int i = g.nextRelease;
    const bool present = g.complete || (g.received & (uint64_t(1) << i));
    if (present && g.slots[i]) {
      m_output.push_back(*g.slots[i]);
      // A full queue loses its oldest block.
      if (static_cast<int>(m_output.size()) > m_depth) m_output.pop_front();
      ++released;
    } else if (!force) {
      break;
    } else {
      ++m_forcedReleases;
    }
    ++g.nextRelease;
  }
  if (g.nextRelease >= g.k) {
    m_lastReleased = g.group;
    m_groups.pop_front();
  }
  return released;
}

namespace {
bool DataPresent(const FecGroup& g, int index) { return g.complete || (g.received & (uint64_t(1) << index)); }
}  // namespace

bool FecGroupList::FirstHeldBehindGap(uint16_t* group, int* index) const {
  if (m_groups.empty()) return false;
  const FecGroup& front = m_groups.front();
  if (front.nextRelease < front.k && DataPresent(front, front.nextRelease)) return false;  // not a gap
  for (const FecGroup& g : m_groups) {
    for (int i = &g == &front ? front.nextRelease : 0; i < g.k; ++i) {
      if (!DataPresent(g, i)) continue;
      if (group) *group = g.group;
      if (index) *index = i;
      return true;
    }
  }
  return false;
}

// Missing blocks are passed over, group by group, up to the first held one. If blocks 1 and 2 are
// missing and 3 is held, two are given up and 3 is released. Without a held block nothing is
// touched, since the loop would otherwise discard every waiting group.
int FecGroupList::SkipGap() {
  if (!FirstHeldBehindGap(nullptr, nullptr)) return 0;
  int skipped = 0;
  while (!m_groups.empty()) {
    FecGroup& g = m_groups.front();
    while (g.nextRelease < g.k && !DataPresent(g, g.nextRelease)) {
      ++g.nextRelease;
      ++skipped;
    }
    if (g.nextRelease < g.k) break;
    m_lastReleased = g.group;
    m_groups.pop_front();
  }
  m_forcedReleases += skipped;
  while (Release() > 0) {
  }
  return skipped;
}

int FecGroupList::TakeOutput(FecBlock* out) {
  if (m_output.empty() || !out) return 0;
  const int before = static_cast<int>(m_output.size());
  if (!out->CopyFrom(m_output.front())) return 0;
  m_output.pop_front();
  return before;
}

FecDecoder::FecDecoder(int depth) : m_depth(depth >= 10 && depth <= 200 ? depth : 80) {}

bool FecDecoder::AddBlock(const FecBlock& block, int) {
  const FecBlockHead h = block.GetHead();
  if (!IsValidFecBlockHead(h)) return false;
  // The first valid block fixes n and k for the decoder's lifetime.
  if (!m_list) {
    m_list = std::make_unique<FecGroupList>(h.n, h.k, m_depth);
    m_n = h.n;
    m_k = h.k;
  } else if (h.n != m_n || h.k != m_k) {
    return false;
  }
  m_list->Add(block);
  m_list->Release();
  return true;
}

int FecDecoder::GetBlock(FecBlock* out) { return m_list ? m_list->TakeOutput(out) : 0; }

void FecDecoder::Flush() {
  if (!m_list) return;
  // Releasing a group that holds no data returns 0, so the loop runs until -1 reports an empty
  // list.
  while (m_list->Release(true) >= 0) {
  }
}
