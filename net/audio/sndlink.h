/* sndlink: the network audio manager (libsndlink.so), the AUDIO_MGR_ family. One manager per
   process joins the sound-card library, the audio processing library and a UDP channel to the
   conference server. */
#pragma once
#include <cstdint>

#include "wave_format.h"

#define SNDLINK_API extern "C" __attribute__((visibility("default")))

/* (user value, manager, payload, length): every payload produced from captured audio. */
typedef void (*AudioCaptureCallback)(void* user, void* manager, const unsigned char* data, int length);
/* (user value, manager, PCM, length): every mixed playback frame. */
typedef void (*AudioPlayCallback)(void* user, void* manager, const unsigned char* data, int length);
/* (user value, sender user id, sequence, payload, length): every payload sent or received. */
typedef void (*AudioRecordCallback)(void* user, uint32_t senderId, uint32_t sequence, const unsigned char* payload,
                                    int length);

SNDLINK_API int AUDIO_MGR_Init(int kind, int sampleRate);
SNDLINK_API int AUDIO_MGR_Release(void);
SNDLINK_API int AUDIO_MGR_GetCapDevicesCount(void);
SNDLINK_API int AUDIO_MGR_GetCapDeviceName(int index, char* buffer, int size);
SNDLINK_API int AUDIO_MGR_GetEncodeFormatCount(void);
SNDLINK_API int AUDIO_MGR_GetEncodeFormatName(int index, unsigned char* formatId, char* buffer, int size);
SNDLINK_API int AUDIO_MGR_GetPlayDevicesCount(void);
SNDLINK_API int AUDIO_MGR_GetPlayDeviceName(int index, char* buffer, int size);
SNDLINK_API int AUDIO_MGR_StartCapture(int device, const char* access);
SNDLINK_API int AUDIO_MGR_SetAEC(int on);
SNDLINK_API int AUDIO_MGR_AutoSetFEC(int on);
SNDLINK_API int AUDIO_MGR_SetVolumeControl(int on);
SNDLINK_API int AUDIO_MGR_StopCapture(void);
SNDLINK_API int AUDIO_MGR_StartPlay(int device, const char* access);
SNDLINK_API int AUDIO_MGR_SetPlayLocal(int on);
SNDLINK_API int AUDIO_MGR_AddSource(uint32_t sourceId);
SNDLINK_API int AUDIO_MGR_DelSource(uint32_t sourceId);
SNDLINK_API int AUDIO_MGR_SourceIsExist(uint32_t sourceId);
SNDLINK_API int AUDIO_MGR_SetSourceVolume(uint32_t sourceId, int volume);
SNDLINK_API int AUDIO_MGR_GetSourceVolume(uint32_t sourceId);
SNDLINK_API int AUDIO_MGR_GetSourceEnergy(uint32_t sourceId);
SNDLINK_API void AUDIO_MGR_GetPlayFormat(WAVEFORMATEX& out);
SNDLINK_API void AUDIO_MGR_SetPlayCallback(void* user, AudioPlayCallback callback);
SNDLINK_API int AUDIO_MGR_GetPlayEnergy(void);
SNDLINK_API int AUDIO_MGR_StopPlay(void);
SNDLINK_API int AUDIO_MGR_Connect(uint32_t conferenceId, uint32_t userId, const char* serverAddress, int serverPort);
SNDLINK_API void AUDIO_MGR_SetSendAudio(int on);
SNDLINK_API void AUDIO_MGR_SetRecord(int on, AudioRecordCallback callback, void* user);
SNDLINK_API int AUDIO_MGR_Disconnect(void);
SNDLINK_API void AUDIO_MGR_SetCapCallback(void* user, AudioCaptureCallback callback);
SNDLINK_API int AUDIO_MGR_WriteSource(uint32_t sourceId, uint32_t sequence, const unsigned char* payload, int length);
SNDLINK_API int AUDIO_MGR_Processer_GetParam(int id, void* out);
SNDLINK_API int AUDIO_MGR_Processer_SetParam(int id, void* value);
