// What the player engine needs around it: the player windows that take its records (a record
// sink), the audio device library that playing resets, and the way messages reach the host window.
#pragma once
#include <cstdint>

#include "mtp_api.h"

// The player windows as the engine sees them. Record handlers run on the parser thread and return
// false to refuse a record (playing then ends as a failure).
class IPlayerSink {
 public:
  virtual ~IPlayerSink() = default;
  // Makes the windows inside the host window; false when they cannot be made.
  virtual bool Create(HWND host) = 0;
  virtual void Stop() = 0;
  virtual void SetWindowRect(const RECT& rect) = 0;
  // Before every seek (the first seek to 0 included): the layout starts empty and every whiteboard
  // page goes.
  virtual void Reset() = 0;
  // One record of a stream (kinds of smr::StreamKind); the body starts at the record's extra header.
  virtual bool OnRecord(uint32_t kind, uint32_t time, const uint8_t* body, uint32_t length) = 0;
};

// The audio device library, reset when a file starts playing (release, then init with the
// waveIn/waveOut device manager at 16000 Hz).
class IPlayerAudioDevice {
 public:
  virtual ~IPlayerAudioDevice() = default;
  virtual void ResetForPlayback() = 0;
};

// Posts a message (wParam and lParam 0) to a window from any thread; false when it is dropped.
using PlayerMessagePoster = bool (*)(HWND window, unsigned int message);

inline constexpr unsigned int kMsgPlayFinished = 0x465;
inline constexpr unsigned int kMsgPlayFailed = 0x464;
