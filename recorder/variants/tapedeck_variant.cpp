/*
 * Fills the recorder's build-specific constants: log name and feature switches.
 */
#include "recorder_library.h"

const RecorderVariant g_RecorderVariant = {"tapedeck.log", true, false, true, false, true};
