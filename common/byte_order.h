// Little-endian field access for every wire and file format: writers put one field at a time at a
// position the caller has sized (or append to a growing byte string); the reader checks every field
// against what it holds and reports a short read instead of reading past the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline void PutU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

// Appends fields to a growing byte string.
class CByteWriter {
 public:
  void U8(uint8_t v) { m_bytes.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    uint8_t b[2];
    PutU16(b, v);
    Raw(b, 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    PutU32(b, v);
    Raw(b, 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Raw(const void* data, size_t n) { m_bytes.append(static_cast<const char*>(data), n); }
  void Raw(std::string_view s) { m_bytes.append(s); }
  size_t Size() const { return m_bytes.size(); }
  const std::string& Bytes() const { return m_bytes; }
  std::string& Bytes() { return m_bytes; }

 private:
  std::string m_bytes;
};

// Reads fields from a byte range; each read fails (false, value untouched) when the field does not
// fit in what is left.
class CByteReader {
 public:
  CByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  size_t Offset() const { return m_pos; }
  size_t Left() const { return m_size - m_pos; }
  bool U8(uint8_t& v) {
    if (Left() < 1) return false;
    v = m_data[m_pos++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (Left() < 2) return false;
    v = GetU16(m_data + m_pos);
    m_pos += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (Left() < 4) return false;
    v = GetU32(m_data + m_pos);
    m_pos += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  // Points at the next n bytes and skips them.
  bool Take(size_t n, const uint8_t*& p) {
    if (Left() < n) return false;
    p = m_data + m_pos;
    m_pos += n;
    return true;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};
