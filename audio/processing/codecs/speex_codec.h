// Speex wideband (default settings: 28 kbit/s, 320 samples of 16 kHz in, 70 bytes out per frame),
// one direction per object.
#pragma once
#include <cstdint>

class SpeexCodec {
 public:
  explicit SpeexCodec(bool encoder);
  virtual ~SpeexCodec();
  SpeexCodec(const SpeexCodec&) = delete;
  SpeexCodec& operator=(const SpeexCodec&) = delete;

  bool IsValid() const { return m_state != nullptr; }
  bool IsEncoder() const { return m_encoder; }
  // Encodes 320 samples; writes at most capacity bytes. Returns the bytes written, 0 when the
  // frame does not fit or this is not an encoder.
  int Encode(const short* pcm, int length, uint8_t* out, int capacity);
  // Decodes one frame into 320 samples; 640, or 0 when this is not a decoder.
  int Decode(const uint8_t* frame, int length, short* pcm);

 private:
  bool m_encoder;
  void* m_state = nullptr;
  void* m_bits = nullptr;  // SpeexBits, kept opaque here
};
