// The audio processing library's one log writer: debugger output only, level 0, so levelled
// lines (level 1 and up) are filtered out and Print lines reach standard error.
#pragma once
#include "log_writer.h"

CLogWriter& SndworksLog();
