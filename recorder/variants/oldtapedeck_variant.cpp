#include "recorder_library.h"

// The older build: its own log name, no crash report handler, the older player log lines, the
// whiteboard frame moved by the video frame, the relayout timer, no video frame log line.
const RecorderVariant g_RecorderVariant = {"oldtapedeck.log", false, true, false, true, false};
