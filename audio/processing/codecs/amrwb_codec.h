// AMR-WB (G.722.2) behind the codec layer: libvo-amrwbenc encodes, libopencore-amrwb decodes.
// Frames are in the RFC 4867 storage format: one header byte (frame type in bits 3-6, quality
// bit 2) and the speech bits.
#pragma once
#include <cstdint>

// Size in bytes, header included, of a storage frame of the given frame type; 0 for the
// reserved types 10..13.
int AmrWbFrameSize(int frameType);

class AmrWbEncoder {
 public:
  AmrWbEncoder();
  virtual ~AmrWbEncoder();
  AmrWbEncoder(const AmrWbEncoder&) = delete;
  AmrWbEncoder& operator=(const AmrWbEncoder&) = delete;
  bool IsValid() const { return m_state != nullptr; }
  // Codes 320 samples in mode 0..8; returns the frame length (0 without a state). out must
  // hold 61 bytes.
  int Encode(int mode, const short* pcm, uint8_t* out, int dtx);

 private:
  void* m_state = nullptr;
};

class AmrWbDecoder {
 public:
  AmrWbDecoder();
  virtual ~AmrWbDecoder();
  AmrWbDecoder(const AmrWbDecoder&) = delete;
  AmrWbDecoder& operator=(const AmrWbDecoder&) = delete;
  bool IsValid() const { return m_state != nullptr; }
  // Decodes one frame of length bytes into 320 samples. A frame whose header names a type
  // longer than the bytes given (or a reserved type) is decoded as a lost frame; nothing past
  // length is ever read.
  void Decode(const uint8_t* frame, int length, short* pcm, int badFrame);

 private:
  void* m_state = nullptr;
};
