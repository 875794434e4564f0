// Seeds for the command channel's fuzz entries: a server message of a given code and length,
// its fields set little-endian at their offsets, framed behind its 16-bit length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class MessageWriter {
 public:
  MessageWriter(uint16_t code, size_t length) : m_bytes(length, '\0') { U16(0, code); }
  MessageWriter& U8(size_t at, uint8_t v) {
    m_bytes[at] = static_cast<char>(v);
    return *this;
  }
  MessageWriter& U16(size_t at, uint16_t v) { return U8(at, v & 0xFF).U8(at + 1, v >> 8); }
  MessageWriter& U32(size_t at, uint32_t v) { return U16(at, v & 0xFFFF).U16(at + 2, v >> 16); }
  MessageWriter& Text(size_t at, const std::string& bytes) {
    m_bytes.replace(at, bytes.size(), bytes);
    return *this;
  }
  // The message behind its 16-bit length.
  std::string Framed() const {
    std::string out(2, '\0');
    out[0] = static_cast<char>(m_bytes.size() & 0xFF);
    out[1] = static_cast<char>(m_bytes.size() >> 8);
    return out + m_bytes;
  }

 private:
  std::string m_bytes;
};
