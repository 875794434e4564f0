// What one recorder library build is: its log, its crash reporting, and the module-wide recorder.
#pragma once
#include "meeting_recorder.h"
#include "mtr_api.h"

#include <cstdint>

struct RecorderVariant {
  const char* logName;         // "tapedeck.log" or "oldtapedeck.log"
  bool crashReporter;          // install the crash report handler while loaded
  bool olderPlayerLogLines;    // the older build's player log lines
};

// Defined by each library build.
extern const RecorderVariant g_RecorderVariant;

CLogWriter& RecorderLog();
CMeetingRecorder& TheRecorder();

// Posts a message to a window of the host program through the window layer's C entry point
// (Ui_PostMessage), looked up in the host at run time: the host links the window layer, the library
// does not. False (the message is logged and dropped) when the host has no window layer or the
// window is gone. The recorder's size notice and the player's end messages go this way.
bool PostToHostWindow(HWND window, unsigned int message, uintptr_t wParam);

// The audio device library that playing resets, once it is linked.
class IPlayerAudioDevice;
void SetPlayerAudioDevice(IPlayerAudioDevice* device);
