// Log lines of the document-share tree and manager: to a sink the program sets (its log file),
// else standard error, each as "DocShare: <text>". Callable from the conversion worker too.
#pragma once
#include <functional>
#include <string>

using DocShareLogSink = std::function<void(const std::string& line)>;
// Replaces the sink (null: standard error) and returns the previous one.
DocShareLogSink SetDocShareLogSink(DocShareLogSink sink);
void DocShareLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
