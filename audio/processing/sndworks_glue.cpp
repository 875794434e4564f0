/*
 * Connects the separately built G.722.1 coder and the gain control and noise suppression stage to
 * the library's ports. Each is wrapped in an adapter class, and a factory function for it is
 * handed over by RegisterBuiltInCoders. The build macros decide which adapters exist; without a
 * macro its factory is not installed. Registration has to come before the codec layer or the
 * processer asks for such an object.
 */
#include "sndworks_glue.h"

#include "agc_port.h"
#include "g7221_port.h"

#if defined(HAVE_G7221)
#include <memory>

#include "g7221_decoder.h"
#include "g7221_encoder.h"

namespace {

// One direction of the G.722.1 coder behind the codec layer's port.
class G7221PortCoder final : public IG7221Coder {
 public:
  // Exactly one of the two members is created, and the other stays null for the object's life.
  G7221PortCoder(int bitRate, bool encoder) {
    if (encoder)
      m_encoder = std::make_unique<G7221Encoder>(bitRate);
    else
      m_decoder = std::make_unique<G7221Decoder>(bitRate);
  }
  bool HasCore() const { return m_encoder ? m_encoder->HasCore() : m_decoder->HasCore(); }
  bool Encode(const short* pcm, short* words, int& sampleCount, int& wordCount) override {
    // The null test makes a coder opened for decoding refuse to encode instead of crashing; Decode
    // does the same the other way round.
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
  // A coder without a core is dropped here, so the caller gets null at creation and not an object
  // that cannot work.
  if (!coder->HasCore()) return nullptr;
  return coder;
}

}  // namespace

#endif

#if defined(HAVE_AGCNS)
#include "agc_ans.h"

namespace {

// The gain control and noise suppression stage behind the capture processer's port.
class AgcAnsPort final : public IAgcAns {
 public:
  AgcAnsPort(int rate, int frameMs) : m_stage(rate, frameMs, false, false) {}
  bool SetAgc(double targetDb, double minGainDb, double maxGainDb) override {
    return m_stage.SetAgc(targetDb, minGainDb, maxGainDb);
  }
  bool InitAns(int level) override { return m_stage.init_ans(level); }
  void SetAgcOn(bool on) override { m_stage.SetGainControl(on); }
  void SetAnsOn(bool on) override { m_stage.SetSuppression(on); }
  bool Process(const short* in, short* out, int samples) override { return m_stage.Process(in, out, samples); }
  // Without a suppressor the reported delay is 0.
  int DelaySamples() const override { return m_stage.Suppressor() ? m_stage.Suppressor()->DelaySamples() : 0; }

 private:
  AgcAns m_stage;
};

std::unique_ptr<IAgcAns> MakeAgcAns(int rate, int frameMs) { return std::make_unique<AgcAnsPort>(rate, frameMs); }

}  // namespace
#endif

void RegisterBuiltInCoders() {
#if defined(HAVE_G7221)
  // Calling this again just hands over the same function pointer.
  SetG7221Factory(&MakeG7221Coder);
#endif
#if defined(HAVE_AGCNS)
  SetAgcAnsFactory(&MakeAgcAns);
#endif
}
