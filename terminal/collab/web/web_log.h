// Log lines of the shared page panes (web browsing, document pages): standard error, each as
// "<pane>: <text>" ("WebFrame", "DocFrame"), unless the program sets a sink on the pane's writer.
#pragma once
#include "log_writer.h"

inline constexpr LogTag kWebFrameLog{"WebFrame", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Plain, true};
inline constexpr LogTag kDocFrameLog{"DocFrame", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Plain, true};

inline CLogWriter& WebFrameLog() { return TaggedLog<kWebFrameLog>(); }
inline CLogWriter& DocFrameLog() { return TaggedLog<kDocFrameLog>(); }
// The writer of the pane named pane ("DocFrame"; any other name: the web browsing pane's).
CLogWriter& PaneLog(const char* pane);
