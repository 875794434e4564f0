/*
 * Formats a line into a local buffer, cut at 1023 characters, then passes it under one mutex to
 * the sink, or to standard error when none is set.
 */
#include "docshare_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}
DocShareLogSink& Sink() {
  static DocShareLogSink sink;
  return sink;
}
}  // namespace

DocShareLogSink SetDocShareLogSink(DocShareLogSink sink) {
  std::lock_guard<std::mutex> guard(SinkLock());
  DocShareLogSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

void DocShareLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The sink runs with this lock held, so it must not log or replace the sink itself.
  std::lock_guard<std::mutex> guard(SinkLock());
  if (Sink()) Sink()(line);
  else std::fprintf(stderr, "DocShare: %s\n", line);
}
