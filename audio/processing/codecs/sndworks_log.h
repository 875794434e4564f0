// The audio processing library's one log writer: debugger output only, level 0, so levelled
// lines (level 1 and up) are filtered out and Print lines reach standard error. The audio sources'
// per-packet lines (loss, late packets) are levelled and rate-limited, so by default a lossy
// stream writes nothing on the host program's standard error.
#pragma once
#include "log_writer.h"

inline constexpr LogTag kSndworksLog{"sndworks", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Audio, false};

inline CLogWriter& SndworksLog() { return TaggedLog<kSndworksLog>(); }
