// Sender side of the packet FEC: groups of k data blocks, each followed (spread over the next
// payloads) by n - k Reed-Solomon parity blocks.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "fec_block.h"
#include "reed_solomon.h"

struct FecParityGroup {
  uint16_t group = 0;
  int n = 0, k = 0;
  uint32_t blockSize = 0;
  std::vector<FecBlock> parity;  // r blocks
  int next = 0;                  // next parity block to hand out
};

class FecEncoder {
 public:
  // Valid when 1 <= k <= 32, 1 <= n - k <= 32 and 1 <= blockSize <= 512.
  FecEncoder(int n, int k, uint32_t blockSize);
  virtual ~FecEncoder() = default;

  bool IsValid() const { return m_valid; }
  int GetN() const { return m_n; }
  int GetK() const { return m_k; }
  // Most parity blocks handed out with one data block: (n - 1) / k.
  int GetMaxParityPerBlock() const { return m_valid ? (m_n - 1) / m_k : 0; }

  // Adds one data block (its data; the header is set here). On success dataOut points at the
  // encoder's copy with its header, parity[0..parityCount-1] at the parity blocks to send with it.
  bool AddBlock(const FecBlock& data, const FecBlock** dataOut, const FecBlock** parity, int* parityCount);

 private:
  bool MakeParity(uint16_t group);

  bool m_valid = false;
  int m_n = 0, m_k = 0, m_r = 0;
  uint32_t m_blockSize = 0;
  uint32_t m_length = 0;  // data length of the stream (first block's)
  std::unique_ptr<ReedSolomonCodec> m_rs;
  std::vector<FecBlock> m_slots;
  uint32_t m_groupCounter = 0;
  int m_index = 0;
  std::deque<FecParityGroup> m_pending;
  std::vector<FecBlock> m_out;
  std::vector<const FecBlock*> m_outPtrs;
};
