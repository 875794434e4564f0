// One block of the FEC wire format: a 4-byte FEC_BLOCK_HEAD followed by L data bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "payload_format.h"

class FecBlock {
 public:
  explicit FecBlock(uint32_t dataLength = 0) : m_length(dataLength), m_bytes(dataLength + kFecHeadBytes, 0) {}
  virtual ~FecBlock() = default;

  uint32_t GetDataLength() const { return m_length; }
  uint32_t GetCapacity() const { return static_cast<uint32_t>(m_bytes.size()); }
  // Sets the data length; false when it does not fit the capacity.
  bool SetDataLength(uint32_t length) {
    if (length + kFecHeadBytes > m_bytes.size()) return false;
    m_length = length;
    return true;
  }
  uint8_t* Bytes() { return m_bytes.data(); }  // header then data
  const uint8_t* Bytes() const { return m_bytes.data(); }
  uint8_t* Data() { return m_bytes.data() + kFecHeadBytes; }
  const uint8_t* Data() const { return m_bytes.data() + kFecHeadBytes; }
  uint32_t GetWireLength() const { return m_length + kFecHeadBytes; }

  FecBlockHead GetHead() const { return ReadFecBlockHead(m_bytes.data()); }
  void SetHead(const FecBlockHead& h) { WriteFecBlockHead(m_bytes.data(), h); }

  // Copies another block in; false when this block's capacity is smaller than the source's.
  bool CopyFrom(const FecBlock& source) {
    if (GetCapacity() < source.GetWireLength()) return false;
    std::memcpy(m_bytes.data(), source.m_bytes.data(), source.GetWireLength());
    m_length = source.m_length;
    return true;
  }
  // Takes a wire block of the given total length (header included); false when it does not
  // fit or is shorter than a header.
  bool SetWire(const uint8_t* bytes, uint32_t wireLength) {
    if (wireLength < kFecHeadBytes || wireLength > m_bytes.size()) return false;
    std::memcpy(m_bytes.data(), bytes, wireLength);
    m_length = wireLength - kFecHeadBytes;
    return true;
  }

 private:
  uint32_t m_length;
  std::vector<uint8_t> m_bytes;
};
