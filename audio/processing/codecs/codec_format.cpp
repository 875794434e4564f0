/*
 * Holds the constant format table and the lookups on it. In this table a row's index equals its
 * format id, but FindCodecFormat searches the id field while CodecFormatRow indexes directly. The
 * pointers and references handed out refer to static storage, so callers never free them.
 */
#include "codec_format.h"

#include <cstring>

namespace {

AudioCodecFormat Row(uint8_t flags, uint8_t id, uint16_t tag, uint32_t rate, uint32_t avg, uint16_t align,
                     uint16_t bits, uint32_t coded, uint32_t pcm, const char* name, uint32_t ms,
                               CodecPath path, int mode, uint16_t cbSize = 0) {
  AudioCodecFormat f{};
  f.flags = flags;
  f.formatId = id;
  f.codedFormat = WAVEFORMATEX{tag, 1, rate, avg, align, bits, cbSize};
  // Only the two G.722.1 rows pass 4 here; the others keep extra all zero.
  if (cbSize == 4) {
    f.extra[0] = 1;
    f.extra[2] = 1;
  }
  f.codedBytes = coded;
  f.pcmBytes = pcm;
  // f starts zeroed and the copy stops one byte early, so name always ends in a null.
  std::strncpy(f.name, name, sizeof(f.name) - 1);
  f.frameMs = ms;
  f.path = path;
  f.modeOrRate = mode;
  return f;
}

// pcmBytes must agree with rate and duration: 16000 Hz for 20 ms at 2 bytes is 640, 8000 Hz for 30
// ms is 480. A new row also needs kCodecFormatCount raised.
const AudioCodecFormat kFormats[kCodecFormatCount] = {
    Row(0, 0, 0, 16000, 32000, 2, 16, 640, 640, ("16K Lossless,250 kbps"), 20, CodecPath::Copy, 0),
    Row(0, 1, 0, 8000, 16000, 2, 16, 320, 320, (" 8K Lossless,125 kbps"), 20, CodecPath::Copy, 0),
    Row(0, 2, 0x42, 8000, 800, 24, 0, 24, 480, ("G.723.1,6.4 kbps"), 30, CodecPath::AcmInert, 0),
    Row(0, 3, 0x42, 8000, 666, 20, 0, 20, 480, ("G.723.1,5.3 kbps"), 30, CodecPath::AcmInert, 0),
    Row(0, 4, 6, 8000, 8000, 1, 8, 240, 480, ("CCITT A-Law,64 kbps"), 30, CodecPath::Alaw, 0),
    Row(0, 5, 7, 8000, 8000, 1, 8, 240, 480, ("CCITT U-Law,64 kbps"), 30, CodecPath::Ulaw, 0),
    Row(1, 6, 0x200B, 16000, 3000, 60, 480, 60, 640, ("G.722.1,24 kbps"), 20, CodecPath::G7221, 24000, 4),
    Row(1, 7, 0x200B, 16000, 4000, 80, 640, 80, 640, ("G.722.1,32 kbps"), 20, CodecPath::G7221, 32000, 4),
    Row(1, 8, 0x200D, 16000, 32000, 18, 640, 18, 640, ("G.722.2, 6.60 kbps"), 20, CodecPath::AmrWb, 0),
    Row(0, 9, 0x200D, 16000, 32000, 33, 640, 33, 640, ("AMR-WB,12.65 kbps"), 20, CodecPath::AmrWb, 2),
    Row(0, 10, 0x200D, 16000, 32000, 47, 640, 47, 640, ("AMR-WB,18.25 kbps"), 20, CodecPath::AmrWb, 5),
    Row(0, 11, 0x200D, 16000, 32000, 61, 640, 61, 640, ("AMR-WB,23.85 kbps"), 20, CodecPath::AmrWb, 8),
    Row(1, 12, 0, 16000, 32000, 70, 640, 70, 640, ("Speex 1.2, 28 kbps"), 20, CodecPath::Speex, 0),
};

}  // namespace

const AudioCodecFormat* FindCodecFormat(uint8_t formatId) {
  for (const auto& f : kFormats)
    if (f.formatId == formatId) return &f;
  return nullptr;
}

// An index out of range yields row 0 instead of reading past the table.
const AudioCodecFormat& CodecFormatRow(uint8_t row) { return kFormats[row < kCodecFormatCount ? row : 0]; }

int GetOfferedFormatCount() {
  int n = 0;
  for (const auto& f : kFormats)
    if (f.flags & kFormatOffered) ++n;
  return n;
}

const AudioCodecFormat* GetOfferedFormat(int index) {
  if (index < 0) return nullptr;
  for (const auto& f : kFormats) {
    if (!(f.flags & kFormatOffered)) continue;
    // The index counts down over offered rows only. Those are rows 6, 7, 8 and 12, so index 2
    // gives row 8 and index 4 gives null.
    if (index-- == 0) return &f;
  }
  return nullptr;
}

WAVEFORMATEX PcmFormatOf(const AudioCodecFormat& row) {
  return MakePcmFormat(row.codedFormat.nSamplesPerSec, row.codedFormat.nChannels);
}
