// What one recorder library build is: its log, its crash reporting, and the module-wide recorder.
#pragma once
#include "meeting_recorder.h"
#include "mtr_api.h"

#include <cstdint>

struct RecorderVariant {
  const char* logName;         // "tapedeck.log" or "oldtapedeck.log"
  bool crashReporter;          // install the crash report handler while loaded
  bool olderPlayerLogLines;    // the older build's player log lines
  // The player windows (the older build differs): the whiteboard frame placed by a posted 0x5F6
  // (else moved by the video frame itself, and no 0x5F6 handler), WM_TIMER 100 at the video frame
  // posting a relayout, and WM_DESTROY of the video frame writing its log line (else destroying
  // the whiteboard frame).
  bool boardPlacedByMessage;
  bool relayoutTimer100;
  bool videoDestroyLogLine;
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
// The media libraries the player windows call; tests install a fake (null: the libraries).
class IPlayerMedia;
void SetPlayerMedia(IPlayerMedia* media);
