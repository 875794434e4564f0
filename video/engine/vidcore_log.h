// The video engine's own log: "vidcore.log" in the application folder, errors (level 1) and up.
#pragma once
#include "log_writer.h"

inline constexpr LogTag kVidcoreLog{"vidcore", LOG_TO_FILE, 1, "vidcore.log", LogStyle::Reference, false};

namespace vidcore {
inline CLogWriter& Log() { return TaggedLog<kVidcoreLog>(); }
}
