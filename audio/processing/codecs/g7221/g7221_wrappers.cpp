/*
 * Puts the encoder and decoder cores behind checked calls. A constructor given a rate other than
 * 24000 or 32000 leaves the core null, and later calls then return false or 0 words. The count
 * arguments carry the buffer sizes in and the sizes of one frame out; on failure they stay
 * unchanged.
 */
#include <mutex>

#include "log_writer.h"
#include "g7221_core.h"
#include "g7221_decoder.h"
#include "g7221_encoder.h"

namespace {

bool IsWrapperRate(int bitRate) { return bitRate == 24000 || bitRate == 32000; }

// The integer-division constants are checked once per process when the first core is made; a
// mismatch goes to the library's log (debugger output), never to standard output.
void CheckTablesOnce() {
  static std::once_flag once;
  // Threads making their first cores together wait here until one has finished the check; a
  // mismatch does not stop the core from being made.
  std::call_once(once, [] {
    const auto errors = g7221::CheckDivisionConstants();
    if (errors.empty()) return;
    CLogWriter log(LOG_TO_DEBUGGER, 0, nullptr, false, LogStyle::Audio);
    for (const auto& line : errors) log.Log(0, "%s\n", line.c_str());
  });
}

}  // namespace

G7221Encoder::G7221Encoder(int bitRate) {
  if (!IsWrapperRate(bitRate)) return;
  CheckTablesOnce();
  m_core = std::make_unique<g7221::EncoderCore>(bitRate);
}

G7221Encoder::~G7221Encoder() = default;

bool G7221Encoder::Encode(const short* pcm, short* words, int& sampleCount, int& wordCount) {
  // Room for 60 words is demanded at either rate, whatever WordsPerFrame says.
  if (!m_core || !pcm || !words || sampleCount < g7221::kFrameSamples || wordCount < 60) return false;
  m_core->EncodeFrame(pcm, words);
  sampleCount = g7221::kFrameSamples;
  wordCount = m_core->WordsPerFrame();
  return true;
}

G7221Decoder::G7221Decoder(int bitRate) {
  if (!IsWrapperRate(bitRate)) return;
  CheckTablesOnce();
  m_core = std::make_unique<g7221::DecoderCore>(bitRate);
}

G7221Decoder::~G7221Decoder() = default;

int G7221Decoder::WordsPerFrame() const { return m_core ? m_core->WordsPerFrame() : 0; }

bool G7221Decoder::Decode(const short* words, short* pcm, int& wordCount, int& sampleCount, int frameErrorFlag) {
  // The null core test must precede the call through the pointer.
  if (!m_core || !words || !pcm || wordCount < m_core->WordsPerFrame() || sampleCount < g7221::kFrameSamples)
    return false;
  m_core->DecodeFrame(words, pcm, frameErrorFlag != 0);
  wordCount = m_core->WordsPerFrame();
  sampleCount = g7221::kFrameSamples;
  return true;
}
