// The audio and video libraries the settings drive, as a table of entry points: the audio manager
// (sndlink's AUDIO_MGR_ family) and the video sender with its lists (vidlink). The terminal fills
// it with the exports (RealSettingsDevices, which also passes the access strings); tests and tools
// fill it with recording stand-ins. An empty entry is skipped and counts as a failure.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "win32_types.h"

struct HWND__;  // a window handle (HWND) of the window layer

// Audio processer parameters.
enum : int {
  PROCESSER_DENOISE = 1,     // noise suppression level 0-3
  PROCESSER_SILENCE = 2,     // silence detection 0/1
  PROCESSER_AGC = 3,         // automatic gain level 0-3
  PROCESSER_FEC_TYPE = 7,    // FEC level
  PROCESSER_FEC_COUNT = 8,   // number of FEC levels (read only)
  PROCESSER_FORMAT = 10,     // encode format code
};

struct SettingsDevices {
  // Audio.
  std::function<int()> GetCapDevicesCount;
  std::function<int()> GetPlayDevicesCount;
  std::function<BOOL(int index, std::string& name)> GetCapDeviceName;
  std::function<BOOL(int index, std::string& name)> GetPlayDeviceName;
  std::function<int()> GetEncodeFormatCount;
  std::function<BOOL(int index, BYTE& code, std::string& name)> GetEncodeFormatName;
  std::function<BOOL(int device)> StartAudioCapture;  // with the capture access string
  std::function<void()> StopAudioCapture;
  std::function<BOOL(int device)> StartAudioPlay;     // with the playback access string
  std::function<void()> StopAudioPlay;
  std::function<void(BOOL)> SetAEC;
  std::function<void(BOOL)> SetVolumeControl;
  std::function<void(BOOL)> SetPlayLocal;
  std::function<void(BOOL)> AutoSetFEC;
  std::function<void(int id, int value)> SetProcesserParam;
  std::function<BOOL(int id, int& value)> GetProcesserParam;

  // Video.
  std::function<std::vector<std::string>()> EnumDevices;
  std::function<std::vector<std::string>()> EnumEncoders;
  std::function<std::vector<std::string>()> GetVideoSource;  // inputs of the running capture
  std::function<void(int index)> SetVideoSourceIndex;
  std::function<unsigned(unsigned short device)> GetVideoSizesCount;
  std::function<BOOL(unsigned index, DWORD& width, DWORD& height)> GetVideoSize;
  std::function<unsigned(unsigned short device)> GetPinsCount;
  std::function<BOOL(unsigned index, std::string& name)> GetPinsName;
  // (Re)starts the camera with the video access string; TRUE only when the capture runs.
  std::function<BOOL(int device, int encoder, int mode, int kbitRate, int frameRate, int width, int height)>
      StartCapture;
  std::function<void(short quality)> ImageQuality;
  std::function<void(short ratio)> ShowScale;
  std::function<void(int kbitRate)> SetBitRate;
  std::function<void(unsigned netType)> SetNetBandWidth;
  std::function<void(HWND__* parent)> ShowPropertyPage;
  std::function<void(BOOL)> EnableAvertInterleaved;
  std::function<void(BOOL)> EnableDeNoise;
  std::function<void(BOOL)> EnableDeGibbs;
};

// The table over sndlink's and vidlink's exports (library terminal_settings_devices).
SettingsDevices RealSettingsDevices();
