/* sndio: the sound-card library of the terminal (libsndio-conf.so). 16-bit mono PCM at 16000 Hz
   in frames of 20 ms (320 samples, 640 bytes). */
#ifndef SNDIO_H
#define SNDIO_H

#ifdef __cplusplus
extern "C" {
#endif

/* (user, source, samples, length in bytes); capture: source is the frame record being delivered;
   playback: source is the device manager and samples is the buffer to fill. */
typedef int (*AudioDataCallback)(void* user, void* source, short* samples, int length);

/* The strings the starts compare with the caller's. */
#define SNDIO_CAPTURE_ACCESS "confdesk.sndio.capture.1"
#define SNDIO_PLAY_ACCESS "confdesk.sndio.playback.v1.0.0"

int ZQAUDIO_Init(int mode, int sampleRate);
int ZQAUDIO_Release(void);
int ZQAUDIO_GetCapDevicesCount(void);
int ZQAUDIO_GetCapDeviceName(int index, char* buffer, int size);
int ZQAUDIO_GetPlayDevicesCount(void);
int ZQAUDIO_GetPlayDeviceName(int index, char* buffer, int size);
int ZQAUDIO_StartCapture(int device, void* user, AudioDataCallback callback, const char* access);
int ZQAUDIO_StopCapture(void);
int ZQAUDIO_StartPlay(int device, void* user, AudioDataCallback callback, const char* access);
int ZQAUDIO_StopPlay(void);
int ZQAUDIO_SetAEC(int on);
int ZQAUDIO_SetVolumeControl(int on);

#ifdef __cplusplus
}
#endif
#endif
