// The exported functions of libsndworks.so: the ZQAudio_ and AUDIO_MIX_ families.
// Handles are opaque; source ids and sequence numbers are 32-bit.
#pragma once
#include <cstdint>

#include "sndworks_types.h"

// C linkage keeps the exported names unmangled so that they can be looked up by plain name, and
// default visibility exports them even when the library is built with hidden symbols.
#define SNDWORKS_API extern "C" __attribute__((visibility("default")))

SNDWORKS_API void AUDIO_MIX_16(short* dst, short* src, int count);
SNDWORKS_API void AUDIO_MIX_8(unsigned char* dst, unsigned char* src, int count);
// Returns the PCM bytes of one block, or 0 for an unknown format id.
SNDWORKS_API unsigned int ZQAudio_GetEncodeBlockSize(unsigned char formatId);
SNDWORKS_API unsigned char ZQAudio_GetEncodeFormatCount(unsigned char reserved);
SNDWORKS_API int ZQAudio_GetEncodeFormatIn(unsigned char formatId, tWAVEFORMATEX& out);
// Returns the name length without its terminator. A result of 0 means that the index is out of the
// offered range or that the buffer is null or too small; in the second case formatId has still
// been set.
SNDWORKS_API unsigned int ZQAudio_GetEncodeFormatName(unsigned char index, unsigned char& formatId, char* buffer,
                                                      unsigned int size, unsigned char reserved);
SNDWORKS_API void* ZQAudio_Processer_Create(const tWAVEFORMATEX& captureFormat);
// Takes the handle by reference so that the caller's variable becomes null; other copies of the
// handle are left dangling.
SNDWORKS_API void ZQAudio_Processer_Destroy(void*& handle);
// Writes one int through out, and only when the result is nonzero.
SNDWORKS_API int ZQAudio_Processer_GetParam(void* handle, int id, void* out);
SNDWORKS_API int ZQAudio_Processer_Process(void* handle, AUDIO_STREAM_HEAD& head);
// Reads one int through value, so value must point to at least that many bytes.
SNDWORKS_API int ZQAudio_Processer_SetParam(void* handle, int id, void* value);
SNDWORKS_API int ZQAudio_SourceGroup_AddSource(void* handle, uint32_t sourceId);
// Returns null when memory runs out or the sample rate is not supported.
SNDWORKS_API void* ZQAudio_SourceGroup_Create(int sampleRate);
SNDWORKS_API void ZQAudio_SourceGroup_Destroy(void*& handle);
SNDWORKS_API void ZQAudio_SourceGroup_EnableCalEnergy(void* handle, int on);
SNDWORKS_API void ZQAudio_SourceGroup_EnableLocal(void* handle, int on);
SNDWORKS_API void ZQAudio_SourceGroup_EnableSourceCalEnergy(void* handle, uint32_t sourceId, int on);
SNDWORKS_API int ZQAudio_SourceGroup_GetEnergy(void* handle);
SNDWORKS_API int ZQAudio_SourceGroup_GetNetState(void*& handle, uint32_t sourceId, FEC_NET_STATE* out, char* text);
SNDWORKS_API int ZQAudio_SourceGroup_GetSourceEnergy(void* handle, uint32_t sourceId);
SNDWORKS_API int ZQAudio_SourceGroup_GetSourceVolume(void* handle, uint32_t sourceId);
SNDWORKS_API unsigned int ZQAudio_SourceGroup_ReadData(void* handle, unsigned char* buffer, unsigned int bytes);
SNDWORKS_API int ZQAudio_SourceGroup_RemoveSource(void* handle, uint32_t sourceId);
SNDWORKS_API void ZQAudio_SourceGroup_SetSourceVolume(void* handle, uint32_t sourceId, int volume);
SNDWORKS_API int ZQAudio_SourceGroup_SourceIsExist(void* handle, uint32_t sourceId);
SNDWORKS_API int ZQAudio_SourceGroup_WriteSource(void* handle, uint32_t sourceId, uint32_t sequence,
                                                 unsigned char* payload, unsigned int length);
