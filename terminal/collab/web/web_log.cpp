#include "web_log.h"

#include <cstdio>

namespace {
WebLogSink& Sink() {
  static WebLogSink sink;
  return sink;
}
}  // namespace

WebLogSink SetWebLogSink(WebLogSink sink) {
  WebLogSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

void PaneLogV(const char* pane, const char* format, va_list args) {
  char line[768];
  std::vsnprintf(line, sizeof line, format, args);
  if (Sink()) Sink()(line);
  else std::fprintf(stderr, "%s: %s\n", pane, line);
}

void PaneLog(const char* pane, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PaneLogV(pane, format, args);
  va_end(args);
}

void WebLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PaneLogV("WebFrame", format, args);
  va_end(args);
}
