// What one recorder library build is: its log, its crash reporting, and the module-wide recorder.
#pragma once
#include "meeting_recorder.h"
#include "mtr_api.h"

struct RecorderVariant {
  const char* logName;         // "tapedeck.log" or "oldtapedeck.log"
  bool crashReporter;          // install the crash report handler while loaded
  bool olderPlayerLogLines;    // the older build's player log lines
};

// Defined by each library build.
extern const RecorderVariant g_RecorderVariant;

CLogWriter& RecorderLog();
CMeetingRecorder& TheRecorder();

// How the size notice reaches a window: set by the host side that owns windows (the player's
// window layer); without it the notice is not delivered.
using RecorderNoticePoster = bool (*)(HWND window, int commandId);
void SetRecorderNoticePoster(RecorderNoticePoster poster);

// How the player's messages (0x465, 0x464) reach the host window: set by the window layer; without
// it they are not delivered. The audio device library that playing resets, once it is linked.
class IPlayerAudioDevice;
using PlayerMessagePoster = bool (*)(HWND window, unsigned int message);
void SetPlayerMessagePoster(PlayerMessagePoster poster);
void SetPlayerAudioDevice(IPlayerAudioDevice* device);
