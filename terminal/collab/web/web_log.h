// Log lines of the shared page panes (web browsing, document pages): to a sink the program sets
// (its log file), else standard error, each as "<pane>: <text>" ("WebFrame", "DocFrame").
#pragma once
#include <cstdarg>
#include <functional>
#include <string>

using WebLogSink = std::function<void(const std::string& line)>;
// Replaces the sink of both panes (null: standard error) and returns the previous one.
WebLogSink SetWebLogSink(WebLogSink sink);
void PaneLogV(const char* pane, const char* format, va_list args);
void PaneLog(const char* pane, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The web browsing pane's lines.
void WebLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
