// Log lines of the web browsing pane: to a sink the program sets (its log file), else standard
// error, each as "WebFrame: <text>".
#pragma once
#include <functional>
#include <string>

using WebLogSink = std::function<void(const std::string& line)>;
// Replaces the sink (null: standard error) and returns the previous one.
WebLogSink SetWebLogSink(WebLogSink sink);
void WebLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
