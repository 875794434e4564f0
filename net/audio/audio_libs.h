// The two audio libraries sndlink drives, reached through tables of function pointers: the real
// libraries are bound by name with dlopen/dlsym (libsndio-conf.so and libsndworks.so, next to
// this library), tests fill the tables with fakes.
#pragma once
#include <cstdint>
#include <string>

#include "wave_format.h"

// sndio's data callback: (user, source, samples, length in bytes).
typedef int (*AudioDataCallback)(void* user, void* source, short* samples, int length);

// One captured frame in, at most one payload out (sndworks' processer).
struct AUDIO_STREAM_HEAD {
  uint8_t* pPcmData;
  uint32_t dwPcmLength;
  uint32_t dwPcmNeeded;
  uint8_t* pOutBuffer;
  uint32_t dwOutCapacity;
  uint32_t dwPayloadLength;
};

// Statistics of one received source; 32 bytes, zeroed by the caller.
struct FEC_NET_STATE {
  uint32_t dwReserved[4];
  uint32_t dwLastSequence;
  uint32_t dwWaiting;
  uint8_t bLossPercent;
  uint8_t bMaxLossRun;
  uint8_t bReserved[6];
};
static_assert(sizeof(FEC_NET_STATE) == 32, "FEC_NET_STATE is 32 bytes");

struct SndioApi {
  int (*Init)(int kind, int sampleRate) = nullptr;
  int (*Release)() = nullptr;
  int (*GetCapDevicesCount)() = nullptr;
  int (*GetCapDeviceName)(int index, char* buffer, int size) = nullptr;
  int (*GetPlayDevicesCount)() = nullptr;
  int (*GetPlayDeviceName)(int index, char* buffer, int size) = nullptr;
  int (*StartCapture)(int device, void* user, AudioDataCallback callback, const char* access) = nullptr;
  int (*StopCapture)() = nullptr;
  int (*StartPlay)(int device, void* user, AudioDataCallback callback, const char* access) = nullptr;
  int (*StopPlay)() = nullptr;
  int (*SetAEC)(int on) = nullptr;
  int (*SetVolumeControl)(int on) = nullptr;
};

struct SndworksApi {
  unsigned char (*GetEncodeFormatCount)(unsigned char reserved) = nullptr;
  unsigned int (*GetEncodeFormatName)(unsigned char index, unsigned char& formatId, char* buffer, unsigned int size,
                                      unsigned char reserved) = nullptr;
  void* (*ProcesserCreate)(const WAVEFORMATEX& format) = nullptr;
  void (*ProcesserDestroy)(void*& handle) = nullptr;
  int (*ProcesserGetParam)(void* handle, int id, void* out) = nullptr;
  int (*ProcesserSetParam)(void* handle, int id, void* value) = nullptr;
  int (*ProcesserProcess)(void* handle, AUDIO_STREAM_HEAD& head) = nullptr;
  void* (*GroupCreate)(int sampleRate) = nullptr;
  void (*GroupDestroy)(void*& handle) = nullptr;
  void (*GroupEnableCalEnergy)(void* handle, int on) = nullptr;
  int (*GroupAddSource)(void* handle, uint32_t id) = nullptr;
  int (*GroupRemoveSource)(void* handle, uint32_t id) = nullptr;
  int (*GroupSourceIsExist)(void* handle, uint32_t id) = nullptr;
  void (*GroupSetSourceVolume)(void* handle, uint32_t id, int volume) = nullptr;
  int (*GroupGetSourceVolume)(void* handle, uint32_t id) = nullptr;
  int (*GroupGetSourceEnergy)(void* handle, uint32_t id) = nullptr;
  int (*GroupGetEnergy)(void* handle) = nullptr;
  int (*GroupGetNetState)(void*& handle, uint32_t id, FEC_NET_STATE* out, char* text) = nullptr;
  int (*GroupWriteSource)(void* handle, uint32_t id, uint32_t sequence, unsigned char* payload,
                          unsigned int length) = nullptr;
  unsigned int (*GroupReadData)(void* handle, unsigned char* buffer, unsigned int bytes) = nullptr;
};

// Binds every function of the library in `folder` (empty: the folder of libsndlink.so, then the
// loader's search path). False with a reason when the library or one of its functions is missing;
// the table is left empty then.
bool LoadSndio(SndioApi& api, const std::string& folder, std::string& error);
bool LoadSndworks(SndworksApi& api, const std::string& folder, std::string& error);
