// The whiteboard model's log: lines go wherever the program points WBLog() (standard error at
// level 1 by default).
#pragma once
#include "log_writer.h"

inline constexpr LogTag kWBLog{"whiteboard", LOG_TO_DEBUGGER, 1, nullptr, LogStyle::Reference, false};

inline CLogWriter& WBLog() { return TaggedLog<kWBLog>(); }
