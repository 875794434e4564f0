// The deskcast library's own log (standard error; the library keeps a copy of its own).
#pragma once
#include "log_writer.h"

inline constexpr LogTag kDeskcastLog{"deskcast", LOG_TO_DEBUGGER, 1, nullptr, LogStyle::Reference, false};

namespace deskcast {
inline CLogWriter& Log() { return TaggedLog<kDeskcastLog>(); }
}
