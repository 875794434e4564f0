// Log lines of the document-share tree and manager: standard error, each as "DocShare: <text>",
// unless the program sets a sink on the writer. Callable from the conversion worker too.
#pragma once
#include "log_writer.h"

inline constexpr LogTag kDocShareLog{"DocShare", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Plain, true};

inline CLogWriter& DocShareLog() { return TaggedLog<kDocShareLog>(); }
