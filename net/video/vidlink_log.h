// The network video transport's own log: "vidlink.log" in the application folder, level 3.
#pragma once
#include "log_writer.h"

inline constexpr LogTag kVidlinkLog{"vidlink", LOG_TO_FILE, 3, "vidlink.log", LogStyle::Reference, false};

namespace vidlink {
inline CLogWriter& Log() { return TaggedLog<kVidlinkLog>(); }
}
