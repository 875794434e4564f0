// The constant table of the 13 audio formats. A row's format id is what the payload head byte
// carries; rows flagged as offered are the ones a user may pick for sending.
#pragma once
#include <cstdint>

#include "wave_format.h"

inline constexpr uint8_t kCodecFormatCount = 13;
inline constexpr uint8_t kFormatOffered = 0x01;
inline constexpr uint8_t kNoFormatId = 15;

enum class CodecPath { Copy, AcmInert, Alaw, Ulaw, G7221, AmrWb, Speex };

struct AudioCodecFormat {
  uint8_t flags;
  uint8_t formatId;
  WAVEFORMATEX codedFormat;
  uint8_t extra[4];
  uint32_t codedBytes;  // size of one encoded frame
  uint32_t pcmBytes;    // 16-bit mono PCM per encode / decode
  char name[64];
  uint32_t frameMs;
  CodecPath path;
  int modeOrRate;       // AMR-WB mode, or G.722.1 bit rate
};

// Row of a format id, or null when the id is not in the table.
const AudioCodecFormat* FindCodecFormat(uint8_t formatId);
const AudioCodecFormat& CodecFormatRow(uint8_t row);  // row < kCodecFormatCount

// Offered rows in table order.
int GetOfferedFormatCount();
const AudioCodecFormat* GetOfferedFormat(int index);

// The PCM input format of a row: tag 1, the row's channels and rate, 16 bits.
WAVEFORMATEX PcmFormatOf(const AudioCodecFormat& row);
