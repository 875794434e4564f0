#include "recorder_library.h"

// The older build: its own log name, no crash report handler, the older player log lines.
const RecorderVariant g_RecorderVariant = {"oldtapedeck.log", false, true};
