/*
 * Turns a stream of equal-length data blocks into groups of k and makes n - k Reed-Solomon parity
 * blocks for a group once it is full. AddBlock copies a block into a slot, and the first block of
 * the next group triggers MakeParity on the slots still holding the previous one. Finished parity
 * waits in a queue, and later AddBlock calls hand it out next to new data, so parity travels
 * behind the data it protects.
 */
#include "fec_encoder.h"

FecEncoder::FecEncoder(int n, int k, uint32_t blockSize) : m_n(n), m_k(k), m_r(n - k), m_blockSize(blockSize) {
  if (k < 1 || k > kFecMaxK || m_r < 1 || m_r > kFecMaxParity || blockSize < 1 || blockSize > kFecMaxBlockData) return;
  m_rs = std::make_unique<ReedSolomonCodec>(m_r);
  if (!m_rs->IsValid()) return;
  m_slots.assign(k, FecBlock(blockSize));
  // This is n - k divided by k, rounded up: n = 24 and k = 8 give 23 / 8 = 2 parity blocks per
  // data block, which clears 16 parity blocks in 8 calls.
  m_out.assign((n - 1) / k, FecBlock(blockSize));
  m_outPtrs.resize(m_out.size());
  m_valid = true;
}

bool FecEncoder::MakeParity(uint16_t group) {
  FecParityGroup pg;
  pg.group = group;
  pg.n = m_n;
  pg.k = m_k;
  pg.blockSize = m_length;
  for (int i = 0; i < m_k; ++i) {
    const FecBlockHead h = m_slots[i].GetHead();
    if (h.index != i || h.group != group || m_slots[i].GetDataLength() != m_length) return false;
  }
  pg.parity.assign(m_r, FecBlock(m_length));
  uint8_t column[kFecMaxK];
  uint8_t parity[kFecMaxParity];
  for (uint32_t j = 0; j < m_length; ++j) {
    // Byte j of the k blocks forms one codeword, so a lost block costs each codeword a single
    // symbol.
    for (int i = 0; i < m_k; ++i) column[i] = m_slots[i].Data()[j];
    if (!m_rs->Encode(column, m_k, parity)) return false;
    for (int p = 0; p < m_r; ++p) pg.parity[p].Data()[j] = parity[p];
  }
  m_pending.push_back(std::move(pg));
  return true;
}

bool FecEncoder::AddBlock(const FecBlock& data, const FecBlock** dataOut, const FecBlock** parity, int* parityCount) {
  if (!m_valid) return false;
  const uint32_t len = data.GetDataLength();
  if (len == 0 || len > m_blockSize) return false;
  if (m_length == 0) m_length = len;
  if (len != m_length) return false;

  // Must run before slot 0 is overwritten below, because the parity is computed from the old
  // group's slots.
  if (m_index == 0 && m_groupCounter > 0 && !MakeParity(static_cast<uint16_t>(m_groupCounter - 1))) return false;

  FecBlock& slot = m_slots[m_index];
  std::memcpy(slot.Data(), data.Data(), len);
  slot.SetDataLength(len);
  slot.SetHead(FecBlockHead{static_cast<uint16_t>(m_groupCounter), m_index, m_n, m_k});

  while (!m_pending.empty() && m_pending.front().next >= m_r) m_pending.pop_front();
  int handed = 0;
  const int maxOut = static_cast<int>(m_out.size());
  if (static_cast<int>(m_pending.size()) <= maxOut) {
    for (auto& pg : m_pending) {
      if (handed >= maxOut) break;
      if (pg.next >= m_r) continue;
      FecBlock& out = m_out[handed];
      // The header goes on a copy in m_out, whose contents last until a later AddBlock reuses that
      // entry.
      out.CopyFrom(pg.parity[pg.next]);
      out.SetHead(FecBlockHead{pg.group, m_k + pg.next, m_n, m_k});
      ++pg.next;
      m_outPtrs[handed] = &out;
      ++handed;
    }
  }
  if (dataOut) *dataOut = &slot;
  if (parity) {
    for (int i = 0; i < handed; ++i) parity[i] = m_outPtrs[i];
  }
  if (parityCount) *parityCount = handed;

  if (++m_index >= m_k) {
    m_index = 0;
    ++m_groupCounter;
  }
  return true;
}
