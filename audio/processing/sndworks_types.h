// The records that cross the audio processing library's interface.
#pragma once
#include <cstdint>

#include "wave_format.h"

// One captured frame in, at most one payload out (ZQAudio_Processer_Process). An in-memory
// record of the caller (pointers are native here).
struct AUDIO_STREAM_HEAD {
  uint8_t* pPcmData;        // 16-bit mono PCM in the capture format
  uint32_t dwPcmLength;     // bytes
  uint32_t dwPcmNeeded;     // out: PCM bytes per block when no payload was produced, else 0
  uint8_t* pOutBuffer;      // where the payload goes
  uint32_t dwOutCapacity;   // bytes
  uint32_t dwPayloadLength; // out: payload bytes, 0 when nothing is to be sent
};

// Statistics of one source (ZQAudio_SourceGroup_GetNetState); 32 bytes, caller-zeroed.
struct FEC_NET_STATE {
  uint32_t dwReserved[4];   // left untouched
  uint32_t dwLastSequence;  // last sequence received
  uint32_t dwWaiting;       // packets waiting in the jitter buffer
  uint8_t bLossPercent;     // over the last ten seconds (after FEC recovery with FEC)
  uint8_t bMaxLossRun;      // longest run of lost packets (FEC data blocks with FEC)
  uint8_t bReserved[6];     // left untouched
};
static_assert(sizeof(FEC_NET_STATE) == 32, "FEC_NET_STATE is 32 bytes");
