#include "web_log.h"

#include <cstdarg>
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

void WebLog(const char* format, ...) {
  char line[768];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (Sink()) Sink()(line);
  else std::fprintf(stderr, "WebFrame: %s\n", line);
}
