#include "sndworks_glue.h"

#include "g7221_port.h"

#if defined(HAVE_G7221)
#include <memory>

#include "g7221_decoder.h"
#include "g7221_encoder.h"

namespace {

// One direction of the G.722.1 coder behind the codec layer's port.
class G7221PortCoder final : public IG7221Coder {
 public:
  G7221PortCoder(int bitRate, bool encoder) {
    if (encoder)
      m_encoder = std::make_unique<G7221Encoder>(bitRate);
    else
      m_decoder = std::make_unique<G7221Decoder>(bitRate);
  }
  bool HasCore() const { return m_encoder ? m_encoder->HasCore() : m_decoder->HasCore(); }
  bool Encode(const short* pcm, short* words, int& sampleCount, int& wordCount) override {
    return m_encoder && m_encoder->Encode(pcm, words, sampleCount, wordCount);
  }
  bool Decode(const short* words, short* pcm, int& wordCount, int& sampleCount, int frameErrorFlag) override {
    return m_decoder && m_decoder->Decode(words, pcm, wordCount, sampleCount, frameErrorFlag);
  }

 private:
  std::unique_ptr<G7221Encoder> m_encoder;
  std::unique_ptr<G7221Decoder> m_decoder;
};

std::unique_ptr<IG7221Coder> MakeG7221Coder(int bitRate, bool encoder) {
  auto coder = std::make_unique<G7221PortCoder>(bitRate, encoder);
  if (!coder->HasCore()) return nullptr;
  return coder;
}

}  // namespace

void RegisterBuiltInCoders() { SetG7221Factory(&MakeG7221Coder); }
#else
void RegisterBuiltInCoders() {}
#endif
